#pragma once

// What carries a client connection's frames: a TCP socket, or the HTTP
// tunnel of a server's HTTP service.

#include "platform/remote/Protocol.h"

#include <memory>
#include <span>
#include <string>

namespace platform {

class TClientChannel {
public:
    virtual ~TClientChannel() = default;
    virtual void Send(std::span<const std::uint8_t> frame) = 0;
    // Blocks for the next whole frame's payload, a view valid until the
    // next Receive; raises when the channel closes or breaks.
    virtual std::span<const std::uint8_t> Receive() = 0;
    // Safe from any thread: a blocked Receive fails soon after.
    virtual void Abort() = 0;
};

std::unique_ptr<TClientChannel> OpenTcpChannel(const std::string& host, int port, std::size_t maxFrame);
std::unique_ptr<TClientChannel> OpenHttpChannel(const std::string& host, int port, std::size_t maxFrame);

}  // namespace platform
