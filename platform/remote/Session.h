#pragma once

// One server-side connection, whatever carries its frames (a TCP socket or
// the HTTP tunnel): set-up, calls run one after another on a thread of the
// connection's own, and callbacks that reach the client over it.
//
// Frames are pulled by whichever thread needs the next one: the
// connection's thread while it is idle, and a thread waiting for a callback
// reply while a call runs. So a reply wakes the thread that waits for it
// directly, with no hand-over between threads on the way.

#include "platform/remote/DSServer.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace platform {

// Told when a link it watches closes.
class TDSLinkWatcher {
public:
    virtual void LinkClosed() = 0;
    // Tells a watcher that may be gone already.
    static void Tell(const std::weak_ptr<TDSLinkWatcher>& watcher)
    {
        if (auto alive = watcher.lock())
            alive->LinkClosed();
    }

protected:
    ~TDSLinkWatcher() = default;
};

// What carries a session's frames.
class TDSLink {
public:
    enum class TRead { Frame, Closed, TimedOut };

    virtual ~TDSLink() = default;
    // Sends one whole frame; safe from any thread. Raises when the link is
    // closed or broken.
    virtual void Send(std::span<const std::uint8_t> frame) = 0;
    // Waits for the next whole frame's payload, a view valid until the next
    // Receive; one thread at a time.
    virtual TRead Receive(std::span<const std::uint8_t>& frame, std::optional<std::chrono::milliseconds> timeout) = 0;
    // Safe from any thread: a Receive in progress or to come reports Closed.
    virtual void Close() = 0;
    // Arms a one-shot watch, for when nobody is receiving: the watcher, if
    // it still lives, learns (on a transport thread) that the link closed.
    // The watch may end early when data arrives, since whoever receives it
    // will see a close too. Arming the watch already armed costs nothing.
    virtual void Watch(const std::weak_ptr<TDSLinkWatcher>& watcher) = 0;
};

class TDSSession final : public std::enable_shared_from_this<TDSSession>,
                         public TDSInvocation,
                         public TDSLinkWatcher {
public:
    TDSSession(TDSServer& server, const TTransportFilterCollection& filters, std::shared_ptr<TDSLink> link);
    ~TDSSession();

    // Sends the filter description and starts the connection's thread.
    void Start(std::function<void(TDSSession&)> onFinished);
    // Waits for the connection's thread; call after the link has closed.
    void Join();
    // Whether a call is running.
    bool Busy();

    const std::string& ClientIdentity() const override { return FClientIdentity; }
    void LinkClosed() override { Closed(); }

private:
    struct TPending {
        bool Done = false;
        std::unique_ptr<TJSONValue> Value;
        std::string Error;
    };
    class TForwardingCallback;
    class THookEntry;

    void Main();
    bool SetUp();
    // The next message for the connection's thread: queued, or read now.
    std::optional<wire::TMessage> NextRequest();
    // Reads one frame as the current reader. False when the link closed.
    bool ReadOne(std::optional<std::chrono::milliseconds> timeout, bool& timedOut);
    void Handle(wire::TMessage message);
    void Closed();
    void Serve(const wire::TMessage& message);
    std::unique_ptr<TJSONValue> Dispatch(const wire::TMessage& message);
    void Send(const wire::TOutgoing& message);
    void ArmWatch();
    // `target` names the client's callback: a pair "callback" not owned.
    std::unique_ptr<TJSONValue> InvokeCallback(TJSONPair& target, std::unique_ptr<TJSONValue> argument);
    std::unique_ptr<THook> OnConnectionClosed(std::function<void()> hook) override;

    TDSServer& FServer;
    const TTransportFilterCollection& FFilters;
    std::shared_ptr<TDSLink> FLink;
    std::thread FThread;
    std::function<void(TDSSession&)> FOnFinished;
    std::weak_ptr<TDSLinkWatcher> FSelf;  // what the link's watch holds, made once

    std::mutex FLock;
    std::condition_variable FChanged;
    bool FReading = false;  // a thread is inside FLink->Receive
    bool FServing = false;  // the connection's thread is running a call
    bool FClosed = false;
    std::deque<wire::TMessage> FInbox;  // requests read by a callback's thread
    // Callbacks waiting for their reply: rarely more than one, so a list
    // that keeps its room rather than a node per wait.
    std::vector<std::pair<std::uint64_t, TPending*>> FPending;
    std::map<std::uint64_t, std::function<void()>> FCloseHooks;
    std::uint64_t FNextId = 1;

    std::string FClientIdentity;
    std::map<std::string, std::unique_ptr<TDSServerModule>> FSessionInstances;
};

}  // namespace platform
