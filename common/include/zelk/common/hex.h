#pragma once
// Bytes as hexadecimal text and back, in the forms the tools show and accept.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "zelk/common/bytes.h"

namespace zelk::common {

// 0..15 for 0-9, A-F, a-f; -1 for anything else.
constexpr int hexValue(char c)
{
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
}

// Two upper-case digits.
void appendHex(std::string& out, std::uint8_t byte);
// "41 0F" with `separator` between the bytes.
std::string toHex(ByteView bytes, std::string_view separator = " ");
// "41 0F ": every byte followed by a blank, as traffic lines and read-outs show them.
std::string toHexSpaced(ByteView bytes);

// How hexadecimal text is read: what separates, what ends the text, and what a digit without
// its partner means.
struct HexSyntax {
    std::string_view separators = " ";
    std::string_view terminators = {};
    // true: separators are skipped even between the two digits of a byte ("1 2" is 12).
    bool pairAcrossSeparators = false;
    // A digit left alone before a separator or the end: refused, dropped, or a byte of its own.
    enum class LoneDigit { Fail, Drop, Byte } loneDigit = LoneDigit::Fail;
};

struct HexScan {
    enum Status { Ok, InvalidCharacter, LoneDigit } status = Ok;
    Bytes bytes;
    std::size_t consumed = 0;  // characters read, up to the last byte taken
    bool ended = false;        // the end of the text or a terminator was reached
};

// Reads bytes until the end of the text, a terminator, a bad character, or `maxBytes` bytes.
HexScan scanHex(std::string_view text, const HexSyntax& syntax,
                std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace zelk::common
