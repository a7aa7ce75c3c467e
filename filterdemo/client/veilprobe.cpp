// veilprobe: the echo client of veilecho.

#include "filterdemo/FilterProgram.h"
#include "filterdemo/client/ClientMain.h"
#include "platform/runtime/Allocator.h"

int main(int argc, char** argv)
{
    platform::KeepLargeBuffersInHeap();
    const platform::TSettings settings("veilprobe");
    // Lives until main returns, so whatever the filter units set up from the settings stays in
    // place for the whole run of the window.
    const filterdemo::TFilterUnits units(settings);
    platform::TApplication Application(argc, argv);
    Application.Title = "veilprobe";
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    // The client options come from the same settings.
    Application.CreateForm<filterdemo::TForm4>(filterdemo::TEchoClientOptions::FromSettings(settings));
    return Application.Run();
}
