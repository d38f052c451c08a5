#pragma once
#include <string>

namespace zelk::common {

// The suite's folder of per-user settings: $XDG_CONFIG_HOME/zelk, else ~/.config/zelk; empty
// when neither variable is set. Not created here.
std::string userConfigDirectory();

}  // namespace zelk::common
