#include "zelk/terminal/hex_text.h"

#include <algorithm>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/link/protocol.h"

namespace zelk::terminal {

namespace {

// Typed byte groups: separators are skipped even between the two digits of a byte.
constexpr common::HexSyntax kTyped{
    .separators = " .:\r\n",
    .terminators = "/#",
    .pairAcrossSeparators = true,
    .loneDigit = common::HexSyntax::LoneDigit::Drop,
};

}  // namespace

ParseResult ParseHexBytes(std::string_view text, std::uint8_t* dest, std::size_t count, std::size_t* consumed)
{
    const common::HexScan scan = common::scanHex(text, kTyped, count);
    std::copy(scan.bytes.begin(), scan.bytes.end(), dest);
    if (scan.status == common::HexScan::InvalidCharacter)
        return ParseResult::InvalidCharacter;
    if (scan.bytes.size() < count)
        return ParseResult::TooShort;
    if (consumed)
        *consumed = scan.consumed;
    return ParseResult::Ok;
}

ParseResult ParseHexUpTo(std::string_view text, std::uint8_t* dest, std::size_t limit, std::size_t& stored)
{
    // Reaching the limit is a failure even when the input ends right there, so the scan stops
    // at the limit (at one byte for a limit of 0) without looking further.
    const common::HexScan scan = common::scanHex(text, kTyped, std::max<std::size_t>(limit, 1));
    std::copy(scan.bytes.begin(), scan.bytes.end(), dest);
    stored = scan.bytes.size();
    if (scan.status == common::HexScan::InvalidCharacter)
        return ParseResult::InvalidCharacter;
    return scan.ended ? ParseResult::Ok : ParseResult::TooLong;
}

std::optional<std::uint32_t> ParseDecimal(std::string_view text)
{
    // Groups of nine digits fit 32 bits; v * 10^n + group in 32-bit arithmetic wraps exactly
    // as the digit-by-digit sum does.
    constexpr std::size_t kGroup = 9;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < text.size(); i += kGroup) {
        const std::string_view digits = text.substr(i, kGroup);
        const auto group = common::parseUnsigned(digits, 10, 999'999'999);
        if (!group)
            return std::nullopt;
        std::uint32_t scale = 1;
        for (std::size_t n = 0; n < digits.size(); ++n)
            scale *= 10u;
        v = v * scale + static_cast<std::uint32_t>(*group);
    }
    return v;
}

std::optional<std::uint32_t> parseUnsigned32(std::string_view text)
{
    const auto v = common::parseUnsigned(text, 10, 0xFFFFFFFFu);
    if (!v)
        return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

std::string RCToStr(std::uint8_t code)
{
    return link::protocol::answerText(code);
}

std::string StrToHex(const std::uint8_t* bytes, std::size_t len)
{
    return common::toHex(ByteView(bytes, len));
}

std::string StrToHex(ByteView bytes)
{
    return common::toHex(bytes);
}

std::optional<Bytes> HexToStr(std::string_view text)
{
    std::string digits;
    for (char c : text) {
        if (c == ' ')
            continue;
        // Lower-case digits are refused here, unlike in typed byte groups.
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return std::nullopt;
        digits += c;
    }
    // Paired from the end: an odd count makes the first byte of one digit.
    if (digits.size() % 2)
        digits.insert(digits.begin(), '0');
    return common::scanHex(digits, common::HexSyntax{}).bytes;
}

std::string StateToText(int state)
{
    switch (state) {
    case 0: return "Не определено.";
    case 1: return "Выдан на маршрут.";
    case 2: return "Выдан без маршрута.";
    case 3: return "Сдан.";
    case 4: return "Переведен в режим хранения";
    default: return "Неизвестный код состояния " + std::to_string(state);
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
    return common::toHexSpaced(ByteView(bytes, len));
}

}  // namespace zelk::terminal
