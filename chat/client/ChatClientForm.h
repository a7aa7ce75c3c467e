#pragma once

// roomvisitor's window: logs into a room on a thread of its own, shows what
// is said there, sends sentences and logs out.

#include "chat/client/ChatClientProxy.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Thread.h"
#include "platform/settings/Settings.h"

#include <QPointer>

#include <atomic>
#include <mutex>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace chat {

// Where roomvisitor finds the server; read from its settings.
struct TChatClientOptions {
    std::string Host = "localhost";
    int TcpPort = 211;
    int HttpPort = 8080;

    static TChatClientOptions FromSettings(const platform::TSettings& settings);
};

class TChatClient : public platform::TForm {
public:
    class TFormThread;
    class TChatCallback;

    explicit TChatClient(const TChatClientOptions& options = {});
    ~TChatClient() override;

    void LogMessage(const std::string& msg);
    bool Connected() const noexcept { return FConnected; }
    // Whether a login thread has been started and has not ended yet.
    bool LoginThreadRunning() const noexcept;

    QGroupBox* ChatRoom;
    QLabel* ChatRoomName;
    QLabel* Label1;
    QLineEdit* ChatRoomEdit;
    QLineEdit* UserIdEdit;
    QPushButton* Login;
    QCheckBox* http;
    QPlainTextEdit* ChatMessages;
    QGroupBox* MessageGroupBox;
    QPlainTextEdit* MessageMemo;
    QPushButton* SendMessage;

    platform::TSQLConnection TCPSQLConn;
    platform::TSQLConnection HTTPSQLConn;

    void LoginClick();
    void httpClick();
    void SendMessageClick();

protected:
    void FormCreate() override;
    void FormClose() override;

private:
    friend class TFormThread;
    void LoggedIn();
    void LoggedOut();
    void EnsureProxy();

    std::unique_ptr<TChatServerMethodsClient> FClientProxy;
    std::atomic<bool> FConnected{false};
    platform::TSQLConnection* FCurrentConnection = nullptr;
    platform::TThreadPtr<TFormThread> FThread;
};

// The login thread: joins the room over a connection of its own and stays
// blocked there for the whole stay.
class TChatClient::TFormThread : public platform::TThread {
public:
    explicit TFormThread(TChatClient& form);
    ~TFormThread() override;
    // Safe from the main thread: ends the stay by closing this thread's
    // connection (now, or as soon as it is open).
    void Abort();
    // Whether the thread is past its login call, so that waiting for it is
    // short.
    bool PastLogin() const noexcept { return FPastLogin; }

protected:
    void Execute() override;

private:
    TChatClient& FForm;
    // The current connection as it was when the thread was created.
    std::string FConnectionName;
    std::vector<std::string> FParams;
    bool FOpen;                        // whether the current connection was open
    std::mutex FLock;
    platform::TSQLConnection* FClone = nullptr;
    bool FAborted = false;
    std::atomic<bool> FPastLogin{false};
};

// Receives what the room says, on the login thread: queues the line for the
// window and answers at once.
class TChatClient::TChatCallback : public TRemoteCallback {
public:
    explicit TChatCallback(TChatClient& form);
    std::unique_ptr<platform::TJSONValue> Execute(std::unique_ptr<platform::TJSONValue> Arg) override;

private:
    QPointer<TChatClient> FForm;
};

// The line shown for a pushed value: "%s - %s: %s" for a chat message
// object, the value's JSON text for anything else.
std::string FormatChatLine(const platform::TJSONValue& value);

}  // namespace chat
