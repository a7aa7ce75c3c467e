/*
 * Client side of the remote protocol. TRemoteConnection opens an HTTP or TCP channel, reads the
 * server's unfiltered filter description, mirrors those filters and completes a connect/ready
 * handshake; each later request gets a number, and replies are read in a loop that runs any invoke
 * against the call's callbacks until the matching result or error arrives. TRemoteCommand builds
 * typed parameters from Describe in Prepare and sends them through Call in ExecuteUpdate.
 * TSQLConnection turns its name=value Params lines into settings and holds the connection under a
 * lock, and TSqlServerMethod runs either a prepared command or, when GetMetadata is false, a bare
 * call from its own Params.
 */
#include "platform/remote/SQLConnection.h"

#include "platform/remote/ClientChannel.h"
#include "platform/remote/Listener.h"
#include "platform/remote/Protocol.h"

#include <algorithm>
#include <cctype>

namespace platform {

namespace {

bool SameName(std::string_view a, std::string_view b)
{
    // Case-insensitive comparison of whole strings; lengths must match, so http matches HTTP but
    // not https.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) ==
                                                  std::tolower(static_cast<unsigned char>(y)); });
}

// Limits applied to everything this side receives.
const wire::TLimits ClientLimits;

}  // namespace

const std::string& ClientProcessIdentity()
{
    // Made once, on first use, so every connection from this process sends the same identity.
    static const std::string identity = detail::RandomHex128();
    return identity;
}

// --- TRemoteConnection -----------------------------------------------------

TRemoteConnection::TRemoteConnection(const TConnectionSettings& settings)
{
    // Case is ignored, so HTTP and TCP/IP pass; any other name is rejected before a channel opens.
    const bool http = SameName(settings.Protocol, "http");
    if (!http && !SameName(settings.Protocol, "tcp/ip"))
        throw EInvalidOperation("Unknown communication protocol \"" + settings.Protocol + "\"");
    FChannel = http ? OpenHttpChannel(settings.Host, settings.Port, ClientLimits.MaxFrameBytes)
                    : OpenTcpChannel(settings.Host, settings.Port, ClientLimits.MaxFrameBytes);

    // The first frame, unfiltered, describes the server's filters; ours
    // mirror them.
    const TTransportFilterCollection none;
    {
        // Read without filters because the filters are unknown until this description arrives.
        const std::span<const std::uint8_t> payload = FChannel->Receive();
        // The description is a bare object, not a typed message.
        const auto value = ParseJSONValue(
            std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()), ClientLimits.Json);
        const auto* description = JSONCast<TJSONObject>(value.get());
        if (!description)
            throw wire::EProtocolError("The server sent no filter description");
        FFilters = TTransportFilterCollection::FromDescription(*description);
    }

    wire::TOutgoing connect{wire::Connect};
    auto params = std::make_unique<TJSONObject>();
    // Every name=value setting is passed on as a params pair, followed by this process's identity.
    for (const auto& [name, value] : settings.Params)
        params->AddPair(name, value);
    params->AddPair("ClientIdentity", ClientProcessIdentity());
    connect.Pairs.AddPair("params", std::move(params));
    Send(connect);
    // From here frames are decoded with the mirrored filters; the answer must be ready, or an
    // error whose message is raised as ERemoteError.
    const wire::TMessage answer = wire::Decode(FChannel->Receive(), FFilters, ClientLimits);
    if (answer.Type == wire::Error)
        throw ERemoteError(answer.Text("message"));
    if (answer.Type != wire::Ready)
        throw wire::EProtocolError("The server did not complete the connection set-up");
}

TRemoteConnection::~TRemoteConnection() = default;

std::unique_ptr<TRemoteCommand> TRemoteConnection::CreateCommand()
{
    return std::make_unique<TRemoteCommand>(*this);
}

void TRemoteConnection::Send(const wire::TOutgoing& message)
{
    FChannel->Send(wire::EncodeToSend(message, FFilters));
}

void TRemoteConnection::Abort()
{
    FChannel->Abort();
}

std::string TRemoteConnection::NextCallbackId()
{
    // Each call takes the counter's next value: a counter at 3 yields cb3.
    return "cb" + std::to_string(FNextCallback++);
}

std::unique_ptr<TJSONObject> TRemoteConnection::Describe(const std::string& method)
{
    wire::TOutgoing request{wire::Describe, FNextId++};
    request.Pairs.AddPair("method", method);
    // No callbacks are passed, so an invoke arriving during a describe is answered with an error.
    auto result = Exchange(request, {});
    auto* description = dynamic_cast<TJSONObject*>(result.get());
    if (!description)
        throw wire::EProtocolError("The server sent no method description");
    // Released only after the cast succeeded, so a value of the wrong kind is still freed by
    // `result` when the error is thrown.
    result.release();
    return std::unique_ptr<TJSONObject>(description);
}

std::unique_ptr<TJSONValue> TRemoteConnection::Call(
    const std::string& method, std::unique_ptr<TJSONArray> args,
    const std::vector<std::pair<std::string, TRemoteCallback*>>& callbacks)
{
    wire::TOutgoing request{wire::Call, FNextId++};
    request.Pairs.AddPair("method", method).AddPair("args", std::move(args));
    return Exchange(request, callbacks);
}

std::unique_ptr<TJSONValue> TRemoteConnection::Exchange(
    const wire::TOutgoing& request, const std::vector<std::pair<std::string, TRemoteCallback*>>& callbacks)
{
    const std::uint64_t id = request.Id;
    Send(request);
    while (true) {
        // Parsed whole before anything runs, so a callback that calls again
        // on this connection may reuse the buffer.
        const std::span<const std::uint8_t> payload = FChannel->Receive();
        wire::TMessage message = wire::Decode(payload, FFilters, ClientLimits);
        // Any number of invokes may come before the answer; each is answered and the loop keeps
        // waiting.
        if (message.Type == wire::Invoke) {
            // The server calls one of our callbacks: run it here, answer.
            wire::TOutgoing reply{wire::Reply, message.Id};
            try {
                if (!message.Callback)
                    throw wire::EProtocolError("Message \"invoke\" lacks the text \"callback\"");
                const std::string& target = *message.Callback;
                const auto found = std::find_if(callbacks.begin(), callbacks.end(),
                                                [&](const auto& entry) { return entry.first == target; });
                if (found == callbacks.end())
                    throw std::runtime_error("No callback " + target + " on this call");
                std::unique_ptr<TJSONValue> argument = message.Take("arg");
                if (!argument)
                    argument = std::make_unique<TJSONNull>();
                std::unique_ptr<TJSONValue> value = found->second->Execute(std::move(argument));
                reply.Pairs.AddPair("value", value ? std::move(value) : std::make_unique<TJSONNull>());
            } catch (const std::exception& error) {
                reply.Pairs.AddPair("error", error.what());
            }
            Send(reply);
            continue;
        }
        // A message for another id is dropped: if a call with id 4 was abandoned, its late result
        // is skipped while waiting for id 5.
        if (message.Id != id)
            continue;  // an answer to a call given up on earlier
        if (message.Type == wire::Error)
            throw ERemoteError(message.Text("message"));
        if (message.Type != wire::Result)
            throw wire::EProtocolError("Unexpected message \"" + message.Type + "\" from the server");
        std::unique_ptr<TJSONValue> result = message.Take("result");
        // A result message without a result pair yields JSON null.
        return result ? std::move(result) : std::make_unique<TJSONNull>();
    }
}

// --- values and commands ---------------------------------------------------

bool TRemoteValue::GetBoolean() const
{
    // A boolean is returned as it is; text counts as true only when it reads true in any case,
    // such as TRUE; anything else is false.
    if (const bool* value = std::get_if<bool>(&FValue))
        return *value;
    if (const std::string* text = std::get_if<std::string>(&FValue))
        return SameName(*text, "true");
    return false;
}

// Booleans become true or false; any other kind of value gives empty text.
std::string TRemoteValue::GetWideString() const
{
    if (const std::string* text = std::get_if<std::string>(&FValue))
        return *text;
    if (const bool* value = std::get_if<bool>(&FValue))
        return *value ? "true" : "false";
    return {};
}

TRemoteParameter& TRemoteCommand::Parameter(std::size_t ordinal)
{
    if (ordinal >= FParameters.size())
        throw std::out_of_range("Parameter " + std::to_string(ordinal) + " of " + Text + " does not exist");
    return FParameters[ordinal];
}

void TRemoteCommand::Prepare()
{
    if (CommandType != "Remote.ServerMethod")
        throw EInvalidOperation("Unsupported command type \"" + CommandType + "\"");
    const auto description = FConnection.Describe(Text);
    const auto* parameters = dynamic_cast<const TJSONArray*>(description->GetValue("parameters"));
    if (!parameters)
        throw wire::EProtocolError("The server described " + Text + " without parameters");
    std::vector<TRemoteParameter> list;
    for (std::size_t i = 0; i < parameters->Count(); ++i) {
        // Each entry must be an object; dynamic_cast on a reference throws std::bad_cast
        // otherwise.
        const auto& entry = dynamic_cast<const TJSONObject&>(parameters->Get(i));
        const auto text = [&](const char* key) {
            const TJSONValue* value = entry.GetValue(key);
            return value ? value->Value() : std::string();
        };
        const std::string type = text("type");
        // Every candidate is tested against ParamTypeName, and a type name that matches none stays
        // Json.
        TDSParamType kind = TDSParamType::Json;
        for (TDSParamType candidate :
             {TDSParamType::String, TDSParamType::Boolean, TDSParamType::Callback, TDSParamType::Json})
            if (type == ParamTypeName(candidate))
                kind = candidate;
        // A parameter is the result only when its direction is exactly result; a missing name or
        // direction reads as empty text.
        list.emplace_back(text("name"), kind, text("direction") == "result");
    }
    // Replaced only once every entry has parsed, so a failure leaves the previous parameters and
    // prepared state as they were.
    FParameters = std::move(list);
    FPrepared = true;
}

void TRemoteCommand::ExecuteUpdate()
{
    if (!FPrepared)
        throw EInvalidOperation("The command " + Text + " is not prepared");
    auto args = std::make_unique<TJSONArray>();
    std::vector<std::pair<std::string, TRemoteCallback*>> callbacks;
    TRemoteParameter* result = nullptr;
    for (TRemoteParameter& parameter : FParameters) {
        // The result parameter is not sent but receives the answer; if several are marked, the
        // last one wins.
        if (parameter.IsResult()) {
            result = &parameter;
            continue;
        }
        auto& value = parameter.Value().FValue;
        // A callback is sent as an object holding only a fresh id under the callback key, and the
        // id is kept so the callback runs when the server invokes it.
        if (auto* callback = std::get_if<std::unique_ptr<TRemoteCallback>>(&value)) {
            const std::string id = FConnection.NextCallbackId();
            callbacks.emplace_back(id, callback->get());
            auto ref = std::make_unique<TJSONObject>();
            ref->AddPair(std::string(wire::CallbackKey), id);
            args->Add(std::move(ref));
        } else if (const bool* flag = std::get_if<bool>(&value)) {
            args->Add(MakeJSONBool(*flag));
        } else if (const std::string* text = std::get_if<std::string>(&value)) {
            args->Add(std::make_unique<TJSONString>(*text));
        } else {
            args->Add(std::make_unique<TJSONNull>());
        }
    }
    const std::unique_ptr<TJSONValue> answer = FConnection.Call(Text, std::move(args), callbacks);
    // Without a result parameter the answer is discarded.
    if (!result)
        return;
    switch (answer->Kind()) {
    case TJSONKind::True:
    case TJSONKind::False:
        result->Value().SetBoolean(answer->Kind() == TJSONKind::True);
        break;
    case TJSONKind::Null:
        result->Value().SetNull();
        break;
    case TJSONKind::String:
        result->Value().SetWideString(answer->Value());
        break;
    // Any other kind is stored as the text ToString gives it.
    default:
        result->Value().SetWideString(answer->ToString());
    }
}

// --- TSQLConnection --------------------------------------------------------

TSQLConnection::~TSQLConnection()
{
    Close();
}

std::string TSQLConnection::Param(const std::string& name) const
{
    for (const std::string& line : Params) {
        // Lines starting with // are skipped; the name before the first = matches without case, so
        // hostname=srv answers Param("HostName") with srv; the first match wins.
        if (line.starts_with("//"))
            continue;
        const auto equals = line.find('=');
        if (equals != std::string::npos && SameName(std::string_view(line).substr(0, equals), name))
            return line.substr(equals + 1);
    }
    return {};
}

TConnectionSettings TSQLConnection::Settings() const
{
    TConnectionSettings settings;
    if (std::string protocol = Param("CommunicationProtocol"); !protocol.empty())
        settings.Protocol = protocol;
    const bool http = SameName(settings.Protocol, "http");
    // The default port follows the protocol and is set first, so an explicit Port overrides it.
    settings.Port = http ? 8080 : 211;
    if (std::string host = Param("HostName"); !host.empty())
        settings.Host = host;
    if (std::string port = Param("Port"); !port.empty()) {
        try {
            // std::stoi reads leading digits, so 8080x gives 8080; text with no number, or one out
            // of int range, raises.
            settings.Port = std::stoi(port);
        } catch (const std::exception&) {
            throw EInvalidOperation("'" + port + "' is not a valid port number");
        }
    }
    // Every uncommented name=value line is passed on, including those read above, with names in
    // their own case.
    for (const std::string& line : Params) {
        const auto equals = line.find('=');
        if (line.starts_with("//") || equals == std::string::npos)
            continue;
        settings.Params.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return settings;
}

void TSQLConnection::Open()
{
    if (Connected())
        return;
    // Built outside the lock, so a concurrent Abort or Close does not wait for the handshake; only
    // storing it into FRemote is locked.
    auto remote = std::make_unique<TRemoteConnection>(Settings());
    std::lock_guard lock(FLock);
    FRemote = std::move(remote);
}

void TSQLConnection::Close()
{
    // Moved out under the lock and destroyed after the lock is released, so closing the channel
    // does not hold FLock.
    std::unique_ptr<TRemoteConnection> closing;
    {
        std::lock_guard lock(FLock);
        closing = std::move(FRemote);
    }
}

void TSQLConnection::Abort()
{
    // Held so that Close cannot free the connection while it is being aborted.
    std::lock_guard lock(FLock);
    if (FRemote)
        FRemote->Abort();
}

std::unique_ptr<TSQLConnection> TSQLConnection::CloneConnection() const
{
    auto clone = std::make_unique<TSQLConnection>();
    clone->ConnectionName = ConnectionName;
    clone->DriverName = DriverName;
    clone->Params = Params;
    // The clone never prompts, and opens only when this connection is open, using the same Params.
    clone->LoginPrompt = false;
    if (Connected())
        clone->Open();
    return clone;
}

// --- TSqlServerMethod --------------------------------------------------------

void TSqlServerMethod::SetServerMethodName(const std::string& name)
{
    if (name == FServerMethodName)
        return;
    FServerMethodName = name;
    // The command was made for the old name, so it is dropped and rebuilt on the next execute.
    FCommand.reset();
}

void TSqlServerMethod::ExecuteMethod()
{
    if (!SQLConnection)
        throw EInvalidOperation("The server method has no connection");
    if (!SQLConnection->Connected())
        SQLConnection->Open();
    TRemoteConnection* connection = SQLConnection->RemoteConnection();
    // A command is rebuilt when there is none or it was made on another connection object, so a
    // reopened connection gets a fresh command.
    if (!FCommand || FCommandConnection != connection) {
        FCommand = connection->CreateCommand();
        FCommand->Text = FServerMethodName;
        FCommandConnection = connection;
        if (GetMetadata) {
            try {
                FCommand->Prepare();
            } catch (...) {
                // A command that failed to prepare is dropped so that the next execute prepares it
                // again rather than running it unprepared.
                FCommand.reset();
                throw;
            }
        }
    }
    if (GetMetadata) {
        // Params and command parameters pair up by position, up to the shorter of the two counts.
        for (std::size_t i = 0; i < Params.size() && i < FCommand->Parameters().size(); ++i)
            if (Params[i].ParamType == TParamType::ptInput)
                FCommand->Parameter(i).Value().SetWideString(Params[i].AsString);
        FCommand->ExecuteUpdate();
    } else {
        // Without metadata the arguments come from input Params alone: booleans as JSON true or
        // false read from their text, everything else as strings.
        auto args = std::make_unique<TJSONArray>();
        for (const TParam& param : Params) {
            if (param.ParamType != TParamType::ptInput)
                continue;
            if (param.DataType == TFieldType::ftBoolean)
                args->Add(MakeJSONBool(SameName(param.AsString, "true")));
            else
                args->Add(std::make_unique<TJSONString>(param.AsString));
        }
        const std::unique_ptr<TJSONValue> result = connection->Call(FServerMethodName, std::move(args), {});
        // Every result param gets the same answer: text as it is, null as empty text, anything
        // else as the text ToString gives.
        for (TParam& param : Params)
            if (param.ParamType == TParamType::ptResult)
                param.AsString = result->Kind() == TJSONKind::String ? result->Value()
                                 : result->Kind() == TJSONKind::Null ? std::string()
                                                                     : result->ToString();
        return;
    }
    // Results are copied back by position from the command's parameters, which ExecuteUpdate has
    // filled.
    for (std::size_t i = 0; i < Params.size() && i < FCommand->Parameters().size(); ++i)
        if (Params[i].ParamType == TParamType::ptResult)
            Params[i].AsString = FCommand->Parameter(i).Value().GetWideString();
}

}  // namespace platform
