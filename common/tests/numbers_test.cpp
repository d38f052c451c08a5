#include "zelk/common/numbers.h"

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

TEST(Numbers, ParseUnsigned)
{
    struct Case {
        const char* text;
        unsigned base;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    } const cases[] = {
        {"0", 10, 0xFFFFFFFF, 0},
        {"4294967295", 10, 0xFFFFFFFF, 4294967295u},
        {"4294967296", 10, 0xFFFFFFFF, std::nullopt},  // one past 32 bits: refused, not wrapped
        {"99999999999999999999999", 10, 0xFFFFFFFF, std::nullopt},
        {"65535", 10, 65535, 65535},
        {"65536", 10, 65535, std::nullopt},
        {"fF", 16, 255, 255},
        {"100", 16, 255, std::nullopt},
        {"1a", 10, 100, std::nullopt},
        {"", 10, 100, std::nullopt},
        {"-1", 10, 100, std::nullopt},
        {"+1", 10, 100, std::nullopt},
        {" 1", 10, 100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseUnsigned(c.text, c.base, c.max), c.value) << c.text << " base " << c.base;
}

TEST(Numbers, ParseIntoTheVariablesType)
{
    std::uint16_t port = 7;
    EXPECT_TRUE(parseUnsignedInto("65535", port));
    EXPECT_EQ(port, 65535);
    EXPECT_FALSE(parseUnsignedInto("65536", port));
    EXPECT_EQ(port, 65535) << "left alone on failure";
    std::uint32_t baud = 0;
    EXPECT_TRUE(parseUnsignedInto("250000", baud));
    EXPECT_EQ(baud, 250000u);
    std::uint32_t serial = 0;
    EXPECT_TRUE(parseUnsignedInto("DEADBEEF", serial, 16));
    EXPECT_EQ(serial, 0xDEADBEEFu);
}

}  // namespace
}  // namespace zelk::common
