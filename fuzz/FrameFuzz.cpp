// Feeds arbitrary bytes to the server's frame splitting and message
// decoding, as a hostile peer would.

#include "platform/remote/Protocol.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace platform;
    static const TTransportFilterCollection noFilters;
    wire::TLimits limits;
    limits.MaxFrameBytes = 1 << 16;
    limits.Json.MaxBytes = 1 << 16;

    wire::TFrameDecoder decoder(limits.MaxFrameBytes);
    try {
        // Split the input in two feeds to exercise partial frames.
        decoder.Feed(data, size / 2);
        decoder.Feed(data + size / 2, size - size / 2);
        while (auto frame = decoder.Next()) {
            try {
                wire::TMessage message = wire::Decode(*frame, noFilters, limits);
                (void)message.Get("args");
                if (message.Type == wire::Call)
                    (void)message.Text("method");
            } catch (const std::exception&) {
            }
        }
    } catch (const wire::EProtocolError&) {
    }
    return 0;
}
