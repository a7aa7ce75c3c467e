#pragma once

// The wire protocol shared by server and client (see docs/protocol.md):
// frames of a 4-byte big-endian length and a payload; payloads pass
// through the connection's filters and then hold one JSON object each.

#include "platform/json/Json.h"
#include "platform/remote/TransportFilter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::wire {

inline constexpr std::size_t HeaderSize = 4;

// Input limits; a peer that exceeds them loses its connection.
struct TLimits {
    std::size_t MaxFrameBytes = 16u << 20;
    TJSONLimits Json{16u << 20, 64};
};

class EProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void WriteHeader(std::uint8_t* out, std::uint32_t length) noexcept;
std::uint32_t ReadHeader(const std::uint8_t* in) noexcept;

// Splits a byte stream into frames. A reader either feeds it the bytes it
// has read or reads straight into its buffer (Space, then Filled); frames
// come out as views into that buffer, so a message is never copied on its
// way from the socket to the parser.
class TFrameDecoder {
public:
    explicit TFrameDecoder(std::size_t maxFrameBytes) : FMax(maxFrameBytes) {}
    void Feed(const std::uint8_t* data, std::size_t size);
    // Room at the end of the buffer for a read: `wanted` bytes, or what the
    // frame begun still needs if that is more (up to the limit).
    std::span<std::uint8_t> Space(std::size_t wanted);
    // A read put `size` bytes at the start of the last Space.
    void Filled(std::size_t size) noexcept { FEnd += size; }
    // The next whole frame's payload, viewed in the buffer: valid until the
    // next Feed or Space. False when no whole frame is there yet; raises
    // EProtocolError on a length beyond the limit.
    bool Next(std::span<const std::uint8_t>& payload);
    // The same, copied.
    std::optional<TBytes> Next();

private:
    std::size_t FMax;
    std::unique_ptr<std::uint8_t[]> FData;
    std::size_t FCapacity = 0;
    std::size_t FStart = 0;  // the first byte not yet taken
    std::size_t FEnd = 0;    // one past the last byte read
};

// Message types, the value of the "type" pair of each message.
inline constexpr std::string_view Connect = "connect";
inline constexpr std::string_view Ready = "ready";
inline constexpr std::string_view Describe = "describe";
inline constexpr std::string_view Call = "call";
inline constexpr std::string_view Result = "result";
inline constexpr std::string_view Error = "error";
inline constexpr std::string_view Invoke = "invoke";
inline constexpr std::string_view Reply = "reply";

// A decoded message: the object, its type and id (0 where none), and the
// callback an invoke names, read like type and id as the envelope's own.
struct TMessage {
    TJSONObject Body;
    std::string Type;
    std::uint64_t Id = 0;
    std::optional<std::string> Callback;

    // The value of `key`, or null.
    TJSONValue* Get(std::string_view key) const { return Body.GetValue(key); }
    // Takes the value under `key` out of the message; null when absent.
    std::unique_ptr<TJSONValue> Take(std::string_view key) { return Body.TakeValue(key); }
    // The text of the string under `key`; raises when it is not a string.
    const std::string& Text(std::string_view key) const;
};

// Unfilters a payload and parses it; raises EProtocolError (or
// EJSONError) on anything that is not a well-formed message.
// The payload stays the caller's; it is copied only to pass the filters.
TMessage Decode(std::span<const std::uint8_t> payload, const TTransportFilterCollection& filters,
                const TLimits& limits);
// Serialises and filters a message into a whole frame, header included.
TBytes Encode(const TJSONObject& message, const TTransportFilterCollection& filters);

// A message to send: its type and id written first, then its other pairs;
// lighter than a whole object built for every call and reply.
struct TOutgoing {
    explicit TOutgoing(std::string_view type, std::uint64_t id = 0) : Type(type), Id(id) {}

    std::string_view Type;
    std::uint64_t Id;  // none when 0
    TJSONObject Pairs;
};
TBytes Encode(const TOutgoing& message, const TTransportFilterCollection& filters);
// The same frame in a buffer the calling thread keeps: valid until the
// thread encodes again. For a frame sent at once, which then costs neither
// an allocation nor a copy.
std::span<const std::uint8_t> EncodeToSend(const TOutgoing& message, const TTransportFilterCollection& filters);

// The argument object that stands for a client callback in a call.
inline constexpr std::string_view CallbackKey = "callback";

}  // namespace platform::wire
