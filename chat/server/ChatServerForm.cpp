/*
 * Main server window and its admin room. TAdminChatRoom refuses every join and reports no
 * participants. Its Speak formats a timestamped line and queues it to the main thread through a
 * QPointer, so a line queued after the window is destroyed is dropped. TForm9 creates the admin
 * room in FormCreate, registers it under "admin" on activation, and unregisters and frees it on
 * close. Create opens a TChatRoomForm for each new room name and then starts that window's admin
 * participant.
 */
#include "chat/server/ChatServerForm.h"

#include "chat/server/ChatRoomForm.h"
#include "platform/runtime/DateTime.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace chat {

// --- TAdminChatRoom --------------------------------------------------------

TAdminChatRoom::TAdminChatRoom(TForm9& form) : FForm(&form) {}

bool TAdminChatRoom::TryAddParticipant(const std::string&, TChatRoomParticipant*)
{
    // Every join is refused, so no participant ever enters this room.
    return false;
}

void TAdminChatRoom::EnterChatRoom(TChatRoomParticipant*) {}

void TAdminChatRoom::Speak(const std::string& Id, const std::string& sentence)
{
    // The timestamp is taken when Speak runs, not when the main thread writes the line.
    const std::string line =
        FormatLogLine(platform::DateTimeToString(std::chrono::system_clock::now()), Id, sentence);
    // Called with the registry lock held, maybe on a service thread: hand the
    // line to the main thread without waiting for it.
    platform::TThread::Queue([form = FForm, line] {
        // The QPointer becomes null once the window is destroyed, so a line queued late is
        // dropped.
        if (form)
            form->LogMessage(line);
    });
}

// There are no participants to release, so terminating does nothing.
void TAdminChatRoom::Terminate() {}

bool TAdminChatRoom::HasParticipant(const std::string&)
{
    return false;
}

TChatRoomParticipant* TAdminChatRoom::GetParticipant(const std::string&)
{
    return nullptr;
}

void TAdminChatRoom::RemoveParticipant(const std::string&) {}

// --- TForm9 ----------------------------------------------------------------

TForm9::TForm9()
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Chat Server"));
    setFont(platform::DesignFont("Tahoma", 8));
    resize(426, 395);

    ChatRoomBox = new QGroupBox(QStringLiteral("Chat Room Creation"), this);
    ChatRoomBox->setObjectName(QStringLiteral("ChatRoomBox"));
    ChatRoomLabel = new QLabel(QStringLiteral("Chat Room:"), ChatRoomBox);
    ChatRoomLabel->setObjectName(QStringLiteral("ChatRoomLabel"));
    ChatRoomName = new QLineEdit(QStringLiteral("public"), ChatRoomBox);
    ChatRoomName->setObjectName(QStringLiteral("ChatRoomName"));
    CreateChat = new QPushButton(QStringLiteral("Create"), ChatRoomBox);
    CreateChat->setObjectName(QStringLiteral("CreateChat"));
    auto* creation = new QHBoxLayout(ChatRoomBox);
    creation->addWidget(ChatRoomLabel);
    creation->addWidget(ChatRoomName, 1);
    creation->addWidget(CreateChat);

    LogBox = new QGroupBox(QStringLiteral("Log"), this);
    LogBox->setObjectName(QStringLiteral("LogBox"));
    Log = new QPlainTextEdit(LogBox);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ClearLog = new QPushButton(QStringLiteral("Clear Log"), LogBox);
    ClearLog->setObjectName(QStringLiteral("ClearLog"));
    auto* logLayout = new QVBoxLayout(LogBox);
    logLayout->addWidget(Log);
    auto* clearRow = new QHBoxLayout;
    clearRow->addStretch();
    clearRow->addWidget(ClearLog);
    logLayout->addLayout(clearRow);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ChatRoomBox);
    layout->addWidget(LogBox, 1);

    connect(CreateChat, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { CreateChatClick(); }); });
    connect(ClearLog, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { ClearLogClick(); }); });
    connect(ChatRoomName, &QLineEdit::returnPressed, this,
            [this] { platform::HandleEvent([this] { CreateChatClick(); }); });

    Created();
}

TForm9::~TForm9() = default;

void TForm9::FormCreate()
{
    // The room holds a pointer to this window, so it is built once the window exists.
    FAdminRoom = std::make_unique<TAdminChatRoom>(*this);
}

void TForm9::FormActivate()
{
    // Registration needs both the room and the global server; without either, nothing is
    // registered.
    if (FAdminRoom && ChatServer)
        ChatServer->CreateRoom("admin", *FAdminRoom);
}

void TForm9::FormClose()
{
    // The room leaves the registry before it is freed, so the registry never holds a freed room.
    if (ChatServer)
        ChatServer->RemoveRoom("admin");
    FAdminRoom.reset();
}

void TForm9::CreateChatClick()
{
    const std::string name = platform::FromQ(ChatRoomName->text());
    // An empty name is ignored without a message.
    if (name.empty())
        return;
    // CreateRoom returns false when the name is already registered.
    if (ChatServer->CreateRoom(name)) {
        // Qt deletes the log window together with its parent.
        auto* room = new TChatRoomForm(this, name);  // owned by this window
        // This runs after construction because the admin thread joins under the room name the
        // constructor stored.
        room->RegisterAdmin();
    } else {
        platform::MessageDlg("Room already exists", platform::TMsgDlgType::mtError);
    }
}

void TForm9::ClearLogClick()
{
    Log->clear();
}

void TForm9::LogMessage(const std::string& msg)
{
    Log->appendPlainText(platform::ToQ(msg));
}

}  // namespace chat
