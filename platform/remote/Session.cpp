/*
 * Runs one server-side connection. Start sends the filter description unfiltered and starts Main
 * on a thread of its own; Main sets up the connection, then serves requests one at a time, whether
 * queued or read just then. Only one thread reads at a time: it sets FReading under FLock before
 * calling ReadOne, and Handle sends replies to waiting callbacks through FPending and queues every
 * other message in FInbox. A running method calls the client through a forwarding callback and
 * blocks in InvokeCallback, reading frames itself when no other thread is. Closed acts only once,
 * and the watch armed while a call runs notices a client that leaves while nobody reads.
 */
#include "platform/remote/Session.h"

#include <algorithm>

namespace platform {

using Clock = std::chrono::steady_clock;

// The server-side stand-in for a client's callback: Execute sends the
// argument over this call's connection and waits for the client's reply.
class TDSSession::TForwardingCallback : public TRemoteCallback {
public:
    TForwardingCallback(TDSSession& session, std::string id)
        : FSession(session), FTarget("callback", std::make_unique<TJSONString>(std::move(id)))
    {
        // Marked not owned so that each outgoing Invoke can carry this pair without taking it
        // over.
        FTarget.SetOwned(false);
    }
    // Runs on the thread of the method that calls back, and raises EDSServerError when the client
    // fails the callback, the connection closes, or the reply does not come in time.
    std::unique_ptr<TJSONValue> Execute(std::unique_ptr<TJSONValue> argument) override
    {
        return FSession.InvokeCallback(FTarget, std::move(argument));
    }

private:
    TDSSession& FSession;
    // Which client callback to run: made once, lent to every invocation.
    TJSONPair FTarget;
};

class TDSSession::THookEntry : public TDSInvocation::THook {
public:
    THookEntry(TDSSession& session, std::uint64_t id) : FSession(session), FId(id) {}
    // Removing by id cancels a hook not yet run. Ids come from FNextId, which starts at 1, so an
    // entry with id 0 erases nothing, and after Closed has swapped the hooks out, nothing is left
    // to erase.
    ~THookEntry() override
    {
        std::lock_guard lock(FSession.FLock);
        FSession.FCloseHooks.erase(FId);
    }

private:
    TDSSession& FSession;
    std::uint64_t FId;
};

TDSSession::TDSSession(TDSServer& server, const TTransportFilterCollection& filters, std::shared_ptr<TDSLink> link)
    : FServer(server), FFilters(filters), FLink(std::move(link))
{
}

TDSSession::~TDSSession()
{
    // Join skips the join when this destructor runs on the session's own thread, because a thread
    // cannot join itself.
    Join();
}

void TDSSession::Start(std::function<void(TDSSession&)> onFinished)
{
    FOnFinished = std::move(onFinished);
    // shared_from_this below needs a session already owned by a shared_ptr, so Start must only be
    // called on one.
    FSelf = weak_from_this();
    // The description travels unfiltered: the client needs it to build the
    // filters that everything after it passes through.
    const TTransportFilterCollection none;
    FLink->Send(wire::Encode(*FFilters.Description(), none));
    // The thread holds a shared_ptr, so the session lives at least until Main returns.
    FThread = std::thread([self = shared_from_this()] { self->Main(); });
}

void TDSSession::Join()
{
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

bool TDSSession::Busy()
{
    std::lock_guard lock(FLock);
    return FServing;
}

void TDSSession::Send(const wire::TOutgoing& message)
{
    FLink->Send(wire::EncodeToSend(message, FFilters));
}

void TDSSession::Closed()
{
    // Hooks are taken out under the lock and posted after it is released, so none runs while FLock
    // is held or on the thread that noticed the close.
    std::map<std::uint64_t, std::function<void()>> hooks;
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            return;
        FClosed = true;
        hooks.swap(FCloseHooks);
    }
    // Wakes NextRequest and InvokeCallback waiters so they see FClosed, and closing the link makes
    // a Receive in progress report Closed.
    FChanged.notify_all();
    FLink->Close();
    for (auto& entry : hooks)
        FServer.Post(std::move(entry.second));
}

std::unique_ptr<TDSInvocation::THook> TDSSession::OnConnectionClosed(std::function<void()> hook)
{
    std::lock_guard lock(FLock);
    // When already closed, the hook is posted at once, and the entry returned with id 0 cannot
    // cancel it.
    if (FClosed) {
        FServer.Post(std::move(hook));
        return std::make_unique<THookEntry>(*this, 0);
    }
    const std::uint64_t id = FNextId++;
    FCloseHooks.emplace(id, std::move(hook));
    return std::make_unique<THookEntry>(*this, id);
}

void TDSSession::ArmWatch()
{
    FLink->Watch(FSelf);
}

// The caller must already have set FReading. A time-out returns true with timedOut set, and only a
// closed link or a frame that fails to decode returns false.
bool TDSSession::ReadOne(std::optional<std::chrono::milliseconds> timeout, bool& timedOut)
{
    std::span<const std::uint8_t> payload;
    const TDSLink::TRead read = FLink->Receive(payload, timeout);
    timedOut = read == TDSLink::TRead::TimedOut;
    if (read == TDSLink::TRead::Closed) {
        Closed();
        return false;
    }
    if (read == TDSLink::TRead::Frame) {
        try {
            // The payload is only valid until the next Receive, so it is decoded here before
            // anything else reads.
            Handle(wire::Decode(payload, FFilters, FServer.Limits));
        } catch (const std::exception&) {
            // Malformed input ends this connection and nothing else.
            Closed();
            return false;
        }
    }
    return true;
}

void TDSSession::Handle(wire::TMessage message)
{
    std::lock_guard lock(FLock);
    if (message.Type == wire::Reply) {
        const auto found = std::find_if(FPending.begin(), FPending.end(),
                                        [&](const auto& entry) { return entry.first == message.Id; });
        // An unknown id means the waiter's TForget has already removed its entry.
        if (found == FPending.end())
            return;  // too late: the callback has already given up
        TPending& pending = *found->second;
        if (const auto* error = JSONCast<TJSONString>(message.Get("error")))
            pending.Error = error->Text().empty() ? "The client's callback failed" : error->Text();
        else
            pending.Value = message.Take("value");
        pending.Done = true;
    } else {
        FInbox.push_back(std::move(message));
    }
    FChanged.notify_all();
}

std::optional<wire::TMessage> TDSSession::NextRequest()
{
    std::unique_lock lock(FLock);
    while (true) {
        // Queued requests come before the closed check, so requests that a callback's thread read
        // are still served after the link closes.
        if (!FInbox.empty()) {
            wire::TMessage message = std::move(FInbox.front());
            FInbox.pop_front();
            return message;
        }
        if (FClosed)
            return std::nullopt;
        if (FReading) {
            FChanged.wait(lock);
            continue;
        }
        FReading = true;
        lock.unlock();
        bool timedOut = false;
        // The result is ignored because a close sets FClosed, which the next pass of the loop
        // sees.
        ReadOne(std::nullopt, timedOut);
        lock.lock();
        FReading = false;
        FChanged.notify_all();
    }
}

void TDSSession::Main()
{
    try {
        if (SetUp()) {
            while (auto message = NextRequest()) {
                {
                    std::lock_guard lock(FLock);
                    // Busy reports this flag, and InvokeCallback reads it to decide whether to arm
                    // the watch again after it stops reading.
                    FServing = true;
                }
                // Nobody reads while the call runs unless it calls back, so
                // a watch stands in to notice the client leaving.
                ArmWatch();
                Serve(*message);
                std::lock_guard lock(FLock);
                FServing = false;
            }
        }
    } catch (const std::exception&) {
        // A send failed: the link is broken.
    }
    Closed();
    // Kept instances are freed on this thread, before onFinished is told.
    FSessionInstances.clear();
    if (FOnFinished)
        FOnFinished(*this);
}

bool TDSSession::SetUp()
{
    {
        std::lock_guard lock(FLock);
        // Marks this thread as the reader, as every other read does. The read below is limited by
        // SetupTimeout.
        FReading = true;
    }
    bool timedOut = false;
    const bool open = ReadOne(FServer.SetupTimeout, timedOut);
    std::optional<wire::TMessage> connect;
    {
        std::lock_guard lock(FLock);
        FReading = false;
        if (!FInbox.empty()) {
            connect = std::move(FInbox.front());
            FInbox.pop_front();
        }
    }
    // A time-out, or a first frame that was a Reply (Handle does not queue those), leaves connect
    // empty.
    if (!open || !connect)
        return false;  // closed, malformed or too slow
    try {
        if (connect->Type != wire::Connect)
            throw EDSServerError("The connection was not set up");
        TDSConnectParams params;
        if (const auto* given = dynamic_cast<const TJSONObject*>(connect->Get("params")))
            for (std::size_t i = 0; i < given->Count(); ++i)
                if (const TJSONValue* value = given->Get(i).JsonValue())
                    params[given->Get(i).Key()] = value->Value();
        if (auto identity = params.find("ClientIdentity"); identity != params.end())
            FClientIdentity = identity->second;
        // OnConnect refuses the client by raising: its message goes back as an Error and the
        // session ends.
        if (FServer.OnConnect)
            FServer.OnConnect(params);
    } catch (const std::exception& error) {
        wire::TOutgoing refusal{wire::Error};
        refusal.Pairs.AddPair("message", error.what());
        Send(refusal);
        return false;
    }
    Send(wire::TOutgoing{wire::Ready});
    return true;
}

void TDSSession::Serve(const wire::TMessage& message)
{
    std::optional<wire::TOutgoing> answer;
    // Every request gets exactly one answer carrying its id: Result, or Error with the exception's
    // text, including errors raised by the method itself. A failed Send escapes to Main.
    try {
        std::unique_ptr<TJSONValue> result;
        if (message.Type == wire::Call)
            result = Dispatch(message);
        else if (message.Type == wire::Describe)
            result = FServer.DescribeMethod(message.Text("method"));
        else
            throw wire::EProtocolError("Unexpected message \"" + message.Type + "\"");
        answer.emplace(wire::Result, message.Id);
        answer->Pairs.AddPair("result", std::move(result));
    } catch (const std::exception& error) {
        answer.emplace(wire::Error, message.Id);
        answer->Pairs.AddPair("message", error.what());
    }
    Send(*answer);
}

std::unique_ptr<TJSONValue> TDSSession::Dispatch(const wire::TMessage& message)
{
    const std::string& name = message.Text("method");
    const TDSServer::TTarget target = FServer.Resolve(name);
    if (!target.Method)
        throw EDSServerError("Server method " + name + " not found");
    const auto* given = dynamic_cast<const TJSONArray*>(message.Get("args"));
    // A missing "args" array counts as zero arguments.
    const std::size_t count = given ? given->Count() : 0;
    const auto& inputs = target.Method->Inputs;
    if (count != inputs.size())
        throw EDSServerError(name + " takes " + std::to_string(inputs.size()) + " parameters, not " +
                             std::to_string(count));

    std::vector<TDSArgument> args;
    // These forwarding callbacks are destroyed when Dispatch returns, so a method must not keep
    // its TRemoteCallback& past its own return.
    std::vector<std::unique_ptr<TForwardingCallback>> callbacks;  // the platform's, valid for the call
    for (std::size_t i = 0; i < count; ++i) {
        const TJSONValue& value = given->Get(i);
        const auto mismatch = [&] {
            return EDSServerError("Parameter " + inputs[i].Name + " of " + name + " must be a " +
                                  ParamTypeName(inputs[i].Type));
        };
        switch (inputs[i].Type) {
        case TDSParamType::String:
            if (value.Kind() != TJSONKind::String)
                throw mismatch();
            // For example, with inputs (Name: String, Done: Callback), the arguments ["a",
            // {callback key: "7"}] give the string "a" and a forwarding callback for id "7".
            args.emplace_back(value.Value());
            break;
        case TDSParamType::Boolean:
            if (value.Kind() != TJSONKind::True && value.Kind() != TJSONKind::False)
                throw mismatch();
            args.emplace_back(value.Kind() == TJSONKind::True);
            break;
        case TDSParamType::Callback: {
            const auto* ref = dynamic_cast<const TJSONObject*>(&value);
            const auto* id = ref ? dynamic_cast<const TJSONString*>(ref->GetValue(wire::CallbackKey)) : nullptr;
            if (!id)
                throw mismatch();
            callbacks.push_back(std::make_unique<TForwardingCallback>(*this, id->Text()));
            args.emplace_back(static_cast<TRemoteCallback*>(callbacks.back().get()));
            break;
        }
        case TDSParamType::Json:
            // An input declared as Json never matches any argument.
            throw mismatch();
        }
    }

    std::unique_ptr<TDSServerModule> perCall;
    TDSServerModule* instance = nullptr;
    // A method with no class, or a per-invocation class, gets a fresh instance on every call.
    // Otherwise one instance per class name lives for the whole session.
    if (!target.Class || target.Class->PerInvocation()) {
        perCall = FServer.CreateInstance(target);
        instance = perCall.get();
    } else {
        auto& kept = FSessionInstances[target.Info->Name];
        if (!kept)
            kept = FServer.CreateInstance(target);
        instance = kept.get();
    }
    return Run(*target.Method, *instance, args);
}

std::unique_ptr<TJSONValue> TDSSession::InvokeCallback(TJSONPair& target, std::unique_ptr<TJSONValue> argument)
{
    TPending pending;
    std::uint64_t id = 0;
    {
        std::lock_guard lock(FLock);
        if (FClosed)
            throw EDSServerError("The connection to the client is closed");
        id = FNextId++;
        // The entry points at this stack frame's TPending, so TForget must remove it on every way
        // out, including a failed Send.
        FPending.emplace_back(id, &pending);
    }
    struct TForget {
        TDSSession& Session;
        std::uint64_t Id;
        bool Forgotten = false;
        // With the session's lock held.
        void Now()
        {
            std::erase_if(Session.FPending, [this](const auto& entry) { return entry.first == Id; });
            Forgotten = true;
        }
        ~TForget()
        {
            if (Forgotten)
                return;
            std::lock_guard lock(Session.FLock);
            Now();
        }
    } forget{*this, id};

    {
        wire::TOutgoing invoke{wire::Invoke, id};
        invoke.Pairs.AddPair(target).AddPair("arg", std::move(argument));
        Send(invoke);
    }  // the argument is freed once sent

    // Read the reply ourselves unless another thread is reading already.
    const auto deadline = Clock::now() + FServer.CallbackTimeout;
    bool timedOut = false;
    std::unique_lock lock(FLock);
    // Waits while another thread reads, otherwise reads with the time left. For example, with
    // CallbackTimeout 5000 ms, the first read gets 5000; if a request arrives after 1200 ms it is
    // queued, and the next read gets about 3800.
    for (bool first = true; !pending.Done && !FClosed && !timedOut; first = false) {
        if (FReading) {
            timedOut = FChanged.wait_until(lock, deadline) == std::cv_status::timeout;
            continue;
        }
        // A first read gets the whole time-out without asking the clock.
        const auto left = first ? FServer.CallbackTimeout
                                : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        FReading = true;
        lock.unlock();
        ReadOne(left, timedOut);
        lock.lock();
        FReading = false;
        FChanged.notify_all();
    }
    // Read under the lock. While the call goes on, nobody will read until it calls back again, so
    // the watch has to be armed again.
    const bool rearm = FServing && !FClosed;
    const bool closed = FClosed;
    // After this, TForget's destructor does nothing.
    forget.Now();
    lock.unlock();
    if (rearm)
        ArmWatch();

    if (pending.Done) {
        if (!pending.Error.empty())
            throw EDSServerError(pending.Error);
        return pending.Value ? std::move(pending.Value) : std::make_unique<TJSONNull>();
    }
    if (closed)
        throw EDSServerError("The connection to the client is closed");
    // A client that does not answer is treated as gone: otherwise every later
    // delivery would stall on it again.
    Closed();
    throw EDSServerError("The client did not answer a callback within " +
                         std::to_string(FServer.CallbackTimeout.count()) + " ms");
}

}  // namespace platform
