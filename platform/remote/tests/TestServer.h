/*
 * Sets up a test server: the constructor points a TCP transport at loopback and publishes one
 * server class whose OnGetClass returns the caller's class info, and Connect opens an SQL
 * connection to the port the transport actually bound.
 */
#pragma once

#include "platform/remote/DSServer.h"
#include "platform/remote/DSTCPServerTransport.h"
#include "platform/remote/SQLConnection.h"

#include <memory>
#include <string>

namespace platform::testing {

// A server on an ephemeral loopback port with one published class.
struct TTestServer {
    explicit TTestServer(const TDSClassInfo& info, const std::string& lifeCycle = "Invocation")
        : Info(info)
    {
        // Port 0 lets the system choose a free port, so Connect must ask the transport for
        // BoundPort rather than use this value.
        Transport.Port = 0;
        Transport.BindAddress = "127.0.0.1";
        Class.LifeCycle = lifeCycle;
        Class.OnGetClass = [this](TDSServerClass&, const TDSClassInfo*& persistent) { persistent = &Info; };
    }
    ~TTestServer() { Server.Stop(); }

    std::unique_ptr<TSQLConnection> Connect(std::vector<std::string> extra = {}) const
    {
        auto connection = std::make_unique<TSQLConnection>();
        connection->Params = {"HostName=127.0.0.1", "Port=" + std::to_string(Transport.BoundPort())};
        connection->Params.insert(connection->Params.end(), extra.begin(), extra.end());
        connection->Open();
        return connection;
    }

    // Held by reference, so the class info must outlive the server.
    const TDSClassInfo& Info;
    TDSServer Server;
    // Transport and Class take Server by reference when they are built, so Server must stay
    // declared before them.
    TDSTCPServerTransport Transport{Server};
    TDSServerClass Class{Server};
};

}  // namespace platform::testing
