#pragma once
// Line commands of the simulators' control channels, split at blanks and tabs.
#include <string_view>
#include <vector>

namespace zelk::common {

// The words of a line; blanks, tabs and CR separate them and are dropped.
std::vector<std::string_view> splitWords(std::string_view line);

// The line from the word `from` (a view into `line`) to its end, without trailing CR and blanks.
std::string_view restOfLine(std::string_view line, std::string_view from);

}  // namespace zelk::common
