// roomkeeper: the multi-room chat server.

#include "chat/engine/ChatDataModule.h"
#include "chat/server/ChatServerContainer.h"
#include "chat/server/ChatServerForm.h"
#include "chat/server/ChatServerMethods.h"
#include "platform/forms/Forms.h"
#include "platform/runtime/Allocator.h"

int main(int argc, char** argv)
{
    // Only the server container's construction is guarded. If reading the "roomkeeper" settings or
    // building the container throws, the error text goes into an error box and the program exits
    // with 1 before the event loop runs.
    platform::KeepLargeBuffersInHeap();
    platform::TApplication Application(argc, argv);
    Application.Title = "roomkeeper";
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    // The main window, the room registry and the service methods all exist before the server
    // container is built in the try block below.
    Application.CreateForm<chat::TForm9>();
    Application.CreateForm<chat::TChatServer>();
    Application.CreateForm<chat::TChatServerMethods>();
    try {
        const platform::TSettings settings("roomkeeper");
        Application.CreateForm<chat::TServerContainer2>(chat::TChatServerOptions::FromSettings(settings));
    } catch (const std::exception& error) {
        platform::MessageDlg(std::string("roomkeeper cannot start its server. ") + error.what(),
                             platform::TMsgDlgType::mtError);
        return 1;
    }
    return Application.Run();
}
