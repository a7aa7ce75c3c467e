#pragma once

// The server container of roomkeeper: the remote-method server with its TCP
// transport and HTTP service, publishing TChatServerMethods per call.

#include "platform/remote/DSHTTPService.h"
#include "platform/remote/DSServer.h"
#include "platform/remote/DSTCPServerTransport.h"
#include "platform/settings/Settings.h"

#include <chrono>
#include <string>

namespace chat {

// The container's settings; FromSettings reads them from roomkeeper's
// settings file and environment (see the README for the names).
struct TChatServerOptions {
    int TcpPort = 211;
    int HttpPort = 8080;
    std::string BindAddress = "0.0.0.0";
    std::chrono::milliseconds CallbackTimeout{30000};
    std::chrono::milliseconds TunnelIdleTimeout{30000};

    static TChatServerOptions FromSettings(const platform::TSettings& settings);
};

class TServerContainer2 {
public:
    // Creates the components and, the server being AutoStart, starts it:
    // both listeners are open once the container exists. Raises when a port
    // cannot be listened on.
    explicit TServerContainer2(const TChatServerOptions& options = {});
    ~TServerContainer2();
    TServerContainer2(const TServerContainer2&) = delete;
    TServerContainer2& operator=(const TServerContainer2&) = delete;

    platform::TDSServer DSServer1;
    platform::TDSTCPServerTransport DSTCPServerTransport1{DSServer1};
    platform::TDSHTTPService DSHTTPService1{DSServer1};
    platform::TDSHTTPServiceAuthenticationManager DSHTTPServiceAuthenticationManager1;
    platform::TDSServerClass DSServerClass1{DSServer1};

    void DSServerClass1GetClass(platform::TDSServerClass& DSServerClass,
                                const platform::TDSClassInfo*& PersistentClass);
    void DataModuleDestroy();
};

}  // namespace chat
