/*
 * Prints "program: text" to stderr, then a hint to run the program with --help.
 */
#include "zelk/common/usage_error.h"

#include <cstdio>

namespace zelk::common {

void reportUsageError(std::string_view program, std::string_view text)
{
    // The %.* precision prints each view by its length, so neither needs a terminating NUL.
    const int p = static_cast<int>(program.size());
    std::fprintf(stderr, "%.*s: %.*s\nTry '%.*s --help'.\n", p, program.data(), static_cast<int>(text.size()),
                 text.data(), p, program.data());
}

}  // namespace zelk::common
