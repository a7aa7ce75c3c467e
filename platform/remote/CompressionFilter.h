#pragma once

// The platform's compression filter "ZLibCompression": each outgoing buffer
// becomes one zlib stream at the fastest level, each incoming buffer is one
// zlib stream inflated into a new buffer.

#include "platform/remote/TransportFilter.h"

#include <cstddef>

namespace platform {

inline constexpr const char* CompressionFilterId = "ZLibCompression";

class TCompressionFilter : public TTransportFilter {
public:
    std::string Id() const override { return CompressionFilterId; }
    // "FilterUnit" (any case) is "CompressionFilter"; anything else is empty.
    std::string GetParameterValue(const std::string& ParamName) const override;
    // Accepts only "FilterUnit" = "CompressionFilter", both in any case.
    bool SetParameterValue(const std::string& ParamName, const std::string& ParamValue) override;
    TBytes ProcessInput(TBytes Data) override;
    // Raises when the stream is not valid zlib or would inflate beyond the
    // bound: a small hostile buffer must not exhaust memory.
    TBytes ProcessOutput(TBytes Data) override;
    std::vector<std::string> Parameters() const override { return {"FilterUnit"}; }
    std::vector<std::string> UserParameters() const override { return {}; }

    // The most a buffer may inflate to (the DecompressionLimitBytes setting;
    // 64 MiB by default).
    static std::size_t MaxInflatedBytes();
    static void SetMaxInflatedBytes(std::size_t bytes);
};

// Registers "ZLibCompression" for as long as it lives.
class TCompressionFilterRegistration : public TFilterRegistration {
public:
    TCompressionFilterRegistration();
};

}  // namespace platform
