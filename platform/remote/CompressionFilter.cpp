#include "platform/remote/CompressionFilter.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>

namespace platform {

namespace {

std::atomic<std::size_t> MaxInflated{64u << 20};

bool SameText(const std::string& a, const char* b)
{
    const std::string other(b);
    return std::equal(a.begin(), a.end(), other.begin(), other.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

}  // namespace

std::size_t TCompressionFilter::MaxInflatedBytes()
{
    return MaxInflated;
}

void TCompressionFilter::SetMaxInflatedBytes(std::size_t bytes)
{
    MaxInflated = bytes;
}

std::string TCompressionFilter::GetParameterValue(const std::string& ParamName) const
{
    return SameText(ParamName, "FilterUnit") ? "CompressionFilter" : std::string();
}

bool TCompressionFilter::SetParameterValue(const std::string& ParamName, const std::string& ParamValue)
{
    return SameText(ParamName, "FilterUnit") && SameText(ParamValue, "CompressionFilter");
}

TBytes TCompressionFilter::ProcessInput(TBytes Data)
{
    uLongf size = compressBound(static_cast<uLong>(Data.size()));
    TBytes out(size);
    if (compress2(out.data(), &size, Data.data(), static_cast<uLong>(Data.size()), Z_BEST_SPEED) != Z_OK)
        throw std::runtime_error("Compression failed");
    out.resize(size);
    return out;
}

TBytes TCompressionFilter::ProcessOutput(TBytes Data)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::runtime_error("Decompression could not start");
    const std::size_t limit = MaxInflated;
    TBytes out(std::min<std::size_t>(limit, std::max<std::size_t>(Data.size() * 4, 256)));
    stream.next_in = Data.data();
    stream.avail_in = static_cast<uInt>(Data.size());
    int status = Z_OK;
    std::size_t produced = 0;
    while (true) {
        if (produced == out.size()) {
            if (out.size() >= limit) {
                inflateEnd(&stream);
                throw std::runtime_error("A compressed buffer inflates beyond the limit of " + std::to_string(limit) +
                                         " bytes");
            }
            out.resize(std::min(limit, out.size() * 2));
        }
        stream.next_out = out.data() + produced;
        stream.avail_out = static_cast<uInt>(out.size() - produced);
        status = inflate(&stream, Z_NO_FLUSH);
        produced = out.size() - stream.avail_out;
        if (status == Z_STREAM_END)
            break;
        if (status != Z_OK && !(status == Z_BUF_ERROR && stream.avail_out == 0)) {
            inflateEnd(&stream);
            throw std::runtime_error("A received buffer is not a valid zlib stream");
        }
    }
    inflateEnd(&stream);
    out.resize(produced);
    return out;
}

TCompressionFilterRegistration::TCompressionFilterRegistration()
    : TFilterRegistration(CompressionFilterId, [] { return std::make_unique<TCompressionFilter>(); })
{
}

}  // namespace platform
