#pragma once
// How every command-line program of the suite answers a command line it cannot take.
#include <string_view>

namespace zelk::common {

// "<program>: <text>" and "Try '<program> --help'." on standard error; the caller exits with
// its own documented status for a bad command line.
void reportUsageError(std::string_view program, std::string_view text);

}  // namespace zelk::common
