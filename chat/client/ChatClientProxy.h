#pragma once

// The typed client proxy of the remote chat service: one command per
// method, created and prepared on its first call.

#include "platform/remote/SQLConnection.h"

#include <memory>
#include <string>

namespace chat {

using platform::TRemoteCallback;

class TChatServerMethodsClient {
public:
    // The connection must be open; raises EInvalidOperation without one.
    explicit TChatServerMethodsClient(platform::TRemoteConnection* ARemoteConnection);
    TChatServerMethodsClient(platform::TRemoteConnection* ARemoteConnection, bool AInstanceOwner);
    ~TChatServerMethodsClient();
    TChatServerMethodsClient(const TChatServerMethodsClient&) = delete;
    TChatServerMethodsClient& operator=(const TChatServerMethodsClient&) = delete;

    bool SendMessage(const std::string& ChatRoom, const std::string& UserId, const std::string& sentence);
    // Blocks for the whole stay; the callback runs on this thread for every
    // message. The proxy owns the callback from here on.
    void LoginChatRoom(const std::string& ChatRoom, const std::string& UserId,
                       std::unique_ptr<TRemoteCallback> callback);
    bool Logout(const std::string& ChatRoom, const std::string& UserId);

private:
    // The prepared command in `field`, created and prepared on first use; a
    // command whose preparation failed is dropped, so the next call starts
    // afresh.
    platform::TRemoteCommand& Command(std::unique_ptr<platform::TRemoteCommand>& field, const char* text);

    platform::TRemoteConnection* FRemoteConnection;
    bool FInstanceOwner;
    std::unique_ptr<platform::TRemoteCommand> FSendMessageCommand;
    std::unique_ptr<platform::TRemoteCommand> FLoginChatRoomCommand;
    std::unique_ptr<platform::TRemoteCommand> FLogoutCommand;
};

}  // namespace chat
