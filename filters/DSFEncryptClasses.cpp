/*
 * Implements the self-inverse byte scrambler, a strict text-to-integer parser and the
 * EncryptionFilter transport filter. The filter reads its Key parameter as text for every buffer,
 * or falls back to a process-wide default key held under a mutex. It parses the key with StrToInt,
 * keeps only the low eight bits and runs the same scrambling loop on outgoing and incoming data.
 * Each buffer is traced before its key is parsed, so a bad key fails after its trace line.
 */
#include "filters/DSFEncryptClasses.h"

#include "platform/runtime/DebugOutput.h"

#include <cctype>
#include <limits>
#include <mutex>
#include <stdexcept>

// The run-time choice resolves before the sanitizers' run time is ready, so
// sanitized builds keep the one portable copy.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SUITE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SUITE_SANITIZED 1
#endif
#endif
#ifdef SUITE_SANITIZED
#define SUITE_VECTOR_CLONES
#else
// The attribute makes the compiler emit an avx2 body and a default body of the function and pick
// one of them when the program loads.
#define SUITE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace filters {

namespace {

std::mutex DefaultKeyLock;
std::string DefaultKeyText = "5";

std::uint8_t ScrambleByte(std::uint8_t byte, std::uint8_t key) noexcept
{
    // Adding in eight bits and then inverting every bit equals 255 - ((key + byte) mod 256): key
    // 161 and byte 111 give 272, then 16, then 239.
    return static_cast<std::uint8_t>(~static_cast<std::uint8_t>(key + byte));
}

// Blocks of a fixed size: the compiler turns the inner loop into vector
// instructions even at its cheapest vectorising level, and a second copy
// with wider vectors is picked at run time where the processor has them.
SUITE_VECTOR_CLONES void ScrambleBytes(std::uint8_t* data, std::size_t size, std::uint8_t key) noexcept
{
    constexpr std::size_t Block = 64;
    std::size_t i = 0;
    // Whole 64-byte blocks come first, then the tail one byte at a time: 130 bytes make two blocks
    // and a tail of 2.
    for (; i + Block <= size; i += Block)
        for (std::size_t j = 0; j < Block; ++j)
            data[i + j] = ScrambleByte(data[i + j], key);
    for (; i < size; ++i)
        data[i] = ScrambleByte(data[i], key);
}

}  // namespace

TBytes& TMyEncrypt::Scramble(TBytes& Data, std::uint8_t Key) const noexcept
{
    ScrambleBytes(Data.data(), Data.size(), Key);
    return Data;
}

TBytes& TMyEncrypt::Unscramble(TBytes& Data, std::uint8_t Key) const noexcept
{
    // The same loop as Scramble, since applying the mapping twice gives back each byte.
    ScrambleBytes(Data.data(), Data.size(), Key);
    return Data;
}

std::int32_t StrToInt(const std::string& text)
{
    const auto invalid = [&] { return std::invalid_argument("'" + text + "' is not a valid integer value"); };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size())
        throw invalid();
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (digit < 0)
            throw invalid();
        value = value * base + digit;
        // Allows up to 2^31 so that -2147483648 can pass; it also keeps value far from int64
        // overflow on the next digit.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            throw invalid();
    }
    if (negative)
        value = -value;
    // A positive 2147483648 is refused here.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw invalid();
    return static_cast<std::int32_t>(value);
}

std::string TTransportEncryptFilter::DefaultKey()
{
    std::lock_guard lock(DefaultKeyLock);
    return DefaultKeyText;
}

void TTransportEncryptFilter::SetDefaultKey(const std::string& key)
{
    std::lock_guard lock(DefaultKeyLock);
    DefaultKeyText = key;
}

std::string TTransportEncryptFilter::GetParameterValue(const std::string& ParamName) const
{
    const auto found = FParameters.find(ParamName);
    std::string value = found == FParameters.end() ? std::string() : found->second;
    // Only the exact name Key falls back to the default, and an empty stored value counts as none.
    if (ParamName == "Key" && value.empty())
        value = DefaultKey();
    return value;
}

bool TTransportEncryptFilter::SetParameterValue(const std::string& ParamName, const std::string& ParamValue)
{
    FParameters[ParamName] = ParamValue;
    return true;
}

std::uint8_t TTransportEncryptFilter::Key() const
{
    // The key is parsed anew on each call. The & 0xFF keeps the low byte of the two's-complement
    // value, so 417 gives 161 and -1 gives 255.
    return static_cast<std::uint8_t>(StrToInt(GetParameterValue("Key")) & 0xFF);
}

TBytes TTransportEncryptFilter::ProcessInput(TBytes Data)
{
    platform::DebugTrace([&] { return "Encrypted - " + std::to_string(Data.size()); });
    FEncrypt.Scramble(Data, Key());
    return Data;
}

TBytes TTransportEncryptFilter::ProcessOutput(TBytes Data)
{
    platform::DebugTrace([&] { return "Decrypted - " + std::to_string(Data.size()); });
    FEncrypt.Unscramble(Data, Key());
    return Data;
}

TEncryptionFilterRegistration::TEncryptionFilterRegistration()
    : TFilterRegistration(EncryptionFilterId, [] { return std::make_unique<TTransportEncryptFilter>(); })
{
}

}  // namespace filters
