/*
 * Implements the typed client proxy of the chat service. Each of the three methods gets its own
 * remote command through Command, created and prepared on first use, fills its inputs by position,
 * executes it, and reads any result from the parameter after the inputs. The commands live until
 * the proxy is destroyed.
 */
#include "chat/client/ChatClientProxy.h"

namespace chat {

using platform::TRemoteCommand;

TChatServerMethodsClient::TChatServerMethodsClient(platform::TRemoteConnection* ARemoteConnection)
    : TChatServerMethodsClient(ARemoteConnection, true)
{
}

TChatServerMethodsClient::TChatServerMethodsClient(platform::TRemoteConnection* ARemoteConnection,
                                                   bool AInstanceOwner)
    : FRemoteConnection(ARemoteConnection), FInstanceOwner(AInstanceOwner)
{
    // A null connection is refused before any command can be created on it.
    if (!FRemoteConnection)
        throw platform::EInvalidOperation("Connection cannot be nil.  Make sure the connection has been opened.");
}

TChatServerMethodsClient::~TChatServerMethodsClient()
{
    FSendMessageCommand.reset();
    FLoginChatRoomCommand.reset();  // frees the callback it holds
    FLogoutCommand.reset();
}

TRemoteCommand& TChatServerMethodsClient::Command(std::unique_ptr<TRemoteCommand>& field, const char* text)
{
    if (!field) {
        field = FRemoteConnection->CreateCommand();
        field->CommandType = "Remote.ServerMethod";
        field->Text = text;
        try {
            field->Prepare();
        } catch (...) {
            field.reset();
            throw;
        }
    }
    return *field;
}

bool TChatServerMethodsClient::SendMessage(const std::string& ChatRoom, const std::string& UserId,
                                           const std::string& sentence)
{
    TRemoteCommand& command = Command(FSendMessageCommand, "TChatServerMethods.SendMessage");
    command.Parameter(0).Value().SetWideString(ChatRoom);
    command.Parameter(1).Value().SetWideString(UserId);
    command.Parameter(2).Value().SetWideString(sentence);
    command.ExecuteUpdate();
    // Parameters 0 to 2 are the inputs, so the boolean answer is read from parameter 3; Logout
    // reads it from parameter 2.
    return command.Parameter(3).Value().GetBoolean();
}

void TChatServerMethodsClient::LoginChatRoom(const std::string& ChatRoom, const std::string& UserId,
                                             std::unique_ptr<TRemoteCallback> callback)
{
    TRemoteCommand& command = Command(FLoginChatRoomCommand, "TChatServerMethods.LoginChatRoom");
    command.Parameter(0).Value().SetWideString(ChatRoom);
    command.Parameter(1).Value().SetWideString(UserId);
    // The callback moves into the parameter; the command, held by this proxy, keeps it until the
    // proxy is destroyed.
    command.Parameter(2).Value().SetCallbackValue(std::move(callback));
    command.ExecuteUpdate();
}

bool TChatServerMethodsClient::Logout(const std::string& ChatRoom, const std::string& UserId)
{
    TRemoteCommand& command = Command(FLogoutCommand, "TChatServerMethods.Logout");
    command.Parameter(0).Value().SetWideString(ChatRoom);
    command.Parameter(1).Value().SetWideString(UserId);
    command.ExecuteUpdate();
    return command.Parameter(2).Value().GetBoolean();
}

}  // namespace chat
