/*
 * Tests the bounded number parsers. parseUnsigned and parseSigned take text, a base and limits,
 * and return an empty optional for anything other than bare digits within range, with a single
 * leading minus allowed only for parseSigned. Signs such as plus, spaces, stray letters, empty
 * text and values past the limit are all refused and never wrapped. parseUnsignedInto takes its
 * limit from the target variable's type and leaves the variable as it was when parsing fails.
 */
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
    // The argument order is text, base, then max.
    for (const auto& c : cases)
        EXPECT_EQ(parseUnsigned(c.text, c.base, c.max), c.value) << c.text << " base " << c.base;
}

TEST(Numbers, ParseSigned)
{
    // The full long long range checks that "-9223372036854775808" yields kMin, although the same
    // digits without the minus are out of range.
    constexpr long long kMin = std::numeric_limits<long long>::min();
    constexpr long long kMax = std::numeric_limits<long long>::max();
    // The fields are ordered min, max, base, the same order parseSigned takes at the call below.
    struct Case {
        const char* text;
        long long min, max;
        unsigned base;
        std::optional<long long> value;
    } const cases[] = {
        {"-2147483648", -2147483648LL, 2147483647, 10, -2147483648LL},  // a 32-bit facility's ends
        {"2147483647", -2147483648LL, 2147483647, 10, 2147483647},
        {"2147483648", -2147483648LL, 2147483647, 10, std::nullopt},
        {"-9223372036854775808", kMin, kMax, 10, kMin},  // the lowest magnitude has no positive twin
        {"9223372036854775808", kMin, kMax, 10, std::nullopt},
        {"-0", 0, 10, 10, 0},
        {"0", 1, 10, 10, std::nullopt},
        {"ff", 0, 255, 16, 255},
        {"-", -10, 10, 10, std::nullopt},
        {"", -10, 10, 10, std::nullopt},
        {"+1", -10, 10, 10, std::nullopt},
        {" 1", -10, 10, 10, std::nullopt},
        {"--1", -10, 10, 10, std::nullopt},
        {"1x", -10, 10, 10, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseSigned(c.text, c.min, c.max, c.base), c.value) << c.text;
}

TEST(Numbers, ParseIntoTheVariablesType)
{
    // A std::uint16_t target gives a limit of 65535, so 65536 fails exactly as the explicit max
    // case did.
    std::uint16_t port = 7;
    EXPECT_TRUE(parseUnsignedInto("65535", port));
    EXPECT_EQ(port, 65535);
    EXPECT_FALSE(parseUnsignedInto("65536", port));
    EXPECT_EQ(port, 65535) << "left alone on failure";
    std::uint32_t baud = 0;
    // 250000 is past the 16-bit limit but fits std::uint32_t, which shows the limit follows the
    // variable's type.
    EXPECT_TRUE(parseUnsignedInto("250000", baud));
    EXPECT_EQ(baud, 250000u);
    std::uint32_t serial = 0;
    // The base comes third, and upper-case hex digits are accepted. 0xDEADBEEF still fits 32 bits.
    EXPECT_TRUE(parseUnsignedInto("DEADBEEF", serial, 16));
    EXPECT_EQ(serial, 0xDEADBEEFu);
}

}  // namespace
}  // namespace zelk::common
