/*
 * Formats dates and times as the user's Windows locale does. The separator queries take the first
 * character of the locale's date or time separator and fall back to '/' or ':' when the query
 * yields nothing. localeTimestamp joins the short date and the time of a std::tm with a space.
 */
#include "zelk/platform/locale_time.h"

#include <windows.h>

namespace zelk::platform {

namespace {

char localeChar(LCTYPE item, char fallback)
{
    char text[8] = {};
    // The returned count includes the terminating null, so more than 1 means a non-empty answer.
    return GetLocaleInfoA(LOCALE_USER_DEFAULT, item, text, sizeof text) > 1 ? text[0] : fallback;
}

}  // namespace

char localeDateSeparator()
{
    return localeChar(LOCALE_SDATE, '/');
}

char localeTimeSeparator()
{
    return localeChar(LOCALE_STIME, ':');
}

std::string localeTimestamp(const std::tm& t)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    char date[80] = {};
    char time[80] = {};
    GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
    GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, sizeof time);
    return std::string(date) + " " + time;
}

}  // namespace zelk::platform
