/*
 * Builds and wires the remote-method server. Options are read from settings, with the struct's own
 * values as defaults. Both the TCP transport and the HTTP service use the same bind address, and
 * the server class hands out TChatServerMethods with an "Invocation" life cycle. The constructor
 * sets every component before calling DSServer1.Loaded(), and destruction stops the server.
 */
#include "chat/server/ChatServerContainer.h"

#include "chat/server/ChatServerMethods.h"

namespace chat {

TChatServerOptions TChatServerOptions::FromSettings(const platform::TSettings& settings)
{
    TChatServerOptions options;
    // Each key falls back to the current field value; with no "RoomkeeperTcpPort" set, the port
    // stays 211.
    options.TcpPort = settings.GetInt("RoomkeeperTcpPort", options.TcpPort);
    options.HttpPort = settings.GetInt("RoomkeeperHttpPort", options.HttpPort);
    options.BindAddress = settings.Get("RoomkeeperBindAddress", options.BindAddress);
    // Timeouts are stored as whole milliseconds; the default of 30000 is passed as an int default
    // and read back the same way.
    options.CallbackTimeout = std::chrono::milliseconds(
        settings.GetInt("RoomkeeperCallbackTimeoutMs", static_cast<int>(options.CallbackTimeout.count())));
    options.TunnelIdleTimeout = std::chrono::milliseconds(
        settings.GetInt("RoomkeeperTunnelIdleTimeoutMs", static_cast<int>(options.TunnelIdleTimeout.count())));
    return options;
}

TServerContainer2::TServerContainer2(const TChatServerOptions& options)
{
    DSServer1.AutoStart = true;
    DSServer1.HideDSAdmin = false;
    DSServer1.CallbackTimeout = options.CallbackTimeout;

    DSTCPServerTransport1.Port = options.TcpPort;
    DSTCPServerTransport1.BindAddress = options.BindAddress;
    DSTCPServerTransport1.PoolSize = 0;
    DSTCPServerTransport1.BufferKBSize = 32;
    DSTCPServerTransport1.PortSetting = "RoomkeeperTcpPort";

    DSHTTPService1.HttpPort = options.HttpPort;
    DSHTTPService1.BindAddress = options.BindAddress;
    DSHTTPService1.RESTContext = "rest";
    // The HTTP service is given the same TCP port that the transport listens on.
    DSHTTPService1.DSPort = options.TcpPort;
    DSHTTPService1.AuthenticationManager = &DSHTTPServiceAuthenticationManager1;
    DSHTTPService1.Active = false;
    DSHTTPService1.IdleTimeout = options.TunnelIdleTimeout;
    DSHTTPService1.PortSetting = "RoomkeeperHttpPort";

    // With "Invocation", each remote call gets its own methods object, so fields set during one
    // call do not carry over to the next.
    DSServerClass1.LifeCycle = "Invocation";
    DSServerClass1.OnGetClass = [this](platform::TDSServerClass& sender, const platform::TDSClassInfo*& persistent) {
        DSServerClass1GetClass(sender, persistent);
    };

    // Called last, once every component property is set.
    DSServer1.Loaded();
}

TServerContainer2::~TServerContainer2()
{
    // Stops the server in the destructor body, before the member components are destroyed in
    // reverse declaration order.
    DataModuleDestroy();
}

void TServerContainer2::DSServerClass1GetClass(platform::TDSServerClass&,
                                               const platform::TDSClassInfo*& PersistentClass)
{
    // Hands back the same static class description on every request.
    PersistentClass = &TChatServerMethods::ClassInfo();
}

void TServerContainer2::DataModuleDestroy()
{
    DSServer1.Stop();
}

}  // namespace chat
