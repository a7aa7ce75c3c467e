/*
 * Tests TCompressionFilter against zlib itself. It checks the filter's parameter rules and that
 * every buffer the filter writes reads back through both zlib's uncompress and the filter. It
 * checks that the filter refuses garbage and streams that inflate past the static MaxInflatedBytes
 * bound. It also checks that the filter's encoder for small buffers handles each kind of symbol.
 * The test that lowers the bound restores it, because the bound is shared by the whole process.
 */
#include "platform/remote/CompressionFilter.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace platform;

TEST(CompressionFilterTest, ParametersAcceptOnlyItsOwnUnitInAnyCase)
{
    TCompressionFilter filter;
    EXPECT_EQ(filter.Id(), "ZLibCompression");
    EXPECT_EQ(filter.Parameters(), std::vector<std::string>{"FilterUnit"});
    EXPECT_TRUE(filter.UserParameters().empty());
    // Parameter names compare without regard to case, and an unknown name reads as empty.
    EXPECT_EQ(filter.GetParameterValue("filterunit"), "CompressionFilter");
    EXPECT_EQ(filter.GetParameterValue("Other"), "");
    EXPECT_TRUE(filter.SetParameterValue("FILTERUNIT", "compressionfilter"));
    // Only the filter's own unit name is accepted, in any case; any other value or name is
    // refused.
    EXPECT_FALSE(filter.SetParameterValue("FilterUnit", "Other"));
    EXPECT_FALSE(filter.SetParameterValue("Level", "9"));
}

TEST(CompressionFilterTest, WritesPlainZlibStreamsThatAnyZlibReads)
{
    TCompressionFilter filter;
    for (std::size_t size : {0u, 1u, 1000u, 1024u, 1025u, 200000u}) {  // both sides of the small-buffer path
        TBytes original(size);
        for (std::size_t i = 0; i < size; ++i)
            original[i] = static_cast<std::uint8_t>((i * 7) % 13);
        const TBytes stream = filter.ProcessInput(original);
        // Decoded by zlib itself, not by the filter.
        TBytes plain(size + 1);
        uLongf plainSize = static_cast<uLongf>(plain.size());
        ASSERT_EQ(uncompress(plain.data(), &plainSize, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        plain.resize(plainSize);
        EXPECT_EQ(plain, original);
        EXPECT_EQ(filter.ProcessOutput(stream), original);
    }
}

TEST(CompressionFilterTest, RefusesGarbageAndBombs)
{
    TCompressionFilter filter;
    EXPECT_THROW(filter.ProcessOutput(TBytes{1, 2, 3, 4}), std::runtime_error);

    // A few kilobytes that inflate to far more than the bound.
    const std::size_t bound = TCompressionFilter::MaxInflatedBytes();
    TCompressionFilter::SetMaxInflatedBytes(1 << 20);
    const TBytes bomb = filter.ProcessInput(TBytes(8 << 20, 0));
    EXPECT_LT(bomb.size(), 64u * 1024);
    // 8 MiB of zeros compress below 64 KiB, yet inflating them passes the lowered 1 MiB bound and
    // is refused. Once the bound is restored the same stream inflates, so the refusal came from
    // the bound.
    EXPECT_THROW(filter.ProcessOutput(bomb), std::runtime_error);
    TCompressionFilter::SetMaxInflatedBytes(bound);
    EXPECT_EQ(filter.ProcessOutput(bomb).size(), 8u << 20);
}

namespace {

TBytes ZlibInflate(const TBytes& stream, std::size_t expected)
{
    TBytes plain(expected + 1);
    uLongf size = static_cast<uLongf>(plain.size());
    EXPECT_EQ(uncompress(plain.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    plain.resize(size);
    return plain;
}

TBytes Filled(std::size_t size, std::uint8_t (*byteAt)(std::size_t))
{
    TBytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = byteAt(i);
    return data;
}

}  // namespace

// Small buffers take the filter's own encoder: every kind of symbol it can
// write (literals of both code lengths, every match length up to the
// longest, near and far distances) must read back through zlib.
TEST(CompressionFilterTest, SmallBuffersReadBackThroughZlib)
{
    struct TCase {
        const char* Name;
        TBytes Data;
    };
    const std::string json = R"({"type":"call","id":7,"method":"TDSServerModule1.Echo","args":["alpha golf echo"]})";
    const TCase cases[] = {
        {"empty", {}},
        {"one byte", {0xFF}},
        {"three bytes, too short to match", {1, 1, 1}},
        {"one byte repeated: overlapping matches, longest length", TBytes(1024, 'a')},
        {"every byte value", Filled(256, [](std::size_t i) { return static_cast<std::uint8_t>(i); })},
        {"high bytes repeated", Filled(600, [](std::size_t i) { return static_cast<std::uint8_t>(200 + i % 50); })},
        {"period 3", Filled(1000, [](std::size_t i) { return static_cast<std::uint8_t>(i % 3); })},
        {"period 700: distances over 512", Filled(1024, [](std::size_t i) {
             // Byte values repeat every 700 positions, so matches must reach back 700 bytes, past
             // 512.
             return static_cast<std::uint8_t>((i % 700) * 2654435761u >> 24);
         })},
        {"a call message", TBytes(json.begin(), json.end())},
    };
    TCompressionFilter filter;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes stream = filter.ProcessInput(c.Data);
        EXPECT_EQ(ZlibInflate(stream, c.Data.size()), c.Data);
        EXPECT_EQ(filter.ProcessOutput(stream), c.Data);
    }
    // Repetition must actually be found.
    EXPECT_LT(filter.ProcessInput(TBytes(1024, 'a')).size(), 40u);

    // And buffers of every small size with random runs of repetition.
    std::uint32_t seed = 12345;
    // A fixed seed makes every run see the same data.
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (std::size_t size = 0; size <= 1024; size += 1 + next() % 13) {
        TBytes data(size);
        for (std::size_t i = 0; i < size; ++i)
            data[i] = (i > 8 && next() % 4 != 0) ? data[i - 1 - next() % 8] : static_cast<std::uint8_t>(next() >> 24);
        ASSERT_EQ(ZlibInflate(filter.ProcessInput(data), size), data) << "size " << size;
    }
}
