#pragma once

// The remote chat service: three thin server methods over the room
// registry, published as "TChatServerMethods.<method>".

#include "chat/engine/ChatDataModule.h"
#include "platform/remote/ServerMethods.h"

#include <string>

namespace chat {

class TChatServerMethods : public platform::TDSServerModule {
public:
    // Sends `sentence` into the room as `UserId`; False unless that user is
    // in the room and was logged in by the calling client.
    bool SendMessage(const std::string& ChatRoom, const std::string& UserId, const std::string& sentence);
    // Stays in the room until logged out, the room ends, or the client's
    // connection closes; raises "Cannot join room" when refused.
    void LoginChatRoom(const std::string& ChatRoom, const std::string& UserId, TRemoteCallback& callback);
    // Tells the user to leave; False unless that user is in the room and was
    // logged in by the calling client.
    bool Logout(const std::string& ChatRoom, const std::string& UserId);

    bool Login() const noexcept { return FLogin; }
    const std::string& UserId() const noexcept { return FUserId; }
    const std::string& ChatRoom() const noexcept { return FChatRoom; }

    static const platform::TDSClassInfo& ClassInfo();

private:
    bool FLogin = false;
    std::string FUserId;
    std::string FChatRoom;
};

}  // namespace chat
