/*
 * Splits a line into words at spaces, tabs and carriage returns, and returns the rest of a line
 * from a given word, with trailing blanks and newlines trimmed.
 */
#include "zelk/common/words.h"

namespace zelk::common {

namespace {

bool separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

}  // namespace

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && separator(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && !separator(line[i]))
            ++i;
        // A trailing run of separators leaves start equal to i, and this check keeps that empty
        // word out.
        if (i > start)
            out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::string_view restOfLine(std::string_view line, std::string_view from)
{
    // The view from must lie inside line, such as a word from splitWords, because its offset is
    // found by pointer difference.
    std::string_view rest = line.substr(static_cast<std::size_t>(from.data() - line.data()));
    while (!rest.empty() && (separator(rest.back()) || rest.back() == '\n'))
        rest.remove_suffix(1);
    return rest;
}

}  // namespace zelk::common
