/*
 * Implements the form layer over QApplication. A file-level pointer to the live TApplication lets
 * forms tell whether they are the main form and end the program. MessageDlg shows a Qt box unless
 * a hook captures it, and HandleEvent wraps handler calls so a std::exception becomes an error
 * box. The application constructor makes its thread the TThread main thread and installs a wake
 * function that queues CheckSynchronize on the Qt loop. Run shows the main form, runs the loop,
 * drains handed-over work and then frees the owned objects newest first.
 */
#include "platform/forms/Forms.h"

#include "platform/forms/Thread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>

namespace platform {

namespace {

// Set by the application constructor and cleared by its destructor; while it is null, IsMainForm
// is false.
TApplication* CurrentApplication = nullptr;
TMessageBoxHook MessageBoxHook;

}  // namespace

QFont DesignFont(const char* family, int pointSize)
{
    QFont font(QString::fromLatin1(family), pointSize);
    // Where the design font is missing, a plain sans-serif face of the same
    // size keeps the layout close to the design.
    font.setFamilies({QString::fromLatin1(family), QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Sans Serif")});
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void SetMessageBoxHook(TMessageBoxHook hook)
{
    // Passing an empty hook brings back the real message box.
    MessageBoxHook = std::move(hook);
}

void MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgBtn)
{
    // The hook gets only the text and the type, and the buttons argument is ignored on both paths.
    if (MessageBoxHook) {
        MessageBoxHook(text, type);
        return;
    }
    QMessageBox::Icon icon = QMessageBox::Information;
    QString title = QStringLiteral("Information");
    // mtInformation keeps the defaults set above.
    switch (type) {
    case TMsgDlgType::mtWarning:
        icon = QMessageBox::Warning;
        title = QStringLiteral("Warning");
        break;
    case TMsgDlgType::mtError:
        icon = QMessageBox::Critical;
        title = QStringLiteral("Error");
        break;
    case TMsgDlgType::mtConfirmation:
        icon = QMessageBox::Question;
        title = QStringLiteral("Confirm");
        break;
    case TMsgDlgType::mtInformation:
        break;
    }
    QMessageBox box(icon, title, ToQ(text), QMessageBox::Ok, QApplication::activeWindow());
    // exec blocks in a nested event loop until the user closes the box.
    box.exec();
}

void HandleEvent(const std::function<void()>& handler)
{
    try {
        // Only std::exception is caught and shown with its what() text; anything else thrown
        // passes on.
        handler();
    } catch (const std::exception& error) {
        MessageDlg(error.what(), TMsgDlgType::mtError);
    }
}

// --- TForm -------------------------------------------------------------

TForm::TForm(QWidget* owner) : QWidget(owner, owner ? Qt::Window : Qt::WindowFlags())
{
}

void TForm::Created()
{
    DoCreate();
}

void TForm::DoCreate()
{
    HandleEvent([this] { FormCreate(); });
}

bool TForm::IsMainForm() const
{
    return CurrentApplication && CurrentApplication->MainForm() == this;
}

void TForm::changeEvent(QEvent* event)
{
    // FormActivate runs only when the change leaves this window active, not when it loses
    // activation.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        HandleEvent([this] { FormActivate(); });
    QWidget::changeEvent(event);
}

void TForm::closeEvent(QCloseEvent* event)
{
    // closed stays false when FormClose throws, because HandleEvent shows the error and swallows
    // it.
    bool closed = false;
    HandleEvent([&] {
        FormClose();
        closed = true;
    });
    if (!closed) {
        event->ignore();  // a failing close handler keeps the window open
        return;
    }
    event->accept();
    // Terminate posts the quit, so this close event finishes before the loop ends.
    if (IsMainForm())
        CurrentApplication->Terminate();
}

// --- TApplication ----------------------------------------------------------

TApplication::TApplication(int& argc, char** argv) : FQt(std::make_unique<QApplication>(argc, argv))
{
    CurrentApplication = this;
    // Closing windows never ends the loop on its own; only a posted quit does.
    QApplication::setQuitOnLastWindowClosed(false);
    TThread::SetMainThread();
    TThread::SetWakeMainThread([] {
        // Workers call this wake function; the queued invocation runs CheckSynchronize on the
        // thread that owns qApp.
        QMetaObject::invokeMethod(qApp, [] { TThread::CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

TApplication::~TApplication()
{
    // Run also calls FreeObjects; the second call finds the list empty.
    FreeObjects();
    // From here on, handing work to the main thread no longer posts anything to the Qt loop.
    TThread::SetWakeMainThread(nullptr);
    CurrentApplication = nullptr;
}

TApplication* TApplication::Instance() noexcept
{
    return CurrentApplication;
}

void TApplication::Initialize()
{
    if (!Title.empty())
        QApplication::setApplicationName(ToQ(Title));
}

void TApplication::Terminate()
{
    // Queued so that the quit happens on a later loop pass, after the current handler returns.
    QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
}

namespace {

// For start-up measurements: ends the program once the main form has been
// painted for the first time.
class TQuitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // FDone makes sure the quit is posted only once, even if more paint events arrive before
        // the loop stops.
        if (event->type() == QEvent::Paint && !FDone) {
            FDone = true;
            QMetaObject::invokeMethod(qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool FDone = false;
};

}  // namespace

int TApplication::Run()
{
    // Only the presence of the variable counts, not its value; the filter is parented to the form
    // and goes with it.
    if (FMainForm && std::getenv("DESKSUITE_EXIT_AFTER_FIRST_PAINT"))
        FMainForm->installEventFilter(new TQuitAfterFirstPaint(FMainForm));
    if (FMainForm) {
        FMainForm->show();
        FMainForm->activateWindow();
    }
    const int code = QApplication::exec();
    // Work handed over after exec returned would otherwise never run.
    TThread::CheckSynchronize();
    FreeObjects();
    return code;
}

void TApplication::FreeObjects()
{
    // pop_back frees the newest object first, each through a deleter that casts back to the type
    // it was created as; FMainForm is reset because it pointed into those objects.
    while (!FObjects.empty())
        FObjects.pop_back();
    FMainForm = nullptr;
}

}  // namespace platform
