#pragma once

// Wall time of whole processes, for start-up comparisons.

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs argv to its end with its standard streams on /dev/null; its wall time in
// seconds.
inline double RunOnce(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
    return spent.count();
}

// The median of runs of two programs, taken in turns so that both see the
// same machine.
struct TPairTiming {
    double Measured;
    double Baseline;
};
inline TPairTiming TimeInTurns(const std::vector<std::string>& measured, const std::vector<std::string>& baseline,
                               int runs)
{
    std::vector<double> a, b;
    RunOnce(measured);  // warm the file cache for both
    RunOnce(baseline);
    for (int i = 0; i < runs; ++i) {
        a.push_back(RunOnce(measured));
        b.push_back(RunOnce(baseline));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

inline void PrintRatio(const char* what, const char* baseline, TPairTiming timing, double target)
{
    const double ratio = timing.Measured / timing.Baseline;
    std::printf("%-40s %8.2f ms\n%-40s %8.2f ms\n", what, timing.Measured * 1e3, baseline, timing.Baseline * 1e3);
    if (target > 0)
        std::printf("ratio %s / %s = %.2f (target <= %.2f): %s\n", what, baseline, ratio, target,
                    ratio <= target ? "met" : "NOT met");
    else
        std::printf("ratio %s / %s = %.2f\n", what, baseline, ratio);
}

}  // namespace bench
