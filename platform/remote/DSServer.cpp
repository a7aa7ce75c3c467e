/*
 * Keeps the server's registry of transports and published classes, resolves "Class.Method" names
 * to what a call needs, serves the built-in DSAdmin class, and runs one worker thread. Transports
 * and server classes add themselves to the server when constructed and remove themselves when
 * destroyed. Start first asks every class for its published info, then starts the transports,
 * stopping those already started if one throws. Resolve feeds CreateInstance and DescribeMethod,
 * and TDSInvocation::Run marks the running invocation for its thread. Post queues work that
 * WorkerLoop runs one item at a time, in arrival order, until the server is destroyed.
 */
#include "platform/remote/DSServer.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// One per thread, so each thread running a call sees only its own invocation; it is null outside
// Run.
thread_local TDSInvocation* CurrentInvocation = nullptr;

const std::string AdminClass = "DSAdmin";

// The built-in administrative class: what a client needs to know of the
// published classes to prepare its commands.
class TDSAdmin : public TDSServerModule {
public:
    explicit TDSAdmin(TDSServer* server = nullptr) : FServer(server) {}

    std::unique_ptr<TJSONValue> GetServerClasses()
    {
        auto list = std::make_unique<TJSONArray>();
        for (const std::string& name : FServer->ClassNames())
            list->Add(std::make_unique<TJSONString>(name));
        return list;
    }

    std::unique_ptr<TJSONValue> GetServerMethods()
    {
        auto list = std::make_unique<TJSONArray>();
        for (const std::string& name : FServer->ClassNames())
            for (const TDSMethodInfo& method : FServer->Resolve(name + ".").Info->Methods)
                list->Add(std::make_unique<TJSONString>(name + "." + method.Name));
        return list;
    }

    std::unique_ptr<TJSONValue> GetServerMethodParameters(const std::string& qualifiedName)
    {
        return FServer->DescribeMethod(qualifiedName);
    }

    static const TDSClassInfo& Info()
    {
        // A function-local static, built once and shared by every DSAdmin target; Resolve hands
        // out its address.
        static const TDSClassInfo info = TDSClassBuilder<TDSAdmin>(AdminClass)
                                             .Method("GetServerClasses", &TDSAdmin::GetServerClasses, {})
                                             .Method("GetServerMethods", &TDSAdmin::GetServerMethods, {})
                                             .Method("GetServerMethodParameters",
                                                     &TDSAdmin::GetServerMethodParameters, {"MethodName"})
                                             .Build();
        return info;
    }

private:
    TDSServer* FServer;
};

}  // namespace

const char* ParamTypeName(TDSParamType type) noexcept
{
    // Values outside the listed enumerators fall through to "unknown".
    switch (type) {
    case TDSParamType::String:
        return "string";
    case TDSParamType::Boolean:
        return "boolean";
    case TDSParamType::Callback:
        return "callback";
    case TDSParamType::Json:
        return "json";
    }
    return "unknown";
}

const TDSMethodInfo* TDSClassInfo::FindMethod(const std::string& name) const
{
    // A linear scan in declaration order; with duplicate names the first one wins.
    for (const TDSMethodInfo& method : Methods)
        if (method.Name == name)
            return &method;
    return nullptr;
}

TDSInvocation* TDSInvocation::Current() noexcept
{
    return CurrentInvocation;
}

std::unique_ptr<TJSONValue> TDSInvocation::Run(const TDSMethodInfo& method, TDSServerModule& instance,
                                               std::vector<TDSArgument>& args)
{
    // TScope puts the previous invocation back even when Invoke throws, so a Run nested on the
    // same thread restores the outer one when it ends.
    struct TScope {
        TDSInvocation* Saved;
        ~TScope() { CurrentInvocation = Saved; }
    } scope{std::exchange(CurrentInvocation, this)};
    return method.Invoke(instance, args);
}

// --- TDSServerTransport ----------------------------------------------------

TDSServerTransport::TDSServerTransport(TDSServer& server) : FServer(server)
{
    // Only the pointer is recorded here; the transport's Start runs later, from TDSServer::Start.
    FServer.AddTransport(*this);
}

TDSServerTransport::~TDSServerTransport()
{
    FServer.RemoveTransport(*this);
}

// --- TDSServerClass --------------------------------------------------------

TDSServerClass::TDSServerClass(TDSServer& server) : FServer(server)
{
    FServer.AddClass(*this);
}

TDSServerClass::~TDSServerClass()
{
    FServer.RemoveClass(*this);
}

const TDSClassInfo& TDSServerClass::ClassInfo()
{
    // The result is cached only once it is found: a failed lookup leaves FInfo null, so the next
    // call asks OnGetClass again.
    if (!FInfo) {
        const TDSClassInfo* info = nullptr;
        if (OnGetClass)
            OnGetClass(*this, info);
        if (!info)
            throw EDSServerError("A server class has no class to publish");
        FInfo = info;
    }
    return *FInfo;
}

// --- TDSServer -------------------------------------------------------------

TDSServer::TDSServer() : FWorker([this] { WorkerLoop(); }) {}

TDSServer::~TDSServer()
{
    Stop();
    {
        std::lock_guard lock(FWorkLock);
        // WorkerLoop returns only when the queue is empty, so work already posted still runs
        // before join returns.
        FWorkerStop = true;
    }
    FWorkArrived.notify_all();
    FWorker.join();
}

void TDSServer::Loaded()
{
    if (AutoStart)
        Start();
}

void TDSServer::Start()
{
    std::vector<TDSServerTransport*> transports;
    {
        std::lock_guard lock(FLock);
        // A second Start while started does nothing.
        if (FStarted)
            return;
        // Each class's info is fetched before any transport starts, so a class with nothing to
        // publish fails Start without opening a listener.
        for (TDSServerClass* serverClass : FClasses)
            serverClass->ClassInfo();
        // A copy, so the transports start without FLock held.
        transports = FTransports;
    }
    std::vector<TDSServerTransport*> started;
    try {
        for (TDSServerTransport* transport : transports) {
            transport->Start();
            started.push_back(transport);
        }
    } catch (...) {
        // Only the transports that started are stopped again; the one that threw is not.
        for (TDSServerTransport* transport : started)
            transport->Stop();
        throw;
    }
    std::lock_guard lock(FLock);
    FStarted = true;
}

void TDSServer::Stop()
{
    std::vector<TDSServerTransport*> transports;
    {
        std::lock_guard lock(FLock);
        if (!FStarted)
            return;
        // Cleared under the lock before the transports stop, so a second Stop returns at once.
        FStarted = false;
        transports = FTransports;
    }
    for (TDSServerTransport* transport : transports)
        transport->Stop();
}

void TDSServer::AddTransport(TDSServerTransport& transport)
{
    std::lock_guard lock(FLock);
    FTransports.push_back(&transport);
}

void TDSServer::RemoveTransport(TDSServerTransport& transport)
{
    std::lock_guard lock(FLock);
    std::erase(FTransports, &transport);
}

void TDSServer::AddClass(TDSServerClass& serverClass)
{
    std::lock_guard lock(FLock);
    FClasses.push_back(&serverClass);
}

void TDSServer::RemoveClass(TDSServerClass& serverClass)
{
    std::lock_guard lock(FLock);
    std::erase(FClasses, &serverClass);
}

std::vector<std::string> TDSServer::ClassNames()
{
    std::lock_guard lock(FLock);
    std::vector<std::string> names;
    // DSAdmin comes first unless hidden, matching what Resolve will accept.
    if (!HideDSAdmin)
        names.push_back(AdminClass);
    for (TDSServerClass* serverClass : FClasses)
        names.push_back(serverClass->ClassInfo().Name);
    return names;
}

TDSServer::TTarget TDSServer::Resolve(const std::string& qualifiedName)
{
    // The split is at the first dot: "A.B.C" gives class "A" and method "B.C".
    const auto dot = qualifiedName.find('.');
    if (dot == std::string::npos)
        throw EDSServerError("\"" + qualifiedName + "\" is not a server method name of the form Class.Method");
    const std::string className = qualifiedName.substr(0, dot);
    const std::string methodName = qualifiedName.substr(dot + 1);

    TTarget target;
    // The admin name is checked before the published classes, so a published class called DSAdmin
    // is reachable only when HideDSAdmin is set. Class stays null to mark the admin target.
    if (className == AdminClass && !HideDSAdmin) {
        target.Info = &TDSAdmin::Info();
    } else {
        std::lock_guard lock(FLock);
        for (TDSServerClass* serverClass : FClasses) {
            if (serverClass->ClassInfo().Name == className) {
                target.Class = serverClass;
                target.Info = &serverClass->ClassInfo();
                break;
            }
        }
    }
    if (!target.Info)
        throw EDSServerError("Server class " + className + " not found");
    // An empty method name, as in "Orders.", returns with Method null.
    if (methodName.empty())
        return target;  // the class alone
    target.Method = target.Info->FindMethod(methodName);
    if (!target.Method)
        throw EDSServerError("Server method " + qualifiedName + " not found");
    return target;
}

std::unique_ptr<TJSONObject> TDSServer::DescribeMethod(const std::string& qualifiedName)
{
    const TTarget target = Resolve(qualifiedName);
    // The class-only form that Resolve allows is refused here, because a description needs a
    // method.
    if (!target.Method)
        throw EDSServerError("Server method " + qualifiedName + " not found");
    auto parameters = std::make_unique<TJSONArray>();
    const auto add = [&](const std::string& name, TDSParamType type, const char* direction) {
        auto parameter = std::make_unique<TJSONObject>();
        parameter->AddPair("name", name).AddPair("type", ParamTypeName(type)).AddPair("direction", direction);
        parameters->Add(std::move(parameter));
    };
    for (const TDSParamInfo& input : target.Method->Inputs)
        add(input.Name, input.Type, "in");
    // The result, when the method has one, goes after every input under the name
    // "ReturnParameter".
    if (target.Method->Result)
        add("ReturnParameter", *target.Method->Result, "result");
    auto description = std::make_unique<TJSONObject>();
    description->AddPair("method", qualifiedName).AddPair("parameters", std::move(parameters));
    return description;
}

std::unique_ptr<TDSServerModule> TDSServer::CreateInstance(const TTarget& target)
{
    // A null Class is the DSAdmin target; it gets this server so its methods can list classes.
    if (!target.Class)
        return std::make_unique<TDSAdmin>(this);
    return target.Info->Create();
}

void TDSServer::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(FWorkLock);
        FWork.push_back(std::move(work));
    }
    // The worker is notified after the lock is released, so it can take the lock at once.
    FWorkArrived.notify_one();
}

void TDSServer::WorkerLoop()
{
    std::unique_lock lock(FWorkLock);
    while (true) {
        FWorkArrived.wait(lock, [this] { return FWorkerStop || !FWork.empty(); });
        // The queue is empty on wake-up only when the stop flag is set; work queued before the
        // flag still runs first.
        if (FWork.empty())
            return;
        auto work = std::move(FWork.front());
        FWork.pop_front();
        // The lock is released while the work runs, so Post does not block and the work may post
        // more.
        lock.unlock();
        try {
            work();
        } catch (...) {
            // Work posted here reacts to closed connections; its failure has
            // nobody left to tell.
        }
        lock.lock();
    }
}

}  // namespace platform
