/*
 * Expands a date and time pattern into text for one broken-down time. formatTimestamp walks the
 * pattern from left to right. Quoted text and the two separator characters are handled on their
 * own. Every other character is grouped with the same letters that follow it by runLength, and the
 * run's length chooses the field width. appendNumber then writes the number, zero-padded to that
 * width.
 */
#include "time_format.h"

#include <cctype>
#include <cstdio>

namespace zelk::link {

namespace {

std::size_t runLength(std::string_view f, std::size_t i)
{
    std::size_t n = 1;
    // The comparison ignores case, so "Dd" counts as one run of two.
    while (i + n < f.size() &&
           std::tolower(static_cast<unsigned char>(f[i + n])) == std::tolower(static_cast<unsigned char>(f[i])))
        ++n;
    return n;
}

void appendNumber(std::string& out, int value, int width)
{
    char buf[16];
    // The width is a minimum: a value with more digits is printed whole.
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

}  // namespace

std::string formatTimestamp(std::string_view f, const std::tm& t, int ms, char dateSep, char timeSep)
{
    std::string out;
    for (std::size_t i = 0; i < f.size();) {
        const char c = f[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // An unterminated quote copies the rest of the pattern, so "\"unterminated" gives
        // "unterminated".
        if (c == '"' || c == '\'') {
            const std::size_t close = f.find(c, i + 1);
            const std::size_t stop = close == std::string_view::npos ? f.size() : close;
            out.append(f.substr(i + 1, stop - i - 1));
            // This steps past the closing quote, or stops at the end when there is none.
            i = stop == f.size() ? stop : stop + 1;
            continue;
        }
        if (c == '/') {
            out += dateSep;
            ++i;
            continue;
        }
        if (c == ':') {
            out += timeSep;
            ++i;
            continue;
        }
        // An unknown character's whole run is copied unchanged by the default case.
        const std::size_t n = runLength(f, i);
        switch (lc) {
        // One letter prints without padding. Two or more letters give two digits, so "ddd" behaves
        // like "dd".
        case 'd': appendNumber(out, t.tm_mday, n >= 2 ? 2 : 1); break;
        // tm_mon counts from 0, so 1 is added.
        case 'm': appendNumber(out, t.tm_mon + 1, n >= 2 ? 2 : 1); break;
        case 'y':
            // Three or more y's print four digits. One or two print the last two digits, so 2004
            // becomes "04".
            if (n >= 3)
                appendNumber(out, t.tm_year + 1900, 4);
            else
                appendNumber(out, (t.tm_year + 1900) % 100, 2);
            break;
        case 'h': appendNumber(out, t.tm_hour, n >= 2 ? 2 : 1); break;
        case 'n': appendNumber(out, t.tm_min, n >= 2 ? 2 : 1); break;
        case 's': appendNumber(out, t.tm_sec, n >= 2 ? 2 : 1); break;
        // With three or more z's, 7 ms prints as "007". With fewer it prints as "7".
        case 'z': appendNumber(out, ms, n >= 3 ? 3 : 1); break;
        default: out.append(f.substr(i, n)); break;
        }
        i += n;
    }
    return out;
}

}  // namespace zelk::link
