/*
 * Implements the framing and message coding of the wire protocol. TFrameDecoder keeps read bytes
 * between FStart and FEnd of a growable buffer: readers get room from Space and commit it with
 * Filled, or Feed copies bytes in, and Next hands out whole frames as views. Decode filters a
 * payload back and parses it, picking out type, id and callback during the parse. Encode and
 * EncodeToSend write the JSON text into a per-thread string after a reserved header, filter it,
 * then fill in the length.
 */
#include "platform/remote/Protocol.h"

#include <charconv>
#include <cstring>
#include <iterator>

namespace platform::wire {

void WriteHeader(std::uint8_t* out, std::uint32_t length) noexcept
{
    // Big-endian: a length of 258 (0x102) is written as 00 00 01 02.
    out[0] = static_cast<std::uint8_t>(length >> 24);
    out[1] = static_cast<std::uint8_t>(length >> 16);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
}

std::uint32_t ReadHeader(const std::uint8_t* in) noexcept
{
    return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
           std::uint32_t{in[3]};
}

void TFrameDecoder::Feed(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return;
    std::memcpy(Space(size).data(), data, size);
    Filled(size);
}

std::span<std::uint8_t> TFrameDecoder::Space(std::size_t wanted)
{
    // A buffer that a big frame made large is given back once it is empty.
    constexpr std::size_t KeptBytes = 64 * 1024;
    // Once every read byte has been taken, both offsets rewind to 0, and a buffer grown past 64
    // KiB is freed if this read asks for no more than that.
    if (FStart == FEnd) {
        FStart = FEnd = 0;
        if (FCapacity > KeptBytes && wanted <= KeptBytes) {
            FData.reset();
            FCapacity = 0;
        }
    }
    const std::size_t held = FEnd - FStart;
    std::size_t needed = wanted;
    if (held >= HeaderSize) {
        // The rest of the frame begun, so that a big one is read in one go.
        if (const std::size_t length = ReadHeader(FData.get() + FStart); length <= FMax)
            needed = std::max(needed, HeaderSize + length - std::min(held, HeaderSize + length));
    }
    // Not enough room after FEnd: if even the whole buffer minus the held bytes falls short, it
    // grows; otherwise the held bytes slide to the front.
    if (FCapacity - FEnd < needed) {
        if (FCapacity - held < needed) {
            // Growth is at least half again: capacity 1000 holding 200 and needing 900 becomes
            // max(1100, 1500) = 1500.
            const std::size_t capacity = std::max(held + needed, FCapacity + FCapacity / 2);
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
            if (held > 0)
                std::memcpy(grown.get(), FData.get() + FStart, held);
            FData = std::move(grown);
            FCapacity = capacity;
        } else if (held > 0) {
            std::memmove(FData.get(), FData.get() + FStart, held);
        }
        FStart = 0;
        FEnd = held;
    }
    return {FData.get() + FEnd, FCapacity - FEnd};
}

bool TFrameDecoder::Next(std::span<const std::uint8_t>& payload)
{
    const std::size_t available = FEnd - FStart;
    if (available < HeaderSize)
        return false;
    const std::size_t length = ReadHeader(FData.get() + FStart);
    // Checked before waiting for the body, so an oversized length fails as soon as its header
    // arrives.
    if (length > FMax)
        throw EProtocolError("Frame of " + std::to_string(length) + " bytes exceeds the limit of " +
                             std::to_string(FMax) + " bytes");
    if (available < HeaderSize + length)
        return false;
    payload = {FData.get() + FStart + HeaderSize, length};
    // The frame counts as taken now, but its bytes stay where they are until a later Feed or Space
    // moves or reuses them.
    FStart += HeaderSize + length;
    return true;
}

std::optional<TBytes> TFrameDecoder::Next()
{
    std::span<const std::uint8_t> payload;
    if (!Next(payload))
        return std::nullopt;
    return TBytes(payload.begin(), payload.end());
}

const std::string& TMessage::Text(std::string_view key) const
{
    const auto* text = JSONCast<TJSONString>(Get(key));
    if (!text)
        throw EProtocolError("Message \"" + Type + "\" lacks the text \"" + std::string(key) + "\"");
    return text->Text();
}

namespace {

TMessage Parse(std::span<const std::uint8_t> plain, const TLimits& limits)
{
    // The unfiltered text is checked as well, since it need not be the size of the frame it came
    // in.
    if (plain.size() > limits.MaxFrameBytes)
        throw EProtocolError("Message of " + std::to_string(plain.size()) + " bytes exceeds the limit");
    // Type and id, which every message has, and the callback an invoke
    // names are read as they are parsed, never built as values.
    TMessage message;
    bool typed = false;
    const auto header = [&](std::string_view key, const TJSONScalar& value) {
        // Only a string type sets `typed`; an id must be a whole number, so 7 is accepted and 7.5
        // raises.
        if (key == "type" && value.Kind == TJSONKind::String) {
            message.Type = value.Text;
            typed = true;
            return true;
        }
        if (key == CallbackKey && value.Kind == TJSONKind::String) {
            message.Callback.emplace(value.Text);
            return true;
        }
        if (key == "id" && value.Kind == TJSONKind::Number) {
            if (!value.Whole)
                throw EProtocolError("A message id must be a whole number");
            message.Id = static_cast<std::uint64_t>(*value.Whole);
            return true;
        }
        return false;
    };
    if (!ParseJSONObject(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()), message.Body,
                         limits.Json, header))
        throw EProtocolError("A message must be a JSON object");
    // Checked after the parse because the type pair may come anywhere in the object.
    if (!typed)
        throw EProtocolError("A message must name its type");
    return message;
}

}  // namespace

TMessage Decode(std::span<const std::uint8_t> payload, const TTransportFilterCollection& filters,
                const TLimits& limits)
{
    if (filters.Count() == 0)
        return Parse(payload, limits);
    // Incoming payloads pass through ProcessOutput, while FinishFrame uses ProcessInput for
    // outgoing ones.
    const TBytes plain = filters.ProcessOutput(TBytes(payload.begin(), payload.end()));
    return Parse(plain, limits);
}

namespace {

// The frame of a message being encoded, holding only the header's room:
// each thread keeps its buffer, so a message costs no allocation for it,
// and the text written after the header is the frame itself. One that a big
// message made large is given back when the next message begins.
std::string& StartFrame()
{
    thread_local std::string frame;
    if (frame.capacity() > 64 * 1024)
        std::string().swap(frame);
    // Four zero bytes hold the header's place until FinishFrame knows the filtered length.
    frame.assign(HeaderSize, '\0');
    return frame;
}

// Passes the text after the header through the filters and writes the
// header.
std::span<const std::uint8_t> FinishFrame(std::string& frame, const TTransportFilterCollection& filters)
{
    if (filters.Count() > 0) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(frame.data()) + HeaderSize;
        const TBytes payload = filters.ProcessInput(TBytes(first, first + (frame.size() - HeaderSize)));
        // The filtered bytes replace the text after the header, which keeps its four reserved
        // bytes.
        frame.resize(HeaderSize);
        frame.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    }
    auto* bytes = reinterpret_cast<std::uint8_t*>(frame.data());
    // The length excludes the header: a 10-byte payload makes a 14-byte frame with the header 00
    // 00 00 0A.
    WriteHeader(bytes, static_cast<std::uint32_t>(frame.size() - HeaderSize));
    return {bytes, frame.size()};
}

}  // namespace

TBytes Encode(const TJSONObject& message, const TTransportFilterCollection& filters)
{
    std::string& text = StartFrame();
    message.WriteTo(text);
    const std::span<const std::uint8_t> frame = FinishFrame(text, filters);
    // Copied out because the span points into the thread's reused buffer.
    return TBytes(frame.begin(), frame.end());
}

TBytes Encode(const TOutgoing& message, const TTransportFilterCollection& filters)
{
    const std::span<const std::uint8_t> frame = EncodeToSend(message, filters);
    return TBytes(frame.begin(), frame.end());
}

std::span<const std::uint8_t> EncodeToSend(const TOutgoing& message, const TTransportFilterCollection& filters)
{
    std::string& text = StartFrame();
    text += R"({"type":)";
    WriteJSONString(text, message.Type);
    // An id of 0 means none, so the pair is left out.
    if (message.Id != 0) {
        text += R"(,"id":)";
        char digits[24];
        // to_chars writes the digits with no terminator, and its end pointer bounds the append; 24
        // chars exceed the 20 digits of the largest 64-bit value.
        text.append(digits, std::to_chars(std::begin(digits), std::end(digits), message.Id).ptr);
    }
    if (message.Pairs.Count() > 0) {
        // The comma joins the other pairs to type and id in one object, so type call with id 5
        // begins {"type":"call","id":5, and continues with them.
        text += ',';
        message.Pairs.WritePairsTo(text);
    }
    text += '}';
    return FinishFrame(text, filters);
}

}  // namespace platform::wire
