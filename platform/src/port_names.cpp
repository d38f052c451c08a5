#include "zelk/platform/port_names.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>

namespace zelk::platform {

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
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st{};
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
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/zelk/ports";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/zelk/ports";
    return {};
}

std::string comPortName(int port)
{
    return "COM" + std::to_string(port);
}

std::string comDevicePath(int port)
{
    if (port < kFirstComPort || port > kLastComPort)
        return {};
    const std::string name = comPortName(port);
    if (const std::string dir = portDirectory(); !dir.empty())
        return dir + "/" + name;
    if (const std::string user = userPortDirectory(); !user.empty()) {
        std::string link = user + "/" + name;
        if (exists(link))
            return link;
    }
    for (const auto& r : kDefaultTable)
        if (port >= r.first && port <= r.last)
            return r.prefix + std::to_string(port - r.first);
    return {};
}

bool comPortExists(int port)
{
    return isCharDevice(comDevicePath(port));
}

std::vector<int> listComPorts()
{
    std::vector<int> ports;
    for (int p = kFirstComPort; p <= kLastComPort; ++p)
        if (comPortExists(p))
            ports.push_back(p);
    return ports;
}

int parseComPortName(std::string_view text)
{
    if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
        (text[2] == 'M' || text[2] == 'm'))
        text.remove_prefix(3);
    int n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < kFirstComPort || n > kLastComPort)
        return 0;
    return n;
}

}  // namespace zelk::platform
