#include "zelk/terminal/hex_text.h"

#include <cstdio>

#include "zelk/link/answer_text.h"

namespace zelk::terminal {

namespace {

enum class CharClass { Digit, Separator, End, Invalid };

CharClass classify(std::string_view text, std::size_t i, int& value)
{
    if (i >= text.size())
        return CharClass::End;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
        value = c - '0';
        return CharClass::Digit;
    }
    if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
        return CharClass::Digit;
    }
    if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
        return CharClass::Digit;
    }
    if (c == ' ' || c == '.' || c == ':' || c == '\r' || c == '\n')
        return CharClass::Separator;
    if (c == '/' || c == '#')
        return CharClass::End;
    return CharClass::Invalid;
}

}  // namespace

namespace {

// Walks hexadecimal text byte by byte: separators are skipped, also between the two digits.
struct HexReader {
    enum Step { Byte, End, Invalid };
    std::string_view text;
    std::size_t pos = 0;

    Step next(std::uint8_t& out)
    {
        int high = -1;
        for (;; ++pos) {
            int v = 0;
            switch (classify(text, pos, v)) {
            case CharClass::End:
                return End;
            case CharClass::Invalid:
                return Invalid;
            case CharClass::Separator:
                break;
            case CharClass::Digit:
                if (high < 0) {
                    high = v;
                    break;
                }
                out = static_cast<std::uint8_t>(high << 4 | v);
                ++pos;
                return Byte;
            }
        }
    }
};

}  // namespace

ParseResult ParseHexBytes(std::string_view text, std::uint8_t* dest, std::size_t count, std::size_t* consumed)
{
    HexReader r{text};
    for (std::size_t stored = 0; stored < count; ++stored) {
        switch (r.next(dest[stored])) {
        case HexReader::End:
            return ParseResult::TooShort;
        case HexReader::Invalid:
            return ParseResult::InvalidCharacter;
        case HexReader::Byte:
            break;
        }
    }
    if (consumed)
        *consumed = r.pos;
    return ParseResult::Ok;
}

ParseResult ParseHexUpTo(std::string_view text, std::uint8_t* dest, std::size_t limit, std::size_t& stored)
{
    HexReader r{text};
    for (stored = 0;;) {
        switch (r.next(dest[stored])) {
        case HexReader::End:
            return ParseResult::Ok;
        case HexReader::Invalid:
            return ParseResult::InvalidCharacter;
        case HexReader::Byte:
            if (++stored >= limit)
                return ParseResult::TooLong;
            break;
        }
    }
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text)
{
    std::uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return v;
}

std::optional<std::uint32_t> ParseUnsigned32(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10u + static_cast<std::uint64_t>(c - '0');
        if (v > 0xFFFFFFFFu)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

std::string RCToStr(std::uint8_t code)
{
    return link::answerText(code);
}

std::string StrToHex(const std::uint8_t* bytes, std::size_t len)
{
    std::string s = hexWithTrailingBlanks(bytes, len);
    if (!s.empty())
        s.pop_back();
    return s;
}

std::string StrToHex(const std::vector<std::uint8_t>& bytes)
{
    return StrToHex(bytes.data(), bytes.size());
}

std::optional<std::vector<std::uint8_t>> HexToStr(std::string_view text)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
        digits += c;
    }
    std::vector<std::uint8_t> out((digits.size() + 1) / 2);
    auto val = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    std::size_t o = out.size();
    for (std::size_t i = digits.size(); i > 0;) {
        int lo = val(digits[--i]);
        int hi = i > 0 ? val(digits[--i]) : 0;
        out[--o] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return out;
}

std::string StateToText(int state)
{
    switch (state) {
    case 0:
        return "Не определено.";
    case 1:
        return "Выдан на маршрут.";
    case 2:
        return "Выдан без маршрута.";
    case 3:
        return "Сдан.";
    case 4:
        return "Переведен в режим хранения";
    default:
        return "Неизвестный код состояния " + std::to_string(state);
    }
}

std::string FirstLine(std::string_view text)
{
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            return std::string(text.substr(start, end - start));
        start = end + 1;
    }
    return {};
}

std::string hexWithTrailingBlanks(const std::uint8_t* bytes, std::size_t len)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(len * 3);
    for (std::size_t i = 0; i < len; ++i) {
        s += kHex[bytes[i] >> 4];
        s += kHex[bytes[i] & 0x0F];
        s += ' ';
    }
    return s;
}

}  // namespace zelk::terminal
