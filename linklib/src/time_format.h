#pragma once
#include <ctime>
#include <string>
#include <string_view>

namespace zelk::link {

// Time stamps for the traffic log in the Delphi-style notation users write in DateFormat:
// d dd (day), m mm (month), yy yyyy (year), h hh (hour 0-23), n nn (minutes), s ss (seconds),
// z zzz (milliseconds), "/" the date separator, ":" the time separator, text in double or
// single quotes copied as it is; every other character is copied too.
std::string formatTimestamp(std::string_view format, const std::tm& t, int ms, char dateSeparator, char timeSeparator);

// The separators of the locale's date and time formats (LC_TIME), '/' and ':' when unclear.
char localeDateSeparator();
char localeTimeSeparator();
// The locale's short date, a blank, the locale's long time.
std::string localeTimestamp(const std::tm& t);

}  // namespace zelk::link
