#include "chat/server/ChatRoomForm.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace chat {

using platform::TJSONObject;
using platform::TJSONValue;

std::string FormatLogLine(const std::string& timestamp, const std::string& sender, const std::string& content)
{
    return timestamp + " - " + sender + ":" + content;
}

// --- TLocalCallback --------------------------------------------------------

TLocalCallback::TLocalCallback(TChatRoomForm& form) : FForm(&form) {}

std::unique_ptr<TJSONValue> TLocalCallback::Execute(std::unique_ptr<TJSONValue> Arg)
{
    std::string line;
    const auto* message = dynamic_cast<const TJSONObject*>(Arg.get());
    if (message && message->Count() >= 3) {
        const auto text = [&](std::size_t i) {
            const TJSONValue* value = message->Get(i).JsonValue();
            return value ? value->Value() : std::string();
        };
        line = FormatLogLine(text(0), text(1), text(2));
    } else {
        line = Arg ? Arg->ToString() : std::string();  // nothing the engine sends; shown as it came
    }
    Arg.reset();  // the three pairs are lent, so they survive for the next delivery
    // The delivering thread holds the registry lock: it must never wait for
    // the main thread, so the line is queued. The queue keeps the order.
    platform::TThread::Queue([form = FForm, line = std::move(line)] {
        if (form)
            form->LogMessage(line);
    });
    auto reply = std::make_unique<TJSONObject>();
    reply->AddPair("status", platform::MakeJSONBool(true));
    return reply;
}

// --- TLocalParticipant -----------------------------------------------------

TLocalParticipant::TLocalParticipant(const std::string& RoomName, TChatRoomForm& roomForm)
    : FRoomName(RoomName), FForm(roomForm)
{
    Start();
}

TLocalParticipant::~TLocalParticipant()
{
    WaitFor();
}

void TLocalParticipant::Execute()
{
    TLocalCallback callback(FForm);
    ChatServer->TryJoinRoom(FRoomName, "admin", callback);
}

// --- TChatRoomForm ---------------------------------------------------------

TChatRoomForm::TChatRoomForm(QWidget* owner, const std::string& RoomName) : TForm(owner)
{
    setObjectName(QStringLiteral("ChatRoomForm"));
    setWindowTitle(QStringLiteral("Log Server"));
    setFont(platform::DesignFont("Tahoma", 8));
    resize(643, 341);

    Log = new QPlainTextEdit(this);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setLineWrapMode(QPlainTextEdit::NoWrap);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Terminate = new QPushButton(QStringLiteral("Terminate"), this);
    Terminate->setObjectName(QStringLiteral("Terminate"));
    Clear = new QPushButton(QStringLiteral("Clear"), this);
    Clear->setObjectName(QStringLiteral("Clear"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Terminate);
    buttons->addWidget(Clear);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Log);
    layout->addLayout(buttons);

    connect(Terminate, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { TerminateClick(); }); });
    connect(Clear, &QPushButton::clicked, this, [this] { platform::HandleEvent([this] { ClearClick(); }); });

    Created();
    show();  // designed visible
    SetRoomName(RoomName);
}

TChatRoomForm::~TChatRoomForm()
{
    // The program frees its registry first, which ends every room; a window
    // freed while its room still runs ends the room too, rather than wait
    // for an admin thread that would never leave.
    if (FAdmin && !FAdmin->Finished() && ChatServer)
        ChatServer->TerminateRoom(FRoomName);
    FAdmin.reset();
}

void TChatRoomForm::SetRoomName(const std::string& name)
{
    FRoomName = name;
    setWindowTitle(platform::ToQ(name));
}

void TChatRoomForm::LogMessage(const std::string& msg)
{
    Log->appendPlainText(platform::ToQ(msg));
}

void TChatRoomForm::RegisterAdmin()
{
    FAdmin.reset(new TLocalParticipant(FRoomName, *this));
}

void TChatRoomForm::ClearClick()
{
    Log->clear();
}

void TChatRoomForm::TerminateClick()
{
    close();
}

void TChatRoomForm::FormClose()
{
    ChatServer->TerminateRoom(FRoomName);
    FAdmin.reset();  // waits for the admin thread, which has left the room
}

}  // namespace chat
