#pragma once

// One server-side connection, whatever carries its frames (a TCP socket or
// the HTTP tunnel): set-up, calls run one after another on a thread of the
// connection's own, and callbacks that reach the client over it.

#include "platform/remote/DSServer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

// What carries a session's frames.
class TDSLink {
public:
    virtual ~TDSLink() = default;
    // Sends one whole frame; raises when the link is closed or broken.
    virtual void Send(const TBytes& frame) = 0;
    // Closes the link; the transport then reports Closed to the session.
    virtual void Close() = 0;
};

class TDSSession final : public std::enable_shared_from_this<TDSSession>, public TDSInvocation {
public:
    TDSSession(TDSServer& server, const TTransportFilterCollection& filters, std::shared_ptr<TDSLink> link);
    ~TDSSession();

    // Sends the filter description and starts the connection's thread.
    void Start(std::function<void(TDSSession&)> onFinished);
    // A frame's payload has arrived (called on the transport's I/O thread).
    void Received(TBytes payload);
    // The link has closed (called once, on the transport's I/O thread).
    void Closed();
    // Waits for the connection's thread; call after Closed.
    void Join();

    const std::string& ClientIdentity() const override { return FClientIdentity; }
    // Whether a call is running or waiting to run.
    bool Busy();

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
    void Serve(const wire::TMessage& message);
    std::unique_ptr<TJSONValue> Dispatch(const wire::TMessage& message);
    void Send(const TJSONObject& message);
    std::unique_ptr<TJSONValue> InvokeCallback(const std::string& callbackId, std::unique_ptr<TJSONValue> argument);
    std::unique_ptr<THook> OnConnectionClosed(std::function<void()> hook) override;

    TDSServer& FServer;
    const TTransportFilterCollection& FFilters;
    std::shared_ptr<TDSLink> FLink;
    std::thread FThread;
    std::function<void(TDSSession&)> FOnFinished;

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<wire::TMessage> FInbox;
    std::map<std::uint64_t, TPending*> FPending;
    std::map<std::uint64_t, std::function<void()>> FCloseHooks;
    std::uint64_t FNextId = 1;
    bool FClosed = false;
    bool FServing = false;

    std::string FClientIdentity;
    std::map<std::string, std::unique_ptr<TDSServerModule>> FSessionInstances;
};

}  // namespace platform
