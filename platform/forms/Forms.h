#pragma once

// The thin form layer every windowed program stands on: the application
// object with its start-up and reverse-order end, forms with create,
// activate and close events, message boxes, and the default handling of
// errors that leave an event handler.

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QApplication;

namespace platform {

// Text crosses into the windows here: the core speaks UTF-8.
inline QString ToQ(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }
inline std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

// The design-time font, with a near match where it is not installed.
QFont DesignFont(const char* family, int pointSize);

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };
enum class TMsgDlgBtn { mbOK };

// Shows a modal message box. Tests replace the box with SetMessageBoxHook.
void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgBtn buttons = TMsgDlgBtn::mbOK);
using TMessageBoxHook = std::function<void(const std::string& text, TMsgDlgType type)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// Runs an event handler; an error that leaves it is shown in the default
// error box with its text, and the rest of the handler does not run.
void HandleEvent(const std::function<void()>& handler);

// A window. Secondary windows hide when closed; closing the main form ends
// the program.
class TForm : public QWidget {
public:
    explicit TForm(QWidget* owner = nullptr);

    // Call at the end of a derived constructor: runs the creation hook.
    void Created();
    bool IsMainForm() const;

protected:
    // The creation hook: runs FormCreate, whose errors are shown, not passed
    // on. An override that raises ends the creation of the window.
    virtual void DoCreate();
    // The destruction hook; a derived destructor calls it first (C++ cannot
    // reach an override from the base's destructor).
    virtual void DoDestroy() {}

    virtual void FormCreate() {}
    virtual void FormActivate() {}
    virtual void FormClose() {}

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// The application: creates objects in order, runs the message loop, frees
// them in reverse order.
class TApplication {
public:
    TApplication(int& argc, char** argv);
    ~TApplication();

    void Initialize();
    bool MainFormOnTaskBar = false;
    std::string Title;

    // Creates an object the application owns; the first form becomes the
    // main form and is shown when Run starts.
    template <class T, class... A>
    T& CreateForm(A&&... args)
    {
        auto object = std::make_unique<T>(std::forward<A>(args)...);
        T& ref = *object;
        if constexpr (std::is_base_of_v<TForm, T>) {
            if (!FMainForm)
                FMainForm = &ref;
        }
        FObjects.push_back(std::unique_ptr<void, void (*)(void*)>(
            object.release(), [](void* p) { delete static_cast<T*>(p); }));
        return ref;
    }

    // Shows the main form and runs the message loop until it closes; then
    // frees the objects in reverse order of creation.
    int Run();
    TForm* MainForm() const noexcept { return FMainForm; }
    void Terminate();

    static TApplication* Instance() noexcept;

private:
    void FreeObjects();

    std::unique_ptr<QApplication> FQt;
    TForm* FMainForm = nullptr;
    std::vector<std::unique_ptr<void, void (*)(void*)>> FObjects;
};

}  // namespace platform
