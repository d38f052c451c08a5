#pragma once
// Whole numbers typed by users and found in option lists and files.
#include <cstdint>
#include <optional>
#include <string_view>

namespace zelk::common {

// Digits of `base` (10 or 16) and nothing else, at most `max`; empty text, signs, blanks and
// values beyond `max` are refused rather than cut or wrapped.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, unsigned base = 10,
                                           std::uint64_t max = 0xFFFFFFFFu);

}  // namespace zelk::common
