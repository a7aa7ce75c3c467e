#include "platform/remote/CompressionFilter.h"

#include <libdeflate.h>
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

// Small buffers (most calls and replies) go through zlib itself with a
// small window and hash table: the stream is the same format at the same
// fastest level, and resetting it per buffer costs next to nothing, where
// libdeflate clears tables sized for large inputs on every call.
constexpr std::size_t SmallBuffer = 1024;

class TSmallDeflater {
public:
    TSmallDeflater()
    {
        // A 1 KiB window covers every small buffer whole.
        FReady = deflateInit2(&FStream, 1, Z_DEFLATED, 10, 1, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~TSmallDeflater()
    {
        if (FReady)
            deflateEnd(&FStream);
    }
    TSmallDeflater(const TSmallDeflater&) = delete;
    TSmallDeflater& operator=(const TSmallDeflater&) = delete;

    TBytes Compress(const TBytes& data)
    {
        if (!FReady || deflateReset(&FStream) != Z_OK)
            throw std::runtime_error("The compressor could not be set up");
        TBytes out(deflateBound(&FStream, static_cast<uLong>(data.size())));
        FStream.next_in = const_cast<Bytef*>(reinterpret_cast<const Bytef*>(data.data()));
        FStream.avail_in = static_cast<uInt>(data.size());
        FStream.next_out = reinterpret_cast<Bytef*>(out.data());
        FStream.avail_out = static_cast<uInt>(out.size());
        if (deflate(&FStream, Z_FINISH) != Z_STREAM_END)
            throw std::runtime_error("Compression failed");
        out.resize(out.size() - FStream.avail_out);
        return out;
    }

private:
    z_stream FStream{};
    bool FReady = false;
};

}  // namespace

TBytes TCompressionFilter::ProcessInput(TBytes Data)
{
    if (Data.size() <= SmallBuffer) {
        thread_local TSmallDeflater small;
        return small.Compress(Data);
    }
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
