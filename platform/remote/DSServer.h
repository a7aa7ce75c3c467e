#pragma once

// The remote-method server: published classes, their life cycles, and the
// transports that carry calls to them.

#include "platform/remote/Protocol.h"
#include "platform/remote/ServerMethods.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

class TDSServer;
class TDSServerClass;

class EDSServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a client sends when its connection is set up ("Name=Value" lines of
// its connection parameters, reduced to the pairs).
using TDSConnectParams = std::map<std::string, std::string>;

// A listener that feeds connections to a server.
class TDSServerTransport {
public:
    explicit TDSServerTransport(TDSServer& server);
    virtual ~TDSServerTransport();
    virtual void Start() = 0;
    virtual void Stop() = 0;
    TDSServer& Server() const noexcept { return FServer; }

private:
    TDSServer& FServer;
};

class TDSServerClass {
public:
    explicit TDSServerClass(TDSServer& server);
    ~TDSServerClass();

    // "Invocation": a fresh instance per call. "Session": one instance per
    // connection, created on its first call, freed when the connection ends.
    std::string LifeCycle = "Session";
    std::function<void(TDSServerClass& sender, const TDSClassInfo*& persistentClass)> OnGetClass;

    // The published class, asked of OnGetClass once.
    const TDSClassInfo& ClassInfo();
    bool PerInvocation() const { return LifeCycle == "Invocation"; }

private:
    TDSServer& FServer;
    const TDSClassInfo* FInfo = nullptr;
};

class TDSServer {
public:
    TDSServer();
    ~TDSServer();
    TDSServer(const TDSServer&) = delete;
    TDSServer& operator=(const TDSServer&) = delete;

    bool AutoStart = true;
    bool HideDSAdmin = false;
    // How long a callback waits for its client's reply before it fails.
    std::chrono::milliseconds CallbackTimeout{30000};
    // How long a new connection may take to send its parameters.
    std::chrono::milliseconds SetupTimeout{10000};
    wire::TLimits Limits;
    // Checks a connection's parameters at set-up; raising refuses the
    // connection with the error's message.
    std::function<void(const TDSConnectParams&)> OnConnect;

    // Starts every transport; raises when one cannot start (the others are
    // stopped again).
    void Start();
    // Stops every transport; connections close, so their calls see the close.
    void Stop();
    bool Started() const noexcept { return FStarted; }
    // Starts the server if AutoStart is set: call once the components exist.
    void Loaded();

    // --- for transports and sessions --------------------------------------
    void AddTransport(TDSServerTransport& transport);
    void RemoveTransport(TDSServerTransport& transport);
    void AddClass(TDSServerClass& serverClass);
    void RemoveClass(TDSServerClass& serverClass);

    struct TTarget {
        TDSServerClass* Class = nullptr;  // null for the built-in DSAdmin
        const TDSClassInfo* Info = nullptr;
        const TDSMethodInfo* Method = nullptr;
    };
    // Resolves "Class.Method"; raises EDSServerError when there is none.
    TTarget Resolve(const std::string& qualifiedName);
    // A new instance of the target's class.
    std::unique_ptr<TDSServerModule> CreateInstance(const TTarget& target);
    // The method's parameters, the result after the inputs, as JSON.
    std::unique_ptr<TJSONObject> DescribeMethod(const std::string& qualifiedName);
    std::vector<std::string> ClassNames();
    // Runs `work` on the server's worker thread, in order of arrival.
    void Post(std::function<void()> work);

private:
    void WorkerLoop();

    std::mutex FLock;
    std::vector<TDSServerTransport*> FTransports;
    std::vector<TDSServerClass*> FClasses;
    bool FStarted = false;

    std::mutex FWorkLock;
    std::condition_variable FWorkArrived;
    std::deque<std::function<void()>> FWork;
    bool FWorkerStop = false;
    std::thread FWorker;
};

}  // namespace platform
