#pragma once

// A zlib stream for a small buffer, made in well under a microsecond.
//
// Both zlib and libdeflate spend several microseconds on any buffer however
// small (table set-up, Huffman trees built and sent), which is most of the
// cost of a short remote call. For a few hundred bytes, one block with
// deflate's fixed codes and greedy matching is the fastest form the format
// has, and its decoders read it faster too (no code tables to build).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::detail {

// The largest input DeflateSmall takes: its positions and table are sized
// for it.
inline constexpr std::size_t SmallDeflateMax = 16 * 1024;

// A whole zlib stream (header, one final fixed-code block, Adler-32) of
// `size` bytes at `data`; `size` is at most SmallDeflateMax.
std::vector<std::uint8_t> DeflateSmall(const std::uint8_t* data, std::size_t size);

}  // namespace platform::detail
