#include "time_format.h"

#include <cctype>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace zelk::link {

namespace {

std::size_t runLength(std::string_view f, std::size_t i)
{
    std::size_t n = 1;
    while (i + n < f.size() &&
           std::tolower(static_cast<unsigned char>(f[i + n])) == std::tolower(static_cast<unsigned char>(f[i])))
        ++n;
    return n;
}

void appendNumber(std::string& out, int value, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

[[maybe_unused]] char separatorIn(const char* fmt, char fallback)
{
    // The first character between two conversions, e.g. '.' in "%d.%m.%Y".
    for (const char* p = fmt; p && *p; ++p)
        if (*p == '%' && p[1] && p[2] && p[2] != '%')
            return p[2];
    return fallback;
}

}  // namespace

std::string formatTimestamp(std::string_view f, const std::tm& t, int ms, char dateSep, char timeSep)
{
    std::string out;
    for (std::size_t i = 0; i < f.size();) {
        const char c = f[i];
        const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (c == '"' || c == '\'') {
            const std::size_t close = f.find(c, i + 1);
            const std::size_t stop = close == std::string_view::npos ? f.size() : close;
            out.append(f.substr(i + 1, stop - i - 1));
            i = stop == f.size() ? stop : stop + 1;
            continue;
        }
        if (c == '/') {
            out += dateSep;
            ++i;
            continue;
        }
        if (c == ':') {
            out += timeSep;
            ++i;
            continue;
        }
        const std::size_t n = runLength(f, i);
        switch (lc) {
        case 'd': appendNumber(out, t.tm_mday, n >= 2 ? 2 : 1); break;
        case 'm': appendNumber(out, t.tm_mon + 1, n >= 2 ? 2 : 1); break;
        case 'y':
            if (n >= 3)
                appendNumber(out, t.tm_year + 1900, 4);
            else
                appendNumber(out, (t.tm_year + 1900) % 100, 2);
            break;
        case 'h': appendNumber(out, t.tm_hour, n >= 2 ? 2 : 1); break;
        case 'n': appendNumber(out, t.tm_min, n >= 2 ? 2 : 1); break;
        case 's': appendNumber(out, t.tm_sec, n >= 2 ? 2 : 1); break;
        case 'z': appendNumber(out, ms, n >= 3 ? 3 : 1); break;
        default: out.append(f.substr(i, n)); break;
        }
        i += n;
    }
    return out;
}

#ifdef _WIN32
namespace {

char localeChar(LCTYPE item, char fallback)
{
    char text[8] = {};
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
#else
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
#endif

}  // namespace zelk::link
