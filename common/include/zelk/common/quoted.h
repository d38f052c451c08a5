#pragma once
// Outside text (a file name, a word of a file, a device's string) inside one of our messages.
#include <string>
#include <string_view>

namespace zelk::common {

// The text with every byte that could cut the message short or steer a terminal written as
// \xHH: control characters (NUL, ESC, CR, LF, ...), DEL, the C1 controls and bytes that are no
// part of valid UTF-8. A backslash is written \\ so that the form reads back unambiguously.
std::string escapedText(std::string_view text);

}  // namespace zelk::common
