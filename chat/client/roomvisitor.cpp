// roomvisitor: the chat client.

#include "chat/client/ChatClientForm.h"
#include "platform/forms/Forms.h"
#include "platform/runtime/Allocator.h"

// Settings and window creation share one try, so any std::exception there shows an error box and
// returns 1 before the event loop runs.
int main(int argc, char** argv)
{
    platform::KeepLargeBuffersInHeap();
    platform::TApplication Application(argc, argv);
    Application.Title = "roomvisitor";
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    try {
        const platform::TSettings settings("roomvisitor");
        Application.CreateForm<chat::TChatClient>(chat::TChatClientOptions::FromSettings(settings));
    } catch (const std::exception& error) {
        platform::MessageDlg(error.what(), platform::TMsgDlgType::mtError);
        return 1;
    }
    return Application.Run();
}
