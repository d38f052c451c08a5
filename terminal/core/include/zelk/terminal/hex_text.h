#pragma once
// Text <-> bytes as the terminal takes and shows them: hexadecimal groups, decimal numbers,
// answer messages.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/common/bytes.h"

namespace zelk::terminal {

enum class ParseResult { Ok, InvalidCharacter, TooShort, TooLong };

// Exactly `count` bytes from hexadecimal text. Blanks, full stops, colons, CR and LF separate
// (also inside a byte); end of text, '/' and '#' end the input. On success `consumed` is the
// number of characters used; text after the last byte is not looked at.
ParseResult ParseHexBytes(std::string_view text, std::uint8_t* dest, std::size_t count,
                          std::size_t* consumed = nullptr);
// Bytes until the end of input, fewer than `limit` of them; a lone trailing digit is dropped.
ParseResult ParseHexUpTo(std::string_view text, std::uint8_t* dest, std::size_t limit, std::size_t& stored);
// Unsigned decimal digits only, modulo 2^32; empty text is 0.
std::optional<std::uint32_t> ParseDecimal(std::string_view text);
// Unsigned decimal digits only, refused when empty or beyond 32 bits (stored settings, where
// a wrapped value would be taken silently).
std::optional<std::uint32_t> parseUnsigned32(std::string_view text);

// Message of an answer code.
std::string RCToStr(std::uint8_t code);
// " %2.2x" for each byte, the leading blank removed: "41 0F".
std::string StrToHex(const std::uint8_t* bytes, std::size_t len);
std::string StrToHex(ByteView bytes);
// Blanks removed, digits paired from the end; only 0-9 and A-F. Nothing on bad input.
std::optional<Bytes> HexToStr(std::string_view text);
// Text of a ticket state.
std::string StateToText(int state);
// First non-empty line.
std::string FirstLine(std::string_view text);

// "%2.2x " for each byte (the form of traffic lines and of most bytes shown).
std::string hexWithTrailingBlanks(const std::uint8_t* bytes, std::size_t len);

}  // namespace zelk::terminal
