#pragma once

// The chat room engine: participants, rooms and the one registry that
// serialises all work on them behind a single re-entrant lock.

#include "platform/json/Json.h"
#include "platform/json/RemoteCallback.h"
#include "platform/runtime/CriticalSection.h"
#include "platform/runtime/Event.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace chat {

using platform::TRemoteCallback;

enum class TParticipantStatus { psCreated, psInRoom, psTerminated, psClosing };

// One user inside one room. Every member but the constructor runs with the
// registry lock held (the three pairs are shared by every delivery).
class TChatRoomParticipant {
public:
    // The callback is not owned: whoever started the join call keeps it alive
    // until that call returns.
    TChatRoomParticipant(std::string id, TRemoteCallback& callback);
    ~TChatRoomParticipant();
    TChatRoomParticipant(const TChatRoomParticipant&) = delete;
    TChatRoomParticipant& operator=(const TChatRoomParticipant&) = delete;

    // Delivers one chat message object {timestamp, sender, content} and
    // reads the delivery reply. False on a failed delivery, which Error and
    // ErrorMessage then describe; never raises.
    bool Message(const std::string& timestamp, const std::string& sender, const std::string& content);
    // Asks the participant to leave: releases the join call waiting on it.
    void Terminate();
    void ResetError();

    const std::string& Id() const noexcept { return FId; }
    std::int32_t Error() const noexcept { return FError; }
    const std::string& ErrorMessage() const noexcept { return FErrorMessage; }
    TParticipantStatus Status() const noexcept { return FStatus; }
    platform::TEvent& TerminateEvent() noexcept { return FTerminate; }

private:
    friend class TChatRoom;  // admits it (status psInRoom)

    static void SetPairValue(platform::TJSONPair& pair, const std::string& value);
    // Reads a delivery reply by position; raises on any reply it cannot read.
    bool ReadReply(const platform::TJSONValue* reply);

    const std::string FId;
    TRemoteCallback* FMessage;
    std::int32_t FError = 0;
    std::string FErrorMessage;
    TParticipantStatus FStatus = TParticipantStatus::psCreated;
    platform::TEvent FTerminate;
    // Created once, never owned by the objects they are lent to.
    platform::TJSONPair FSender{"sender"};
    platform::TJSONPair FTimestamp{"timestamp"};
    platform::TJSONPair FContent{"content"};
};

enum class TChatRoomStatus { crsEmpty, crsActive, crsTerminated };

// One named room. The registry calls every operation with its lock held,
// except EnterChatRoom, which blocks for a whole stay and takes the lock only
// around its own speeches. Every operation is virtual so that a room with
// other behaviour (the server window's admin room) can stand in for it.
class TChatRoom {
public:
    TChatRoom();
    virtual ~TChatRoom();
    TChatRoom(const TChatRoom&) = delete;
    TChatRoom& operator=(const TChatRoom&) = delete;

    virtual bool TryAddParticipant(const std::string& id, TChatRoomParticipant* participant);
    virtual void EnterChatRoom(TChatRoomParticipant* participant);
    virtual void Speak(const std::string& Id, const std::string& sentence);
    virtual void Terminate();
    virtual bool HasParticipant(const std::string& Id);
    virtual TChatRoomParticipant* GetParticipant(const std::string& Id);
    virtual void RemoveParticipant(const std::string& Id);

    TChatRoomStatus Status() const noexcept { return FStatus.load(); }

private:
    friend class TChatServer;  // drives the join count

    std::unordered_map<std::string, TChatRoomParticipant*> FParticipants;  // not owned
    platform::TEvent FTerminate;
    std::atomic<TChatRoomStatus> FStatus{TChatRoomStatus::crsEmpty};
    std::atomic<std::int32_t> FCount{0};
};

// The room registry: maps room ids to rooms and owns the registry lock.
// There is one per process, reachable as the global ChatServer while it
// lives.
class TChatServer {
public:
    TChatServer();
    // Terminates the rooms still registered and waits for their join calls,
    // so that no connection thread is left touching a freed room.
    ~TChatServer();
    TChatServer(const TChatServer&) = delete;
    TChatServer& operator=(const TChatServer&) = delete;

    // Creates and registers a plain room.
    bool CreateRoom(const std::string& roomId);
    // Registers a room that the caller keeps owning; TerminateRoom and the
    // registry's end never destroy it.
    bool CreateRoom(const std::string& roomId, TChatRoom& room);
    // Registers a room that the registry takes over and destroys when the
    // room is terminated (refused rooms are destroyed at once).
    bool CreateRoom(const std::string& roomId, std::unique_ptr<TChatRoom> room);

    bool TerminateRoom(const std::string& roomId);
    bool RemoveRoom(const std::string& roomId);
    bool TerminateParticipant(const std::string& roomId, const std::string& Id);
    // Blocks for the whole stay; True once the user has left the room.
    bool TryJoinRoom(const std::string& roomId, const std::string& userId, TRemoteCallback& userCallback);
    bool TryBroadcastSentence(const std::string& roomId, const std::string& userId, const std::string& sentence);

private:
    friend class TChatRoom;  // takes the lock around its own speeches

    struct TRoomEntry {
        TChatRoom* Room;
        std::unique_ptr<TChatRoom> Owned;  // empty when the caller owns the room
    };

    TChatRoom* FindRoom(const std::string& roomId);

    std::unordered_map<std::string, TRoomEntry> FRooms;
    platform::TCriticalSection FCriticalSection;
};

// The process's registry while one exists, else null.
extern TChatServer* ChatServer;

// Milliseconds between two looks at a terminated room's join count.
inline constexpr int TerminatePollMs = 100;

}  // namespace chat
