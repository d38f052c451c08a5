#pragma once
// Dates and times as the user's locale writes them (LC_TIME; the user's locale on Windows).
#include <ctime>
#include <string>

namespace zelk::platform {

// The separators of the locale's date and time formats, '/' and ':' when unclear.
char localeDateSeparator();
char localeTimeSeparator();
// The locale's short date, a blank, the locale's long time.
std::string localeTimestamp(const std::tm& t);

}  // namespace zelk::platform
