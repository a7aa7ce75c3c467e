#include "platform/remote/CompressionFilter.h"

#include "platform/remote/SmallDeflate.h"

#include <libdeflate.h>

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

namespace {

// libdeflate writes and reads the same zlib streams as zlib, at about twice
// zlib's speed at the fastest level; its (de)compressors are not shared
// between threads, so each thread keeps its own.
struct TDeflaters {
    libdeflate_compressor* Compressor = libdeflate_alloc_compressor(1);
    libdeflate_decompressor* Decompressor = libdeflate_alloc_decompressor();
    ~TDeflaters()
    {
        libdeflate_free_compressor(Compressor);
        libdeflate_free_decompressor(Decompressor);
    }
};

TDeflaters& Deflaters()
{
    thread_local TDeflaters deflaters;
    if (!deflaters.Compressor || !deflaters.Decompressor)
        throw std::runtime_error("The compressor could not be set up");
    return deflaters;
}

// Small buffers (most calls and replies) get one block with the format's
// fixed codes, made by our own small encoder: both libraries spend several
// microseconds setting up for any buffer, which would be most of a short
// call's cost. Larger ones go through libdeflate at its fastest level.
constexpr std::size_t SmallBuffer = 1024;
static_assert(SmallBuffer <= detail::SmallDeflateMax);

}  // namespace

TBytes TCompressionFilter::ProcessInput(TBytes Data)
{
    if (Data.size() <= SmallBuffer)
        return detail::DeflateSmall(Data.data(), Data.size());
    TDeflaters& d = Deflaters();
    TBytes out(libdeflate_zlib_compress_bound(d.Compressor, Data.size()));
    const std::size_t size = libdeflate_zlib_compress(d.Compressor, Data.data(), Data.size(), out.data(), out.size());
    if (size == 0)
        throw std::runtime_error("Compression failed");
    out.resize(size);
    return out;
}

TBytes TCompressionFilter::ProcessOutput(TBytes Data)
{
    TDeflaters& d = Deflaters();
    const std::size_t limit = MaxInflated;
    // A zlib stream does not say how large it inflates: start from a guess
    // and grow, never beyond the bound.
    std::size_t capacity = std::min<std::size_t>(limit, std::max<std::size_t>(Data.size() * 4, 1024));
    while (true) {
        TBytes out(capacity);
        std::size_t produced = 0;
        const libdeflate_result result =
            libdeflate_zlib_decompress(d.Decompressor, Data.data(), Data.size(), out.data(), out.size(), &produced);
        if (result == LIBDEFLATE_SUCCESS) {
            out.resize(produced);
            return out;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
            throw std::runtime_error("A received buffer is not a valid zlib stream");
        if (capacity >= limit)
            throw std::runtime_error("A compressed buffer inflates beyond the limit of " + std::to_string(limit) +
                                     " bytes");
        capacity = std::min(limit, capacity * 4);
    }
}

TCompressionFilterRegistration::TCompressionFilterRegistration()
    : TFilterRegistration(CompressionFilterId, [] { return std::make_unique<TCompressionFilter>(); })
{
}

}  // namespace platform
