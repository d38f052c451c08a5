#pragma once
// Whole numbers typed by users and found in option lists and files.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zelk::common {

// Digits of `base` (10 or 16) and nothing else, at most `max`; empty text, signs, blanks and
// values beyond `max` are refused rather than cut or wrapped.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, unsigned base = 10, std::uint64_t max = 0xFFFFFFFFu);

// An optional '-' and digits of `base`, within [min, max]; anything else (a '+', blanks, a
// value out of range) is refused. Every command line reads its signed options with this.
std::optional<long long> parseSigned(std::string_view text, long long min, long long max, unsigned base = 10);

// The same as parseUnsigned into an unsigned variable, bounded by its type; `out` is left alone
// on failure.
template <class T>
requires std::is_unsigned_v<T>
bool parseUnsignedInto(std::string_view text, T& out, unsigned base = 10)
{
    const auto v = parseUnsigned(text, base, std::numeric_limits<T>::max());
    if (v)
        out = static_cast<T>(*v);
    return v.has_value();
}

}  // namespace zelk::common
