// veilecho: an echo server whose TCP stream is compressed and scrambled.

#include "filterdemo/FilterProgram.h"
#include "filterdemo/server/ServerMain.h"
#include "platform/runtime/Allocator.h"

int main(int argc, char** argv)
{
    platform::KeepLargeBuffersInHeap();
    const platform::TSettings settings("veilecho");
    // Stays alive until main returns, keeping the filter units from the settings in place for the
    // server.
    const filterdemo::TFilterUnits units(settings);
    platform::TApplication Application(argc, argv);
    Application.Title = "veilecho";
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    // The constructor starts the server and raises when the port cannot be listened on; this
    // reports the error and exits with 1 before the event loop runs.
    try {
        Application.CreateForm<filterdemo::TMainForm>(filterdemo::TEchoServerOptions::FromSettings(settings));
    } catch (const std::exception& error) {
        platform::MessageDlg(std::string("veilecho cannot start its server. ") + error.what(),
                             platform::TMsgDlgType::mtError);
        return 1;
    }
    return Application.Run();
}
