// Start-up as whole processes: markscan against a hello world, and typescope
// from start to the first paint of its full tree against a bare window with
// the same empty controls.

#include "ProcessTiming.h"

#include <cstdlib>

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    bench::PrintRatio("markscan", "hello world", bench::TimeInTurns({MARKSCAN_PATH}, {HELLO_PATH}, runs), 0);
#ifdef TYPESCOPE_PATH
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("DESKSUITE_EXIT_AFTER_FIRST_PAINT", "1", 1);
    bench::PrintRatio("typescope to first paint", "bare window to first paint",
                      bench::TimeInTurns({TYPESCOPE_PATH}, {BARE_WINDOW_PATH}, runs), 3.0);
#endif
}
