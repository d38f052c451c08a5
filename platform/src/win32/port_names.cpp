#include "zelk/platform/port_names.h"

#include <windows.h>

namespace zelk::platform {

// Windows knows its ports by name; there is no folder of links to publish more.
std::string portDirectory()
{
    return {};
}

std::string userPortDirectory()
{
    return {};
}

std::string comDevicePath(int port)
{
    if (port < kFirstComPort || port > kLastComPort)
        return {};
    // The device namespace form, so that COM10 and above open like COM1.
    return "\\\\.\\" + comPortName(port);
}

bool comPortExists(int port)
{
    if (port < kFirstComPort || port > kLastComPort)
        return false;
    char target[512];
    return QueryDosDeviceA(comPortName(port).c_str(), target, sizeof target) != 0;
}

}  // namespace zelk::platform
