#include "zelk/platform/virtual_port.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "line_speed.h"
#include "zelk/platform/port_names.h"

namespace zelk::platform {

namespace {

struct SpeedEntry {
    unsigned speed;
    std::uint32_t baud;
};

constexpr SpeedEntry kSpeeds[] = {
    {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},         {B150, 150},
    {B200, 200},         {B300, 300},         {B600, 600},         {B1200, 1200},       {B1800, 1800},
    {B2400, 2400},       {B4800, 4800},       {B9600, 9600},       {B19200, 19200},     {B38400, 38400},
    {B57600, 57600},     {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
    {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
};

}  // namespace

unsigned speedFromBaud(std::uint32_t baud)
{
    for (const auto& e : kSpeeds)
        if (e.baud == baud)
            return e.speed;
    return 0;
}

VirtualPort::~VirtualPort()
{
    close();
}

bool VirtualPort::create(int comPort)
{
    close();
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        close();
        return false;
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) {
        close();
        return false;
    }
    slavePath_ = name;
    slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (slaveKeep_ < 0) {
        close();
        return false;
    }
    // Raw from the start, so nothing is cooked before the host sets the line up itself.
    termios tio{};
    ::tcgetattr(slaveKeep_, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    ::tcsetattr(slaveKeep_, TCSANOW, &tio);

    if (comPort > 0) {
        const std::string dir = portDirectory();
        if (dir.empty()) {
            close();
            errno = ENOENT;
            return false;
        }
        const std::string link = dir + "/" + comPortName(comPort);
        struct stat st {};
        struct stat mine {};
        const bool published = ::stat(link.c_str(), &st) == 0;
        // A link to our own new terminal was left by a killed simulator whose number we got.
        const bool own =
            published && S_ISCHR(st.st_mode) && ::fstat(slaveKeep_, &mine) == 0 && st.st_rdev == mine.st_rdev;
        if (published && !own) {
            // Another live simulator already publishes this number.
            close();
            errno = EEXIST;
            return false;
        }
        ::unlink(link.c_str());  // a stale link left by a killed simulator
        if (::symlink(slavePath_.c_str(), link.c_str()) != 0) {
            close();
            return false;
        }
        linkPath_ = link;
    }
    return true;
}

void VirtualPort::close()
{
    if (!linkPath_.empty()) {
        ::unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    if (master_ >= 0)
        ::close(master_);
    slaveKeep_ = master_ = -1;
    slavePath_.clear();
}

bool claimSocketPath(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return true;
    if (!S_ISSOCK(st.st_mode)) {
        errno = EEXIST;
        return false;
    }
    sockaddr_un sa{};
    if (path.size() >= sizeof sa.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
    // A datagram probe: a live stream or packet socket refuses its type and no connection is
    // made, so a device that one host at a time may open is not opened by the probe.
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    const bool live = connected || (errno != ECONNREFUSED && errno != ENOENT);
    ::close(probe);
    if (live) {
        errno = EADDRINUSE;
        return false;
    }
    ::unlink(path.c_str());
    return true;
}

std::uint32_t VirtualPort::hostBaud() const
{
    return slaveKeep_ < 0 ? 0 : detail::lineSpeed(slaveKeep_);
}

}  // namespace zelk::platform
