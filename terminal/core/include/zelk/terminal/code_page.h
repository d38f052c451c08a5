#pragma once
// The readers' 8-bit texts are in windows-1251, the code page of every text of the program.
#include <cstddef>
#include <string>

namespace zelk::terminal {

// UTF-8 of windows-1251 bytes; the one byte the code page leaves undefined (0x98) becomes U+FFFD.
std::string Cp1251ToUtf8(const char* bytes, std::size_t len);

}  // namespace zelk::terminal
