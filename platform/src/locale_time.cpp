/*
 * Takes the locale's date and time formats from nl_langinfo, both for their separator characters
 * and to format a timestamp as the date, a space and the time.
 */
#include "zelk/platform/locale_time.h"

#include <langinfo.h>

namespace zelk::platform {

namespace {

char separatorIn(const char* fmt, char fallback)
{
    // The first character between two conversions, e.g. '.' in "%d.%m.%Y".
    for (const char* p = fmt; p && *p; ++p)
        if (*p == '%' && p[1] && p[2] && p[2] != '%')
            return p[2];
    // A null format, or one with no conversion followed by a plain character, such as "%x", gives
    // the fallback.
    return fallback;
}

}  // namespace

char localeDateSeparator()
{
    return separatorIn(nl_langinfo(D_FMT), '/');
}

char localeTimeSeparator()
{
    return separatorIn(nl_langinfo(T_FMT), ':');
}

std::string localeTimestamp(const std::tm& t)
{
    char date[64] = {};
    char time[64] = {};
    std::strftime(date, sizeof date, nl_langinfo(D_FMT), &t);
    std::strftime(time, sizeof time, nl_langinfo(T_FMT), &t);
    return std::string(date) + " " + time;
}

}  // namespace zelk::platform
