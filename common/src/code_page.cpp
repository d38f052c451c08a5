/*
 * Converts between windows-1251, UTF-8, UTF-16 and code points through one table of the upper 128
 * bytes; bytes below 0x80 map to themselves. decodeUtf8 is the only UTF-8 reader: utf8ToUtf16 runs
 * on its output and utf8ToCp1251 calls it once per sequence. appendUtf8 is the only writer and is
 * used by cp1251ToUtf8. Bad input becomes U+FFFD, except in utf8ToCp1251, which refuses it.
 */
#include "zelk/common/code_page.h"

#include <algorithm>
#include <array>

namespace zelk::common {

namespace {

// Code points of 0x80..0xFF, from the code page's published mapping table.
constexpr std::array<char16_t, 128> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

char16_t cp1251ToUnicode(std::uint8_t byte)
{
    return byte < 0x80 ? char16_t{byte} : kUpperHalf[byte - 0x80];
}

std::string cp1251ToUtf8(std::string_view bytes)
{
    std::string out;
    // A lower bound: every input byte gives one to three UTF-8 bytes.
    out.reserve(bytes.size());
    for (char c : bytes)
        appendUtf8(out, cp1251ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::u32string decodeUtf8(std::string_view s)
{
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and
        // 11110xxx is 4. Continuation bytes and F8..FF give 0, which always fails.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F, >> 3 is 0x0F and >> 4 is 0x07.
        char32_t cp = n <= 1 ? c : c & (0x7F >> n);
        bool ok = n != 0 && i + n <= s.size();
        for (std::size_t k = 1; ok && k < n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xC0) == 0x80;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Over-long forms and surrogates are not characters either.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // kLeast[n] is the smallest code point that needs n bytes. C3 A9 gives 0x03 << 6 | 0x29 =
        // 0xE9 and passes; C0 80 gives 0, which is below 0x80, so it fails.
        ok = ok && cp >= kLeast[n] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        out.push_back(ok ? cp : kReplacement);
        // A failed sequence advances one byte only, so its other bytes are tried again on their
        // own; in C0 80 the lone 80 gives a second U+FFFD.
        i += ok ? n : 1;
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    for (char32_t cp : decodeUtf8(utf8)) {
        // Splits the code point into a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose top
        // ten bits 0x3D and low ten bits 0x200 give D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::optional<std::string> utf8ToCp1251(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const std::size_t n = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > utf8.size())
            return std::nullopt;
        const std::u32string cps = decodeUtf8(utf8.substr(i, n));
        // A malformed sequence decodes either to several code points or to U+FFFD, so both are
        // refused; a real U+FFFD in the text is refused here too.
        if (cps.size() != 1 || cps[0] == kReplacement)
            return std::nullopt;
        const auto* at = std::find(kUpperHalf.begin(), kUpperHalf.end(), static_cast<char16_t>(cps[0]));
        // The search compares a code point truncated to 16 bits, so one above U+FFFF is turned
        // down here even if it matched.
        if (cps[0] > 0xFFFF || at == kUpperHalf.end())
            return std::nullopt;
        // The table index is the byte's offset from 0x80.
        out += static_cast<char>(0x80 + (at - kUpperHalf.begin()));
        i += n;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c)
{
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace zelk::common
