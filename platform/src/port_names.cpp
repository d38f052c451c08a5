/*
 * Maps COM numbers to device paths and back. On Linux a number resolves first to a file under
 * ZELK_PORT_DIR when that is set, then to an existing entry in the user's config "ports" folder,
 * then to a default block per kind of device. listComPorts keeps each number in range whose path
 * is a character device.
 */
#include "zelk/platform/port_names.h"

#include "zelk/common/numbers.h"

#ifndef _WIN32
#include <sys/stat.h>

#include <cstdlib>

#include "zelk/platform/config_dir.h"
#endif

namespace zelk::platform {

// Windows names its ports itself (platform/src/win32/port_names.cpp); the resolver below
// maps the numbers onto Linux devices.
#ifndef _WIN32
namespace {

struct DefaultRange {
    int first;
    int last;
    const char* prefix;
};

// Linux has no COM numbers; these ranges give each usual kind of serial device a block.
constexpr DefaultRange kDefaultTable[] = {
    {1, 32, "/dev/ttyS"},
    {33, 64, "/dev/ttyUSB"},
    {65, 96, "/dev/ttyACM"},
    {97, 128, "/dev/rfcomm"},
};

bool isCharDevice(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string portDirectory()
{
    const char* dir = std::getenv("ZELK_PORT_DIR");
    return dir ? std::string(dir) : std::string();
}

std::string userPortDirectory()
{
    const std::string config = userConfigDirectory();
    return config.empty() ? config : config + "/ports";
}

std::string comDevicePath(int port)
{
    // An out-of-range port gives an empty path, which isCharDevice treats as absent.
    if (port < kFirstComPort || port > kLastComPort)
        return {};
    const std::string name = comPortName(port);
    // With the directory set, its path is returned whether or not the file exists, and no later
    // step is tried.
    if (const std::string dir = portDirectory(); !dir.empty())
        return dir + "/" + name;
    if (const std::string user = userPortDirectory(); !user.empty()) {
        std::string link = user + "/" + name;
        if (exists(link))
            return link;
    }
    // Example: COM35 falls in 33..64 and becomes /dev/ttyUSB2; numbers above 128 find no block and
    // give an empty path.
    for (const auto& r : kDefaultTable)
        if (port >= r.first && port <= r.last)
            return r.prefix + std::to_string(port - r.first);
    return {};
}

bool comPortExists(int port)
{
    return isCharDevice(comDevicePath(port));
}
#endif

std::vector<int> listComPorts()
{
    std::vector<int> ports;
    for (int p = kFirstComPort; p <= kLastComPort; ++p)
        if (comPortExists(p))
            ports.push_back(p);
    return ports;
}

std::string comPortName(int port)
{
    return "COM" + std::to_string(port);
}

int parseComPortName(std::string_view text)
{
    // The COM prefix is optional and of any case, so "com3" and "3" both give 3; text
    // parseUnsigned refuses, or a number below kFirstComPort, gives 0.
    if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
        (text[2] == 'M' || text[2] == 'm'))
        text.remove_prefix(3);
    const auto n = common::parseUnsigned(text, 10, kLastComPort);
    return n && *n >= kFirstComPort ? static_cast<int>(*n) : 0;
}

}  // namespace zelk::platform
