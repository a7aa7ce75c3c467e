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
    EXPECT_EQ(filter.GetParameterValue("filterunit"), "CompressionFilter");
    EXPECT_EQ(filter.GetParameterValue("Other"), "");
    EXPECT_TRUE(filter.SetParameterValue("FILTERUNIT", "compressionfilter"));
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
    EXPECT_THROW(filter.ProcessOutput(bomb), std::runtime_error);
    TCompressionFilter::SetMaxInflatedBytes(bound);
    EXPECT_EQ(filter.ProcessOutput(bomb).size(), 8u << 20);
}
