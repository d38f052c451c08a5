/*
 * Parses digit strings into integers, rejecting overflow and out-of-range values. parseSigned
 * strips a leading minus and reuses parseUnsigned, with a limit that admits the lowest long long.
 */
#include "zelk/common/numbers.h"

#include "zelk/common/hex.h"

namespace zelk::common {

std::optional<std::uint64_t> parseUnsigned(std::string_view text, unsigned base, std::uint64_t max)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        const int d = hexValue(c);
        // A character that hexValue rejects fails, and so does any digit at or above base, such as
        // '8' in base 8.
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return std::nullopt;
        // Checks that v*base+d fits under max before computing it. For base 10, max 255, v 25 and
        // d 6: (255-6)/10 is 24, which is below 25, so the value is rejected.
        if (v > (max - static_cast<unsigned>(d)) / base)
            return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
    }
    return v;
}

std::optional<long long> parseSigned(std::string_view text, long long min, long long max, unsigned base)
{
    // A lone "-" leaves empty text, which parseUnsigned rejects.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    // The magnitude of the lowest long long is one more than the highest.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
    const auto magnitude = parseUnsigned(text, base, limit);
    if (!magnitude)
        return std::nullopt;
    // 0 - magnitude wraps in uint64; for a magnitude of 2^63 this converts to the lowest long
    // long.
    const long long value = negative ? static_cast<long long>(0 - *magnitude) : static_cast<long long>(*magnitude);
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

}  // namespace zelk::common
