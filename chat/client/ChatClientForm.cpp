/*
 * Implements roomvisitor's chat window and the login thread behind it. The window builds its
 * widgets and two remote connections, TCP and HTTP, from the options; FCurrentConnection points at
 * one of them, switched by the HTTP box. A Login click starts a TFormThread, which copies the
 * current connection, marks the window logged in and blocks in LoginChatRoom for the whole stay;
 * pushed lines come in through TChatCallback and are queued to the main thread. Logout, Send and
 * closing use a separate proxy on the window's own connection. FConnected and FPastLogin are
 * shared between threads, and FLock guards FClone and FAborted.
 */
#include "chat/client/ChatClientForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace chat {

using platform::FromQ;
using platform::TJSONObject;
using platform::TJSONValue;
using platform::ToQ;

TChatClientOptions TChatClientOptions::FromSettings(const platform::TSettings& settings)
{
    TChatClientOptions options;
    // Each setting that is absent keeps the default already in options.
    options.Host = settings.Get("RoomvisitorHost", options.Host);
    options.TcpPort = settings.GetInt("RoomvisitorTcpPort", options.TcpPort);
    options.HttpPort = settings.GetInt("RoomvisitorHttpPort", options.HttpPort);
    return options;
}

std::string FormatChatLine(const TJSONValue& value)
{
    const auto* message = dynamic_cast<const TJSONObject*>(&value);
    // Only an object with exactly three pairs is formatted as a chat line; anything else, arrays
    // and plain strings included, is shown as its JSON text.
    if (!message || message->Count() != 3)
        return value.ToString();
    // Values are taken by position, not by key, and a missing value gives an empty string;
    // {"timestamp":"t","sender":"john","content":"hi"} becomes "t - john: hi".
    const auto text = [&](std::size_t i) {
        const TJSONValue* v = message->Get(i).JsonValue();
        return v ? v->Value() : std::string();
    };
    return text(0) + " - " + text(1) + ": " + text(2);
}

// --- TChatCallback ---------------------------------------------------------

TChatClient::TChatCallback::TChatCallback(TChatClient& form) : FForm(&form) {}

std::unique_ptr<TJSONValue> TChatClient::TChatCallback::Execute(std::unique_ptr<TJSONValue> Arg)
{
    // The queued lambda must own its own copy, since Arg is freed when Execute returns; a null Arg
    // is shown as JSON null. A shared_ptr keeps the lambda copyable.
    std::shared_ptr<TJSONValue> copy = Arg ? Arg->Clone() : std::make_unique<platform::TJSONNull>();
    // form is a QPointer, so a line queued for a window that has been destroyed in the meantime is
    // dropped.
    platform::TThread::Queue([form = FForm, copy] {
        if (form)
            form->LogMessage(FormatChatLine(*copy));
    });
    // The reply goes back at once, without waiting for the main thread to show the line.
    auto reply = std::make_unique<TJSONObject>();
    reply->AddPair("status", platform::MakeJSONBool(true));
    return reply;
}

// --- TFormThread -----------------------------------------------------------

TChatClient::TFormThread::TFormThread(TChatClient& form)
    : FForm(form),
      FConnectionName(form.FCurrentConnection->ConnectionName),
      FParams(form.FCurrentConnection->Params),
      FOpen(form.FCurrentConnection->Connected())
{
    // Start runs last, after the connection name, parameters and open state have been copied, so
    // Execute works only on those copies and not on the window's connection.
    Start();
}

TChatClient::TFormThread::~TFormThread()
{
    // Destroying the thread blocks until Execute has returned, that is until the stay has ended.
    WaitFor();
}

void TChatClient::TFormThread::Abort()
{
    std::lock_guard lock(FLock);
    // Setting FAborted under the lock means Execute either sees it before publishing FClone, or
    // has already published FClone, which is then aborted here.
    FAborted = true;
    if (FClone)
        FClone->Abort();
}

void TChatClient::TFormThread::Execute()
{
    auto clone = std::make_unique<platform::TSQLConnection>();
    clone->ConnectionName = FConnectionName;
    clone->Params = FParams;
    if (FOpen) {
        try {
            clone->Open();
        } catch (const std::exception&) {
            FPastLogin = true;
            throw;  // ends the thread before it counts as logged in
        }
    }
    std::unique_ptr<TChatServerMethodsClient> proxy;
    try {
        // FConnected and LoggedIn come before the clone is opened; if opening fails, the catch
        // falls through to the cleanup below, which reports LoggedOut and clears FConnected again.
        FForm.FConnected = true;
        Synchronize([this] { FForm.LoggedIn(); });
        clone->Open();
        {
            std::lock_guard lock(FLock);
            // An Abort that came before FClone was published is noticed here, and the throw leads
            // to the same cleanup.
            if (FAborted)
                throw std::runtime_error("The login was called off");
            // Once published, FClone lets Abort close this connection and so break the blocking
            // login call.
            FClone = clone.get();
        }
        proxy = std::make_unique<TChatServerMethodsClient>(clone->RemoteConnection());
        auto callback = std::make_unique<TChatCallback>(FForm);
        std::string user, room;
        // The edit boxes belong to the main thread, so their text is read there through
        // Synchronize.
        Synchronize([&] {
            user = FromQ(FForm.UserIdEdit->text());
            room = FromQ(FForm.ChatRoomEdit->text());
        });
        // Returns only when the stay ends; the callback now belongs to the proxy.
        proxy->LoginChatRoom(room, user, std::move(callback));
    } catch (const std::exception&) {
        // The stay ended by an error (refused, broken): clean up quietly.
    }
    // Set once the login call has returned or failed, so LoginClick knows that waiting for this
    // thread is short.
    FPastLogin = true;
    proxy.reset();  // frees the callback too
    {
        std::lock_guard lock(FLock);
        // FClone is cleared under the lock before the connection is closed and freed, so a later
        // Abort never reaches a freed connection.
        FClone = nullptr;
    }
    clone->Close();
    clone.reset();
    // LoggedOut runs before FConnected turns false, so a test that waits for both sees the widgets
    // already reset.
    Synchronize([this] { FForm.LoggedOut(); });
    FForm.FConnected = false;
}

// --- TChatClient -----------------------------------------------------------

TChatClient::TChatClient(const TChatClientOptions& options)
{
    setObjectName(QStringLiteral("ChatClient"));
    setWindowTitle(QStringLiteral("Chat Client"));
    setFont(platform::DesignFont("Tahoma", 8));
    // The window size 555 x 597 is checked by the window test.
    resize(555, 597);

    ChatRoom = new QGroupBox(QStringLiteral("Authentication"), this);
    ChatRoom->setObjectName(QStringLiteral("ChatRoom"));
    ChatRoomName = new QLabel(QStringLiteral("Chat Room:"), ChatRoom);
    ChatRoomName->setObjectName(QStringLiteral("ChatRoomName"));
    Label1 = new QLabel(QStringLiteral("User Id:"), ChatRoom);
    Label1->setObjectName(QStringLiteral("Label1"));
    ChatRoomEdit = new QLineEdit(QStringLiteral("public"), ChatRoom);
    ChatRoomEdit->setObjectName(QStringLiteral("ChatRoomEdit"));
    UserIdEdit = new QLineEdit(QStringLiteral("john"), ChatRoom);
    UserIdEdit->setObjectName(QStringLiteral("UserIdEdit"));
    Login = new QPushButton(QStringLiteral("Login"), ChatRoom);
    Login->setObjectName(QStringLiteral("Login"));
    http = new QCheckBox(QStringLiteral("HTTP"), ChatRoom);
    http->setObjectName(QStringLiteral("http"));
    auto* authentication = new QGridLayout(ChatRoom);
    authentication->addWidget(ChatRoomName, 0, 0);
    authentication->addWidget(ChatRoomEdit, 0, 1);
    authentication->addWidget(Login, 0, 2);
    authentication->addWidget(Label1, 1, 0);
    authentication->addWidget(UserIdEdit, 1, 1);
    authentication->addWidget(http, 1, 2);
    authentication->setColumnStretch(1, 1);

    ChatMessages = new QPlainTextEdit(this);
    ChatMessages->setObjectName(QStringLiteral("ChatMessages"));
    ChatMessages->setReadOnly(true);  // display only
    ChatMessages->setLineWrapMode(QPlainTextEdit::NoWrap);
    ChatMessages->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ChatMessages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    MessageGroupBox = new QGroupBox(QStringLiteral("Message"), this);
    MessageGroupBox->setObjectName(QStringLiteral("MessageGroupBox"));
    MessageMemo = new QPlainTextEdit(MessageGroupBox);
    MessageMemo->setObjectName(QStringLiteral("MessageMemo"));
    MessageMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MessageMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MessageMemo->setFixedHeight(90);
    SendMessage = new QPushButton(QStringLiteral("Send"), MessageGroupBox);
    SendMessage->setObjectName(QStringLiteral("SendMessage"));
    // Send stays disabled until LoggedIn enables it.
    SendMessage->setEnabled(false);
    auto* message = new QHBoxLayout(MessageGroupBox);
    message->addWidget(MessageMemo, 1);
    message->addWidget(SendMessage, 0, Qt::AlignBottom);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ChatRoom);
    layout->addWidget(ChatMessages, 1);
    layout->addWidget(MessageGroupBox);

    TCPSQLConn.ConnectionName = "DSCONNECTION";
    TCPSQLConn.DriverName = "Remote";
    TCPSQLConn.LoginPrompt = false;
    TCPSQLConn.Params = {"//DelegateConnection=TraceConnection", "DriverName=Remote"};
    HTTPSQLConn.ConnectionName = "DSHTTPCONNECTION";
    HTTPSQLConn.DriverName = "Remote";
    HTTPSQLConn.LoginPrompt = false;
    HTTPSQLConn.Params = {"//DelegateConnection=TraceConnection", "CommunicationProtocol=http", "DriverName=Remote",
                          "Port=" + std::to_string(options.HttpPort)};
    if (options.TcpPort != 211)
        TCPSQLConn.Params.push_back("Port=" + std::to_string(options.TcpPort));
    if (options.Host != "localhost") {
        TCPSQLConn.Params.push_back("HostName=" + options.Host);
        HTTPSQLConn.Params.push_back("HostName=" + options.Host);
    }

    connect(Login, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { LoginClick(); }); });
    connect(http, &QCheckBox::clicked, this, [this] { platform::HandleEvent([this] { httpClick(); }); });
    connect(SendMessage, &QPushButton::clicked, this,
            [this] { platform::HandleEvent([this] { SendMessageClick(); }); });

    Created();
}

TChatClient::~TChatClient()
{
    if (FThread && !FThread->Finished()) {
        // The logout sent on closing normally ends the stay at once; when it
        // cannot (the boxes name another user), the connection is closed so
        // that the program still ends promptly.
        if (!FThread->WaitFor(std::chrono::seconds(3)))
            FThread->Abort();
    }
    // Resetting FThread runs its destructor, which waits for Execute to finish; this happens
    // before the proxy is freed.
    FThread.reset();
    FClientProxy.reset();
}

bool TChatClient::LoginThreadRunning() const noexcept
{
    return FThread && !FThread->Finished();
}

// The window starts on the TCP connection.
void TChatClient::FormCreate()
{
    FConnected = false;
    FCurrentConnection = &TCPSQLConn;
}

void TChatClient::LogMessage(const std::string& msg)
{
    ChatMessages->appendPlainText(ToQ(msg));
}

// The proxy is made lazily on the current connection, which is opened first; the proxy's
// constructor throws if the connection gives none.
void TChatClient::EnsureProxy()
{
    if (!FClientProxy) {
        FCurrentConnection->Open();
        FClientProxy = std::make_unique<TChatServerMethodsClient>(FCurrentConnection->RemoteConnection());
    }
}

void TChatClient::LoginClick()
{
    // While logged in, the click means logout. It goes through the window's own proxy, not the
    // thread's; the server ending the stay makes LoginChatRoom return on the thread, which then
    // reports LoggedOut, so the button reads "Logout" until that cleanup.
    if (FConnected) {
        EnsureProxy();
        FClientProxy->Logout(FromQ(ChatRoomEdit->text()), FromQ(UserIdEdit->text()));
        FClientProxy.reset();
        FCurrentConnection->Close();
        return;
    }
    // Only empty text is refused; a room name of blanks counts as a name.
    if (ChatRoomEdit->text().isEmpty() || UserIdEdit->text().isEmpty()) {
        platform::MessageDlg("Both chat room and user id need to be filled in", platform::TMsgDlgType::mtInformation);
        return;
    }
    if (FThread && !FThread->Finished() && !FThread->PastLogin()) {
        // A login thread is still starting: never wait for it here, since it
        // may be inside the login call. Call it off; the next click starts
        // afresh.
        FThread->Abort();
        return;
    }
    // Here the old thread has either finished or is past its login call, so the wait in its
    // destructor is short.
    FThread.reset();
    FThread.reset(new TFormThread(*this));
}

void TChatClient::httpClick()
{
    if (FCurrentConnection->Connected()) {
        FClientProxy.reset();  // a proxy must not outlive its connection
        FCurrentConnection->Close();
    }
    // The HTTP box is disabled while logged in, so the connection never changes during a stay.
    FCurrentConnection = http->isChecked() ? &HTTPSQLConn : &TCPSQLConn;
}

void TChatClient::SendMessageClick()
{
    if (MessageMemo->toPlainText().isEmpty())
        return;
    // A proxy whose connection is no longer open is dropped, so EnsureProxy reopens the connection
    // and builds a fresh one.
    if (FClientProxy && !FCurrentConnection->Connected())
        FClientProxy.reset();
    EnsureProxy();
    const std::string sentence = FromQ(MessageMemo->toPlainText());
    const std::string user = FromQ(UserIdEdit->text());
    const std::string room = FromQ(ChatRoomEdit->text());
    // The memo is cleared only when the server answers true; a refused sentence keeps its text and
    // shows nothing.
    if (FClientProxy->SendMessage(room, user, sentence))
        MessageMemo->clear();
}

void TChatClient::FormClose()
{
    // Closing while logged in sends a Logout through LoginClick's logged-in branch.
    if (FConnected)
        LoginClick();
}

void TChatClient::LoggedIn()
{
    Login->setText(QStringLiteral("Logout"));
    SendMessage->setEnabled(true);
    http->setEnabled(false);
}

void TChatClient::LoggedOut()
{
    Login->setText(QStringLiteral("Login"));
    SendMessage->setEnabled(false);
    http->setEnabled(true);
}

}  // namespace chat
