#pragma once
// 8-bit texts of the readers, the cards and the help files: windows-1251, the Cyrillic code page
// every text of the tools is written in, and UTF-8, what the tools show.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::common {

// Code point of a windows-1251 byte; 0x98, which the code page leaves undefined, is U+FFFD.
char16_t cp1251ToUnicode(std::uint8_t byte);

// UTF-8 of windows-1251 bytes.
std::string cp1251ToUtf8(std::string_view bytes);

// Appends the UTF-8 form of a code point; surrogates and values beyond U+10FFFF, which no
// character has, go in as U+FFFD.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace zelk::common
