#include "zelk/common/quoted.h"

#include "zelk/common/hex.h"

namespace zelk::common {

namespace {

// Length of the valid UTF-8 sequence at `at`, 0 when there is none (overlong forms, surrogates
// and code points past U+10FFFF included).
std::size_t utf8Length(std::string_view s, std::size_t at)
{
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(at);
    std::size_t n = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
    if (n == 0 || at + n > s.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((b(at + i) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = b(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    // U+0080..U+009F, the C1 controls, some terminals obey as well.
    if (lead == 0xC2 && second < 0xA0)
        return 0;
    return n;
}

}  // namespace

std::string escapedText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            if (c == '\\')
                out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (const std::size_t n = c >= 0x80 ? utf8Length(text, i) : 0) {
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        out += "\\x";
        appendHex(out, c);
        ++i;
    }
    return out;
}

}  // namespace zelk::common
