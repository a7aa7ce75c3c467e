// typescope: browses the program's own run-time type information.

#include "platform/forms/Forms.h"
#include "reflection/browser/Form_Main.h"

int main(int argc, char** argv)
{
    platform::TApplication Application(argc, argv);
    Application.Initialize();
    Application.MainFormOnTaskBar = true;
    try {
        Application.CreateForm<typescope::TMainForm>();
    } catch (const std::exception& error) {
        // The window could not be built: say why instead of vanishing.
        platform::MessageDlg(error.what(), platform::TMsgDlgType::mtError);
        return 1;
    }
    return Application.Run();
}
