#pragma once

#include "platform/remote/DSServer.h"
#include "platform/remote/TransportFilter.h"

#include <memory>
#include <string>

namespace platform {

// Serves a server's classes over TCP: each connection gets a thread of its
// own for its calls, created when it opens. While a call runs, a thread that
// waits for a callback reply reads the socket itself, and the transport
// checks the sockets of busy connections now and then for a peer that left.
class TDSTCPServerTransport : public TDSServerTransport {
public:
    explicit TDSTCPServerTransport(TDSServer& server);
    ~TDSTCPServerTransport() override;

    int Port = 211;
    std::string BindAddress = "0.0.0.0";
    // Idle connection threads kept in reserve; 0 keeps none (the only
    // value supported: each connection's thread ends with it).
    int PoolSize = 0;
    // The size of the buffer each connection reads through.
    int BufferKBSize = 32;
    // Shared by every connection, in order.
    TTransportFilterCollection Filters;
    // The name of the setting that chooses the port, for the message shown
    // when the port cannot be used.
    std::string PortSetting;

    void Start() override;
    void Stop() override;
    // The port actually listened on (differs from Port when Port is 0).
    int BoundPort() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

}  // namespace platform
