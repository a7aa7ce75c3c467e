/*
 * Implements a chat engine in which one process-wide registry maps room ids to rooms, each room
 * maps user ids to participants, and each participant forwards chat lines through a remote
 * callback. A join call registers a participant and raises the room's join count under the
 * registry lock. It then blocks inside EnterChatRoom until the room's or the participant's event
 * is set, and finally removes the participant and lowers the count. Speeches, broadcasts,
 * terminations and removals all run under the one registry lock, so deliveries never overlap.
 * TerminateRoom unregisters a room, releases its join calls and waits for the count to reach zero
 * before freeing a room the registry owns.
 */
#include "chat/engine/ChatDataModule.h"

#include "platform/runtime/DateTime.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace chat {

using platform::TJSONNumber;
using platform::TJSONObject;
using platform::TJSONPair;
using platform::TJSONString;
using platform::TJSONValue;

// Set by the registry's constructor and cleared by its destructor; Speak checks it before
// reporting a failed delivery.
TChatServer* ChatServer = nullptr;

namespace {

// Any reply the participant cannot read counts as a failed delivery.
class EDeliveryReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The sender name of the engine's own welcome, bye and termination lines, and also the room id
// that failed deliveries are reported to.
const std::string AdminId = "admin";

}  // namespace

// --- TChatRoomParticipant ------------------------------------------------

TChatRoomParticipant::TChatRoomParticipant(std::string id, TRemoteCallback& callback)
    : FId(std::move(id)), FMessage(&callback)
{
    // The three pairs are lent to each message object; unowned, they survive that object being
    // freed by the callback and are reused by the next delivery.
    FSender.SetOwned(false);
    FContent.SetOwned(false);
    FTimestamp.SetOwned(false);
}

TChatRoomParticipant::~TChatRoomParticipant()
{
    FStatus = TParticipantStatus::psClosing;
}

void TChatRoomParticipant::SetPairValue(TJSONPair& pair, const std::string& value)
{
    // The string the pair got for the last sentence is rewritten where it
    // stands: every delivery of every sentence would otherwise allocate
    // three strings, twice over for long ones.
    if (TJSONValue* held = pair.JsonValue(); held && held->Kind() == platform::TJSONKind::String)
        static_cast<TJSONString*>(held)->SetText(value);
    else
        pair.SetJsonValue(std::make_unique<TJSONString>(value));
}

// Builds a fresh object on each call but puts the same three pairs into it, in the order
// timestamp, sender, content, and hands the object to the callback. A success leaves any earlier
// error in place; only ResetError clears it.
bool TChatRoomParticipant::Message(const std::string& timestamp, const std::string& sender,
                                   const std::string& content)
{
    try {
        auto message = std::make_unique<TJSONObject>();
        SetPairValue(FTimestamp, timestamp);
        SetPairValue(FSender, sender);
        SetPairValue(FContent, content);
        message->AddPair(FTimestamp).AddPair(FSender).AddPair(FContent);
        const std::unique_ptr<TJSONValue> reply = FMessage->Execute(std::move(message));
        return ReadReply(reply.get());
    } catch (const std::exception& error) {
        FError = -1;
        FErrorMessage = error.what();
    } catch (...) {
        FError = -1;
        FErrorMessage = "Unknown error during delivery";
    }
    return false;
}

// Reads the reply by pair position and ignores its keys. If the first value is anything but JSON
// false, the delivery counts as done, so {"x":0} succeeds. A failure reply needs at least three
// pairs, a number then a string: {"status":false,"code":42,"text":"busy"} gives Error 42 and
// ErrorMessage "busy".
bool TChatRoomParticipant::ReadReply(const TJSONValue* reply)
{
    if (!reply)
        throw EDeliveryReply("The callback returned no delivery reply");
    const auto* object = JSONCast<TJSONObject>(reply);
    if (!object)
        throw EDeliveryReply("The delivery reply is not a JSON object: " + reply->ToString());
    if (object->Count() == 0)
        throw EDeliveryReply("The delivery reply is an empty JSON object");
    const TJSONValue* verdict = object->Get(0).JsonValue();
    // A first pair with no value also counts as a success.
    if (!verdict || !verdict->IsFalse())
        return true;

    if (object->Count() < 3)
        throw EDeliveryReply("The failure reply holds " + std::to_string(object->Count()) +
                             " pairs; it needs an error code and an error message");
    const auto* code = dynamic_cast<const TJSONNumber*>(object->Get(1).JsonValue());
    if (!code)
        throw EDeliveryReply("The error code of the failure reply is not a JSON number");
    const auto* text = dynamic_cast<const TJSONString*>(object->Get(2).JsonValue());
    if (!text)
        throw EDeliveryReply("The error message of the failure reply is not a JSON string");
    // The test table expects a code beyond 32 bits, such as 4294967296, to end as error -1, so
    // this conversion raising is what makes such a reply a failed read.
    const std::int32_t error = code->AsInt();
    FError = error;
    FErrorMessage = text->Text();
    return false;
}

void TChatRoomParticipant::Terminate()
{
    // The event keeps this signal until one wait consumes it, so a Terminate sent before the join
    // call starts waiting is not lost; a second Terminate before that wait adds no second release.
    FStatus = TParticipantStatus::psTerminated;
    FTerminate.SetEvent();
}

void TChatRoomParticipant::ResetError()
{
    FErrorMessage.clear();
    FError = 0;
}

// --- TChatRoom -----------------------------------------------------------

TChatRoom::TChatRoom() = default;

TChatRoom::~TChatRoom()
{
    // A derived room is already gone by now, so this is always the plain
    // room's Terminate; the registry only destroys a room whose map is
    // empty, so it speaks to nobody and only sets status and event.
    TChatRoom::Terminate();
}

// A taken id is refused with no change to the participant, the room or its status; otherwise the
// first admission moves the room from empty to active.
bool TChatRoom::TryAddParticipant(const std::string& id, TChatRoomParticipant* participant)
{
    if (FParticipants.contains(id))
        return false;
    participant->FStatus = TParticipantStatus::psInRoom;
    FStatus = TChatRoomStatus::crsActive;
    FParticipants.emplace(id, participant);
    return true;
}

void TChatRoom::EnterChatRoom(TChatRoomParticipant* participant)
{
    // EnterChatRoom runs outside the registry lock, so each of its speeches takes the lock itself
    // and releases it before the long wait.
    TChatServer& registry = *ChatServer;
    {
        std::lock_guard lock(registry.FCriticalSection);
        Speak(AdminId, "Welcome " + participant->Id());
    }

    // The room event comes first, so a terminated room wins over a log-out
    // that arrived at the same time.
    if (platform::WaitForAny({&FTerminate, &participant->TerminateEvent()}) == 0)
        FTerminate.SetEvent();  // pass the release on to the next join call of this room

    std::lock_guard lock(registry.FCriticalSection);
    // A terminated room has already announced its end, so no bye follows. The participant stays in
    // the map until TryJoinRoom's leave removes it.
    if (FStatus != TChatRoomStatus::crsTerminated)
        Speak(AdminId, "Bye " + participant->Id());
}

void TChatRoom::Speak(const std::string& Id, const std::string& sentence)
{
    // One timestamp per speech, so every listener sees the same one.
    const std::string timestamp = platform::DateTimeToString(std::chrono::system_clock::now());

    // A snapshot of the ids, so that nothing a callback does to the map can
    // invalidate the walk.
    std::vector<std::string> ids;
    ids.reserve(FParticipants.size());
    for (const auto& entry : FParticipants)
        ids.push_back(entry.first);

    for (const std::string& id : ids) {
        // A participant removed since the snapshot yields null and is skipped.
        TChatRoomParticipant* participant = GetParticipant(id);
        if (!participant || participant->Message(timestamp, Id, sentence))
            continue;
        // A failed delivery is reported as "code: message", spoken by the same sender in the room
        // registered under the admin id, re-entering the registry lock. TryBroadcastSentence
        // refuses the report unless that room exists and the sender is in it. The error is reset
        // afterwards, so the next report starts clean.
        if (ChatServer)
            ChatServer->TryBroadcastSentence(
                AdminId, Id, std::to_string(participant->Error()) + ": " + participant->ErrorMessage());
        participant->ResetError();
    }
}

void TChatRoom::Terminate()
{
    // Spoken before the status changes, so every participant still hears it. The event then wakes
    // one waiting join call, which sets it again for the next.
    Speak(AdminId, "Chat room terminated");
    FStatus = TChatRoomStatus::crsTerminated;
    FTerminate.SetEvent();
}

bool TChatRoom::HasParticipant(const std::string& Id)
{
    return FParticipants.contains(Id);
}

TChatRoomParticipant* TChatRoom::GetParticipant(const std::string& Id)
{
    const auto found = FParticipants.find(Id);
    return found == FParticipants.end() ? nullptr : found->second;
}

void TChatRoom::RemoveParticipant(const std::string& Id)
{
    FParticipants.erase(Id);
}

// --- TChatServer ---------------------------------------------------------

TChatServer::TChatServer()
{
    // A second registry is refused while one exists, so ChatServer always names the live one.
    if (ChatServer)
        throw std::logic_error("A process has one chat room registry only");
    ChatServer = this;
}

TChatServer::~TChatServer()
{
    // Ids are copied under the lock and each room is terminated after the lock is released.
    // TerminateRoom takes the lock itself and then sleeps until the room's join calls have each
    // taken it to leave.
    std::vector<std::string> ids;
    {
        std::lock_guard lock(FCriticalSection);
        for (const auto& entry : FRooms)
            ids.push_back(entry.first);
    }
    for (const std::string& id : ids)
        TerminateRoom(id);
    ChatServer = nullptr;
}

// Callers hold the registry lock; Room is set for owned and caller-owned rooms alike.
TChatRoom* TChatServer::FindRoom(const std::string& roomId)
{
    const auto found = FRooms.find(roomId);
    return found == FRooms.end() ? nullptr : found->second.Room;
}

bool TChatServer::CreateRoom(const std::string& roomId)
{
    return CreateRoom(roomId, std::make_unique<TChatRoom>());
}

bool TChatServer::CreateRoom(const std::string& roomId, TChatRoom& room)
{
    std::lock_guard lock(FCriticalSection);
    // A taken id leaves the map unchanged and returns false; the registry never destroys a room
    // given this way.
    return FRooms.try_emplace(roomId, TRoomEntry{&room, nullptr}).second;
}

bool TChatServer::CreateRoom(const std::string& roomId, std::unique_ptr<TChatRoom> room)
{
    std::lock_guard lock(FCriticalSection);
    // On refusal, `room` is destroyed when this returns.
    if (FRooms.contains(roomId))
        return false;
    TChatRoom* raw = room.get();
    FRooms.emplace(roomId, TRoomEntry{raw, std::move(room)});
    return true;
}

bool TChatServer::RemoveRoom(const std::string& roomId)
{
    std::unique_ptr<TChatRoom> owned;  // freed after the lock is released
    std::lock_guard lock(FCriticalSection);
    const auto found = FRooms.find(roomId);
    if (found == FRooms.end())
        return false;
    // A caller-owned room has an empty Owned, so removal frees nothing. Unlike TerminateRoom, it
    // neither terminates the room nor waits for its join calls.
    owned = std::move(found->second.Owned);
    FRooms.erase(found);
    return true;
}

bool TChatServer::TerminateRoom(const std::string& roomId)
{
    TChatRoom* room = nullptr;
    std::unique_ptr<TChatRoom> owned;
    {
        std::lock_guard lock(FCriticalSection);
        const auto found = FRooms.find(roomId);
        if (found == FRooms.end())
            return false;
        room = found->second.Room;
        owned = std::move(found->second.Owned);
        // Speaks the farewell and releases the waiting join calls while the room is still
        // registered. The entry is erased in the same locked step, so no new join can find the
        // room afterwards.
        room->Terminate();
        FRooms.erase(found);
    }
    // Every join call of the room has been released; the room must live
    // until the last of them has left it.
    while (room->FCount.load() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(TerminatePollMs));
    // For a caller-owned room this frees nothing.
    owned.reset();
    return true;
}

bool TChatServer::TerminateParticipant(const std::string& roomId, const std::string& Id)
{
    std::lock_guard lock(FCriticalSection);
    TChatRoom* room = FindRoom(roomId);
    if (!room)
        return false;
    TChatRoomParticipant* participant = room->GetParticipant(Id);
    if (!participant)
        return false;
    // Only sets the participant's event; the woken join call says bye and removes the participant
    // itself.
    participant->Terminate();
    return true;
}

bool TChatServer::TryBroadcastSentence(const std::string& roomId, const std::string& userId,
                                       const std::string& sentence)
{
    // Only a current participant of the room may speak; the speech reaches every participant, the
    // speaker included.
    std::lock_guard lock(FCriticalSection);
    TChatRoom* room = FindRoom(roomId);
    if (!room || !room->HasParticipant(userId))
        return false;
    room->Speak(userId, sentence);
    return true;
}

bool TChatServer::TryJoinRoom(const std::string& roomId, const std::string& userId, TRemoteCallback& userCallback)
{
    TChatRoom* room = nullptr;
    std::unique_ptr<TChatRoomParticipant> participant;
    {
        std::lock_guard lock(FCriticalSection);
        room = FindRoom(roomId);
        if (!room)
            return false;
        // The participant lives in this frame; the room holds only a raw pointer to it until leave
        // removes it.
        participant = std::make_unique<TChatRoomParticipant>(userId, userCallback);
        // A duplicate id returns false at once; the new participant is freed on return and nobody
        // hears of it.
        if (!room->TryAddParticipant(userId, participant.get()))
            return false;
        // Raised before the lock goes, so a TerminateRoom that follows waits
        // for this call.
        ++room->FCount;
    }

    // Shared by the normal path and the raising path. Removal and freeing happen under the lock,
    // so no speech can reach a freed participant. The count drops last because TerminateRoom may
    // free the room once it reaches zero.
    const auto leave = [&] {
        {
            std::lock_guard lock(FCriticalSection);
            room->RemoveParticipant(userId);
            participant.reset();
        }
        --room->FCount;  // the last touch: the room may be destroyed from here on
    };
    try {
        room->EnterChatRoom(participant.get());
    } catch (...) {
        leave();
        throw;
    }
    leave();
    return true;
}

}  // namespace chat
