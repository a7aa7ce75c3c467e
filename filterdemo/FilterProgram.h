#pragma once

// What both filter programs do at start and end: register the two filter
// classes, and apply the settings that shape them.

#include "filters/DSFEncryptClasses.h"
#include "platform/remote/CompressionFilter.h"
#include "platform/runtime/DebugOutput.h"
#include "platform/settings/Settings.h"

#include <cstdio>

namespace filterdemo {

class TFilterUnits {
public:
    explicit TFilterUnits(const platform::TSettings& settings)
    {
        filters::TTransportEncryptFilter::SetDefaultKey(settings.Get("EncryptionDefaultKey", "5"));
        platform::TCompressionFilter::SetMaxInflatedBytes(
            static_cast<std::size_t>(settings.GetInt("DecompressionLimitBytes", 64 << 20)));
        if (settings.Get("DebugOutput", "0") == "1")
            platform::SetDebugSink([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
    }
    ~TFilterUnits() { platform::SetDebugSink(nullptr); }

private:
    platform::TCompressionFilterRegistration FCompression;
    filters::TEncryptionFilterRegistration FEncryption;
};

}  // namespace filterdemo
