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
        if (d < 0 || static_cast<unsigned>(d) >= base)
            return std::nullopt;
        if (v > (max - static_cast<unsigned>(d)) / base)
            return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
    }
    return v;
}

}  // namespace zelk::common
