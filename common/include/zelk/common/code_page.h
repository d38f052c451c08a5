#pragma once
// 8-bit texts of the readers, the cards and the help files: windows-1251, the Cyrillic code page
// every text of the tools is written in, and UTF-8, what the tools show.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelk::common {

// Code point of a windows-1251 byte; 0x98, which the code page leaves undefined, is U+FFFD.
char16_t cp1251ToUnicode(std::uint8_t byte);

// UTF-8 of windows-1251 bytes.
std::string cp1251ToUtf8(std::string_view bytes);

// windows-1251 bytes of UTF-8 text; nothing when the text holds a character the code page
// lacks or is not UTF-8. The records the readers keep count these bytes, not characters.
std::optional<std::string> utf8ToCp1251(std::string_view utf8);

// Code points of UTF-8 text; a malformed sequence gives U+FFFD for its first byte.
std::u32string decodeUtf8(std::string_view utf8);

// UTF-16 code units of UTF-8 text, as HID devices give their strings.
std::u16string utf8ToUtf16(std::string_view utf8);

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF, which no
// character has, go in as U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace zelk::common
