#pragma once

// The byte scrambler and the transport filter "EncryptionFilter" built on it.

#include "platform/remote/TransportFilter.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace filters {

using platform::TBytes;

// A keyed mapping of bytes that is its own inverse: each byte b becomes
// 255 - ((key + b) mod 256). Rewrites the buffer in place and returns it.
class TMyEncrypt {
public:
    TBytes& Scramble(TBytes& Data, std::uint8_t Key) const noexcept;
    TBytes& Unscramble(TBytes& Data, std::uint8_t Key) const noexcept;
};

inline constexpr const char* EncryptionFilterId = "EncryptionFilter";

class TTransportEncryptFilter : public platform::TTransportFilter {
public:
    TTransportEncryptFilter() = default;

    std::string Id() const override { return EncryptionFilterId; }
    // The stored value; for "Key" (exactly), the default key while none is
    // stored or the stored one is empty.
    std::string GetParameterValue(const std::string& ParamName) const override;
    // Stores any name and value; always True.
    bool SetParameterValue(const std::string& ParamName, const std::string& ParamValue) override;
    // Scrambles outgoing data with the key, read anew for every buffer.
    TBytes ProcessInput(TBytes Data) override;
    // Unscrambles incoming data with the key, read anew for every buffer.
    TBytes ProcessOutput(TBytes Data) override;
    std::vector<std::string> Parameters() const override { return {"Key"}; }
    std::vector<std::string> UserParameters() const override { return {"Key"}; }

    // The key in effect when none is given: one decimal digit, the same in
    // both filter programs (the EncryptionDefaultKey setting can change it).
    static std::string DefaultKey();
    static void SetDefaultKey(const std::string& key);

private:
    std::uint8_t Key() const;

    TMyEncrypt FEncrypt;
    std::map<std::string, std::string> FParameters;
};

// Text to a signed 32-bit integer: leading blanks, one sign, then decimal
// digits (or hexadecimal after "$" or "0x"). Raises
// std::invalid_argument("'text' is not a valid integer value").
std::int32_t StrToInt(const std::string& text);

// Registers "EncryptionFilter" for as long as it lives.
class TEncryptionFilterRegistration : public platform::TFilterRegistration {
public:
    TEncryptionFilterRegistration();
};

}  // namespace filters
