#include "zelk/common/config_dir.h"

#include <cstdlib>

namespace zelk::common {

std::string userConfigDirectory()
{
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/zelk";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/zelk";
    return {};
}

}  // namespace zelk::common
