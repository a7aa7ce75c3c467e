#pragma once

// A room's log window: its local participant "admin" joins the room on a
// thread of its own and logs everything said there; closing the window
// terminates the room.

#include "chat/engine/ChatDataModule.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Thread.h"

#include <QPointer>

class QPlainTextEdit;
class QPushButton;

namespace chat {

class TChatRoomForm;

class TLocalCallback : public TRemoteCallback {
public:
    explicit TLocalCallback(TChatRoomForm& form);
    // Logs "<timestamp> - <sender>:<content>" without waiting for the main
    // thread, in delivery order, and answers success.
    std::unique_ptr<platform::TJSONValue> Execute(std::unique_ptr<platform::TJSONValue> Arg) override;

private:
    QPointer<TChatRoomForm> FForm;
};

class TLocalParticipant : public platform::TThread {
public:
    TLocalParticipant(const std::string& RoomName, TChatRoomForm& roomForm);
    ~TLocalParticipant() override;

protected:
    void Execute() override;

private:
    std::string FRoomName;
    TChatRoomForm& FForm;
};

class TChatRoomForm : public platform::TForm {
public:
    TChatRoomForm(QWidget* owner, const std::string& RoomName);
    ~TChatRoomForm() override;

    const std::string& RoomName() const noexcept { return FRoomName; }
    void SetRoomName(const std::string& name);
    void LogMessage(const std::string& msg);
    void RegisterAdmin();

    QPlainTextEdit* Log;
    QPushButton* Terminate;
    QPushButton* Clear;

    void ClearClick();
    void TerminateClick();

protected:
    void FormClose() override;

private:
    std::string FRoomName;
    platform::TThreadPtr<TLocalParticipant> FAdmin;
};

// The line both log windows write: "%s - %s:%s".
std::string FormatLogLine(const std::string& timestamp, const std::string& sender, const std::string& content);

}  // namespace chat
