#pragma once

// roomkeeper's main window: creates rooms, each with a log window, and
// keeps the administrative log. Its admin room is registered under "admin"
// and admits nobody.

#include "chat/engine/ChatDataModule.h"
#include "platform/forms/Forms.h"

#include <QPointer>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace chat {

class TForm9;

// A room that admits nobody; what it is told to say goes to the main log.
class TAdminChatRoom : public TChatRoom {
public:
    explicit TAdminChatRoom(TForm9& form);

    bool TryAddParticipant(const std::string& id, TChatRoomParticipant* participant) override;
    void EnterChatRoom(TChatRoomParticipant* participant) override;
    // Writes "<timestamp> - <Id>:<sentence>" into the main log, without
    // waiting for the main thread.
    void Speak(const std::string& Id, const std::string& sentence) override;
    void Terminate() override;
    bool HasParticipant(const std::string& Id) override;
    TChatRoomParticipant* GetParticipant(const std::string& Id) override;
    void RemoveParticipant(const std::string& Id) override;

private:
    QPointer<TForm9> FForm;
};

class TForm9 : public platform::TForm {
public:
    TForm9();
    ~TForm9() override;

    // Appends a line to the log (main thread).
    void LogMessage(const std::string& msg);

    QGroupBox* ChatRoomBox;
    QLabel* ChatRoomLabel;
    QLineEdit* ChatRoomName;
    QPushButton* CreateChat;
    QGroupBox* LogBox;
    QPlainTextEdit* Log;
    QPushButton* ClearLog;

    TAdminChatRoom* AdminRoom() const noexcept { return FAdminRoom.get(); }

    void CreateChatClick();
    void ClearLogClick();

protected:
    void FormCreate() override;
    void FormActivate() override;
    void FormClose() override;

private:
    std::unique_ptr<TAdminChatRoom> FAdminRoom;
};

}  // namespace chat
