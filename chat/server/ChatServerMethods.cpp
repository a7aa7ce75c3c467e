/*
 * Remote methods for chat clients, guarded by a process-wide record of which client identity
 * logged each user into each room. LoginChatRoom first claims the room and user pair and arms a
 * connection-closed hook. It then calls TryJoinRoom, and when the call ends, a scope guard
 * releases the claim even if joining throws. SendMessage and Logout act only for the identity
 * holding the oldest claim on that pair.
 */
#include "chat/server/ChatServerMethods.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace chat {

namespace {

using platform::TDSInvocation;

std::string CallerIdentity()
{
    const TDSInvocation* invocation = TDSInvocation::Current();
    // With no current invocation the identity is empty, and Owns never accepts an empty identity.
    return invocation ? invocation->ClientIdentity() : std::string();
}

// Which client logged which user into which room. Only that client may
// speak or log out as that user. A key may briefly hold a second claim (a
// refused duplicate login); the oldest claim is the user's real login.
class TLoginOwners {
public:
    std::uint64_t Claim(const std::string& room, const std::string& user, const std::string& identity)
    {
        std::lock_guard lock(FLock);
        // Serials start at 1 and are never reused, so each claim can be released individually.
        const std::uint64_t serial = ++FSerial;
        // Claims for the same key are appended: if client A claims alice with serial 1 and client
        // B then claims with serial 2, A stays first and keeps ownership.
        FClaims[{room, user}].push_back({serial, identity});
        return serial;
    }

    void Release(const std::string& room, const std::string& user, std::uint64_t serial)
    {
        std::lock_guard lock(FLock);
        const auto found = FClaims.find({room, user});
        if (found == FClaims.end())
            return;
        // Only the claim with this serial is removed, so releasing B's refused login leaves A's
        // claim in place.
        std::erase_if(found->second, [&](const TClaim& claim) { return claim.Serial == serial; });
        // The key is erased with its last claim, so front() in Owns and Holds never sees an empty
        // vector.
        if (found->second.empty())
            FClaims.erase(found);
    }

    bool Owns(const std::string& room, const std::string& user, const std::string& identity)
    {
        std::lock_guard lock(FLock);
        const auto found = FClaims.find({room, user});
        return !identity.empty() && found != FClaims.end() && found->second.front().Identity == identity;
    }

    bool Holds(const std::string& room, const std::string& user, std::uint64_t serial)
    {
        std::lock_guard lock(FLock);
        const auto found = FClaims.find({room, user});
        // Matching the serial, not the identity, keeps the drop hook of a refused duplicate login
        // from removing the real user.
        return found != FClaims.end() && found->second.front().Serial == serial;
    }

private:
    struct TClaim {
        std::uint64_t Serial;
        std::string Identity;
    };
    std::mutex FLock;
    std::uint64_t FSerial = 0;
    std::map<std::pair<std::string, std::string>, std::vector<TClaim>> FClaims;
};

TLoginOwners& Owners()
{
    // A function-local static is initialised once, even when first reached from several threads.
    static TLoginOwners owners;
    return owners;
}

}  // namespace

const platform::TDSClassInfo& TChatServerMethods::ClassInfo()
{
    static const platform::TDSClassInfo info =
        platform::TDSClassBuilder<TChatServerMethods>("TChatServerMethods")
            .Method("SendMessage", &TChatServerMethods::SendMessage, {"ChatRoom", "UserId", "sentence"})
            .Method("LoginChatRoom", &TChatServerMethods::LoginChatRoom, {"ChatRoom", "UserId", "callback"})
            .Method("Logout", &TChatServerMethods::Logout, {"ChatRoom", "UserId"})
            .Build();
    return info;
}

bool TChatServerMethods::SendMessage(const std::string& ChatRoom, const std::string& UserId,
                                     const std::string& sentence)
{
    // A caller that does not own the login gets false, and the server is not called.
    if (!Owners().Owns(ChatRoom, UserId, CallerIdentity()))
        return false;
    return ChatServer->TryBroadcastSentence(ChatRoom, UserId, sentence);
}

void TChatServerMethods::LoginChatRoom(const std::string& ChatRoom, const std::string& UserId,
                                       TRemoteCallback& callback)
{
    FLogin = true;
    FUserId = UserId;
    FChatRoom = ChatRoom;

    TLoginOwners& owners = Owners();
    const std::uint64_t serial = owners.Claim(ChatRoom, UserId, CallerIdentity());
    struct TRelease {
        TLoginOwners& Owners;
        // These reference the call's parameters, which outlive release because it is a local of
        // this call.
        const std::string &Room, &User;
        std::uint64_t Serial;
        // Locals are destroyed in reverse order, so onDrop goes before the claim is released.
        ~TRelease() { Owners.Release(Room, User, Serial); }
    } release{owners, ChatRoom, UserId, serial};

    // A client whose connection drops leaves the room as if it had logged
    // out, so that its user id is free again.
    std::unique_ptr<TDSInvocation::THook> onDrop;
    if (TDSInvocation* invocation = TDSInvocation::Current())
        onDrop = invocation->OnConnectionClosed([room = ChatRoom, user = UserId, serial] {
            if (Owners().Holds(room, user, serial) && ChatServer)
                ChatServer->TerminateParticipant(room, user);
        });

    // On failure the throw still runs both guards: the hook is dropped and the claim released.
    if (!ChatServer->TryJoinRoom(ChatRoom, UserId, callback))
        throw std::runtime_error("Cannot join room");
}

bool TChatServerMethods::Logout(const std::string& ChatRoom, const std::string& UserId)
{
    if (!Owners().Owns(ChatRoom, UserId, CallerIdentity()))
        return false;
    // Only the owning client may end the participant; any other caller gets false.
    return ChatServer->TerminateParticipant(ChatRoom, UserId);
}

}  // namespace chat
