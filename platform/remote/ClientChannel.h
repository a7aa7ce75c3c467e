#pragma once

// What carries a client connection's frames: a TCP socket, or the HTTP
// tunnel of a server's HTTP service.

#include "platform/remote/Protocol.h"

#include <memory>
#include <string>

namespace platform {

class TClientChannel {
public:
    virtual ~TClientChannel() = default;
    virtual void Send(const TBytes& frame) = 0;
    // Blocks for the next whole frame's payload, put into `frame` (its room
    // reused where it can be); raises when the channel closes or breaks.
    virtual void Receive(TBytes& frame) = 0;
    // Safe from any thread: a blocked Receive fails soon after.
    virtual void Abort() = 0;
};

std::unique_ptr<TClientChannel> OpenTcpChannel(const std::string& host, int port, std::size_t maxFrame);
std::unique_ptr<TClientChannel> OpenHttpChannel(const std::string& host, int port, std::size_t maxFrame);

}  // namespace platform
