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

}  // namespace zelk::link
