#pragma once

// The client side of the remote-method platform: a connection configured by
// "Name=Value" parameters, commands that call server methods by name, their
// parameters, and callbacks the server calls back while a command waits.

#include "platform/json/Json.h"
#include "platform/json/RemoteCallback.h"
#include "platform/remote/ServerMethods.h"
#include "platform/remote/TransportFilter.h"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace platform {

namespace wire {
struct TOutgoing;
}

// A server method's error, with the server's message unchanged.
class ERemoteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EInvalidOperation : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The random identity that every connection of this process presents to
// servers; never logged or shown.
const std::string& ClientProcessIdentity();

class TClientChannel;
class TRemoteCommand;

struct TConnectionSettings {
    std::string Protocol = "tcp/ip";  // or "http"
    std::string Host = "localhost";
    int Port = 211;
    std::vector<std::pair<std::string, std::string>> Params;  // sent at set-up
};

// An open connection to a server; created by TSQLConnection::Open.
class TRemoteConnection {
public:
    explicit TRemoteConnection(const TConnectionSettings& settings);
    ~TRemoteConnection();
    TRemoteConnection(const TRemoteConnection&) = delete;
    TRemoteConnection& operator=(const TRemoteConnection&) = delete;

    // A new command on this connection; the caller owns it.
    std::unique_ptr<TRemoteCommand> CreateCommand();

    // Calls a method and waits for its result, answering the server's calls
    // of `callbacks` on this thread meanwhile.
    std::unique_ptr<TJSONValue> Call(const std::string& method, std::unique_ptr<TJSONArray> args,
                                     const std::vector<std::pair<std::string, TRemoteCallback*>>& callbacks);
    std::unique_ptr<TJSONObject> Describe(const std::string& method);
    // A fresh callback id for this connection.
    std::string NextCallbackId();
    // Safe from any thread: makes a call blocked on this connection fail.
    void Abort();

private:
    std::unique_ptr<TJSONValue> Exchange(const wire::TOutgoing& request,
                                         const std::vector<std::pair<std::string, TRemoteCallback*>>& callbacks);
    void Send(const wire::TOutgoing& message);

    std::unique_ptr<TClientChannel> FChannel;
    TTransportFilterCollection FFilters;
    std::uint64_t FNextId = 1;
    std::uint64_t FNextCallback = 1;
};

class TRemoteValue {
public:
    bool GetBoolean() const;
    std::string GetWideString() const;

protected:
    friend class TRemoteCommand;
    std::variant<std::monostate, std::string, bool, std::unique_ptr<TRemoteCallback>> FValue;
};

class TRemoteWritableValue : public TRemoteValue {
public:
    void SetWideString(std::string value) { FValue = std::move(value); }
    void SetBoolean(bool value) { FValue = value; }
    // Takes the callback over; a callback given before is freed.
    void SetCallbackValue(std::unique_ptr<TRemoteCallback> callback) { FValue = std::move(callback); }
    void SetNull() { FValue = std::monostate{}; }
};

class TRemoteParameter {
public:
    TRemoteParameter(std::string name, TDSParamType type, bool isResult)
        : FName(std::move(name)), FType(type), FIsResult(isResult)
    {
    }
    const std::string& Name() const noexcept { return FName; }
    TDSParamType DataType() const noexcept { return FType; }
    bool IsResult() const noexcept { return FIsResult; }
    TRemoteWritableValue& Value() noexcept { return FValue; }
    const TRemoteWritableValue& Value() const noexcept { return FValue; }

private:
    std::string FName;
    TDSParamType FType;
    bool FIsResult;
    TRemoteWritableValue FValue;
};

// Calls one server method, by the qualified name in Text.
class TRemoteCommand {
public:
    explicit TRemoteCommand(TRemoteConnection& connection) : FConnection(connection) {}

    std::string CommandType = "Remote.ServerMethod";
    std::string Text;

    // Asks the server for the method's parameters: one per input, then the
    // result, if any.
    void Prepare();
    bool Prepared() const noexcept { return FPrepared; }
    std::vector<TRemoteParameter>& Parameters() noexcept { return FParameters; }
    TRemoteParameter& Parameter(std::size_t ordinal);
    // Runs the method; returns when the server's call has returned, with
    // the result parameter filled. Raises ERemoteError with the server's
    // message when the method failed.
    void ExecuteUpdate();

private:
    TRemoteConnection& FConnection;
    std::vector<TRemoteParameter> FParameters;
    bool FPrepared = false;
};

// A configured connection that opens and closes its remote connection.
class TSQLConnection {
public:
    TSQLConnection() = default;
    ~TSQLConnection();
    TSQLConnection(const TSQLConnection&) = delete;
    TSQLConnection& operator=(const TSQLConnection&) = delete;

    std::string ConnectionName;
    std::string DriverName = "Remote";
    // "Name=Value" lines; names are compared ignoring case, and a line that
    // starts with "//" is ignored.
    std::vector<std::string> Params;
    bool LoginPrompt = false;

    // The value of a parameter, or empty text.
    std::string Param(const std::string& name) const;
    // The settings the parameters give: "CommunicationProtocol" tcp/ip on
    // port 211 (the default) or http on 8080, "HostName" the local machine.
    TConnectionSettings Settings() const;

    void Open();
    // Frees the remote connection: proxies made on it must not be used.
    void Close();
    bool Connected() const noexcept { return FRemote != nullptr; }
    // The open connection's remote connection, else null.
    TRemoteConnection* RemoteConnection() const noexcept { return FRemote.get(); }
    // A separate connection with the same names and parameters, open when
    // this one is open.
    std::unique_ptr<TSQLConnection> CloneConnection() const;
    // Safe from any thread: makes a call blocked on this connection fail.
    void Abort();

private:
    mutable std::mutex FLock;  // Abort may come from another thread
    std::unique_ptr<TRemoteConnection> FRemote;
};

enum class TFieldType { ftWideString, ftBoolean };
enum class TParamType { ptInput, ptResult };

// A parameter of a server method as the caller declares it.
struct TParam {
    std::string Name;
    TFieldType DataType = TFieldType::ftWideString;
    TParamType ParamType = TParamType::ptInput;
    int Precision = 0;
    int Size = 0;
    std::string AsString;
};

// Calls one server method with parameters declared by the caller (no
// metadata fetched when GetMetadata is False).
class TSqlServerMethod {
public:
    TSQLConnection* SQLConnection = nullptr;
    bool GetMetadata = false;
    std::vector<TParam> Params;

    const std::string& ServerMethodName() const noexcept { return FServerMethodName; }
    // Setting the name it already has changes nothing.
    void SetServerMethodName(const std::string& name);
    // Opens the connection if it is closed, runs the method, and fills the
    // result parameter. Inputs travel in their declared order.
    void ExecuteMethod();

private:
    std::string FServerMethodName;
    std::unique_ptr<TRemoteCommand> FCommand;
    TRemoteConnection* FCommandConnection = nullptr;
};

}  // namespace platform
