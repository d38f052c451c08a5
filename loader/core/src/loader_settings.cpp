/*
 * Helpers for connection settings. They snap a requested line speed onto the supported table, turn
 * a speed into its one-based code, read a leading integer without overflow, and reverse the octet
 * order of a dotted IPv4 address.
 */
#include "zelk/loader/loader_settings.h"

#include <charconv>
#include <climits>

namespace zelk::loader {

// Picks the largest table speed not above the request. Below 2400 the answer is 1200 and above
// 115199 it is 115200, whatever the table holds.
std::uint32_t snapSpeed(long long speed)
{
    if (speed < 2400)
        return 1200;
    if (speed > 115199)
        return 115200;
    std::uint32_t best = kSpeeds.front();
    for (auto s : kSpeeds)
        if (s <= speed)
            best = s;
    return best;
}

// The code is the speed's one-based position in kSpeeds, and 0 for a speed not in the table.
std::uint8_t speedCode(std::uint32_t speed)
{
    for (std::size_t i = 0; i < kSpeeds.size(); ++i)
        if (kSpeeds[i] == speed)
            return static_cast<std::uint8_t>(i + 1);
    return 0;
}

// Leading blanks and one sign are skipped, and reading stops at the first non-digit: " -12ab"
// gives -12, while "" or "x" give 0.
long parseLeadingInt(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Saturate before the multiplication could overflow.
        value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
    }
    return negative ? -value : value;
}

bool reverseDottedIp(std::string_view text, std::string& reversed)
{
    unsigned octets[4];
    const char* p = text.data();
    const char* end = p + text.size();
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
        auto [next, ec] = std::from_chars(p, end, octets[k]);
        if (ec != std::errc() || next == p || octets[k] > 255)
            return false;
        p = next;
    }
    if (p != end)
        return false;
    reversed = std::to_string(octets[3]) + '.' + std::to_string(octets[2]) + '.' + std::to_string(octets[1]) + '.' +
               std::to_string(octets[0]);
    return true;
}

}  // namespace zelk::loader
