#include "platform/remote/SmallDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform::detail {

namespace {

constexpr std::size_t MinMatch = 4;  // what one hashed 32-bit load finds
constexpr std::size_t MaxMatch = 258;
constexpr unsigned EndOfBlock = 256;

// A code as it goes on the wire: deflate sends Huffman codes from their
// most significant bit, into a stream filled from the least, so they are
// kept bit-reversed. Extra bits, where a code has them, sit above it.
struct TCode {
    std::uint32_t Bits = 0;
    unsigned Length = 0;
};

constexpr std::uint32_t Reversed(std::uint32_t code, unsigned length)
{
    std::uint32_t result = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1)
        result = (result << 1) | (code & 1);
    return result;
}

// The fixed literal/length code of the format.
constexpr TCode FixedCode(unsigned symbol)
{
    if (symbol < 144)
        return {Reversed(0x30 + symbol, 8), 8};
    if (symbol < 256)
        return {Reversed(0x190 + symbol - 144, 9), 9};
    if (symbol < 280)
        return {Reversed(symbol - 256, 7), 7};
    return {Reversed(0xC0 + symbol - 280, 8), 8};
}

constexpr auto Literals = [] {
    std::array<TCode, 288> table{};
    for (unsigned symbol = 0; symbol < table.size(); ++symbol)
        table[symbol] = FixedCode(symbol);
    return table;
}();

// Each match length's symbol and extra bits, as one code.
constexpr auto Lengths = [] {
    std::array<TCode, MaxMatch + 1> table{};
    for (unsigned length = 3; length <= MaxMatch; ++length) {
        unsigned symbol = 285, extraBits = 0, extra = 0;
        if (length < MaxMatch) {
            const unsigned m = length - 3;
            if (m < 8) {
                symbol = 257 + m;
            } else {
                const unsigned top = std::bit_width(m) - 1;
                symbol = 257 + 4 * (top - 1) + ((m >> (top - 2)) & 3);
                extraBits = top - 2;
                extra = m & ((1u << extraBits) - 1);
            }
        }
        const TCode code = FixedCode(symbol);
        table[length] = {code.Bits | (extra << code.Length), code.Length + extraBits};
    }
    return table;
}();

constexpr TCode DistanceCode(std::size_t distance)
{
    const auto d = static_cast<std::uint32_t>(distance - 1);
    if (d < 4)
        return {Reversed(d, 5), 5};
    const unsigned top = std::bit_width(d) - 1;
    const unsigned symbol = 2 * top + ((d >> (top - 1)) & 1);
    const unsigned extraBits = top - 1;
    return {Reversed(symbol, 5) | ((d & ((1u << extraBits) - 1)) << 5), 5 + extraBits};
}

class TBitWriter {
public:
    explicit TBitWriter(std::uint8_t* out) : FOut(out) {}

    // At most 32 bits at a time.
    void Put(TCode code)
    {
        FBits |= std::uint64_t{code.Bits} << FCount;
        FCount += code.Length;
        if (FCount >= 32) {
            for (int i = 0; i < 4; ++i)
                FOut[i] = static_cast<std::uint8_t>(FBits >> (8 * i));
            FOut += 4;
            FBits >>= 32;
            FCount -= 32;
        }
    }

    // Flushes the last bits; returns the end of what was written.
    std::uint8_t* Finish()
    {
        for (; FCount > 0; FCount -= std::min(FCount, 8u), FBits >>= 8)
            *FOut++ = static_cast<std::uint8_t>(FBits);
        return FOut;
    }

private:
    std::uint8_t* FOut;
    std::uint64_t FBits = 0;
    unsigned FCount = 0;
};

std::uint32_t Load32(const std::uint8_t* at)
{
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

unsigned Hash(std::uint32_t fourBytes, unsigned bits)
{
    return (fourBytes * 2654435761u) >> (32 - bits);
}

}  // namespace

std::vector<std::uint8_t> DeflateSmall(const std::uint8_t* data, std::size_t size)
{
    // Literals take at most 9 bits; the writer stores four bytes at a time.
    std::vector<std::uint8_t> out(2 + (9 * size + 3 + 7 + 7) / 8 + 4 + 8);
    out[0] = 0x78;  // deflate, 32 KiB window
    out[1] = 0x01;  // fastest level; with the first byte a multiple of 31
    TBitWriter writer(out.data() + 2);
    writer.Put({0b011, 3});  // the final block, fixed codes

    // Positions (plus one; zero is empty) by the hash of the four bytes
    // there. Every distance fits the window, the input being this small.
    std::array<std::uint16_t, 1u << 12> table;
    const unsigned hashBits = size <= 256 ? 8 : size <= 1024 ? 10 : 12;
    std::fill_n(table.begin(), 1u << hashBits, std::uint16_t{0});

    std::size_t i = 0;
    if (size >= MinMatch) {
        const std::size_t lastLoad = size - MinMatch;
        while (i <= lastLoad) {
            const std::uint32_t here = Load32(data + i);
            std::uint16_t& slot = table[Hash(here, hashBits)];
            const std::size_t candidate = slot;
            slot = static_cast<std::uint16_t>(i + 1);
            if (candidate == 0 || Load32(data + candidate - 1) != here) {
                writer.Put(Literals[data[i++]]);
                continue;
            }
            const std::size_t from = candidate - 1;
            const std::size_t longest = std::min(MaxMatch, size - i);
            std::size_t length = MinMatch;
            while (length < longest && data[from + length] == data[i + length])
                ++length;
            writer.Put(Lengths[length]);
            writer.Put(DistanceCode(i - from));
            // Later matches may start inside this one.
            const std::size_t end = i + length;
            for (std::size_t p = i + 1; p < end && p <= lastLoad; ++p)
                table[Hash(Load32(data + p), hashBits)] = static_cast<std::uint16_t>(p + 1);
            i = end;
        }
    }
    for (; i < size; ++i)
        writer.Put(Literals[data[i]]);
    writer.Put(Literals[EndOfBlock]);

    std::uint8_t* end = writer.Finish();
    const auto check = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data, static_cast<uInt>(size)));
    for (int shift = 24; shift >= 0; shift -= 8)
        *end++ = static_cast<std::uint8_t>(check >> shift);
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

}  // namespace platform::detail
