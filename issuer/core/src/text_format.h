#pragma once
// printf-style texts for the issuer's status lines, list lines and hexadecimal fields: their
// formats ("%2.2x", "*%3d: ", "%1.1x") are fixed, so they are kept as formats.
#include <cstdio>
#include <string>

namespace zelk::issuer {

template <class... Args>
std::string Format(const char* format, Args... args)
{
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace zelk::issuer
