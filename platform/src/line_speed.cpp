// Kept apart from the other serial code: <asm/termbits.h> and glibc's <termios.h> define the
// same names and cannot be included together.
#include "line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace zelk::platform::detail {

bool setCustomSpeed(int fd, std::uint32_t baud)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return false;
    // A driver that cannot make the speed takes the nearest it can; beyond what a UART
    // tolerates (a few per cent) the line would carry only garbage, so that is a refusal.
    termios2 back{};
    if (::ioctl(fd, TCGETS2, &back) != 0)
        return false;
    const std::uint32_t made = back.c_ospeed;
    const std::uint32_t diff = made > baud ? made - baud : baud - made;
    if (static_cast<std::uint64_t>(diff) * 100 > static_cast<std::uint64_t>(baud) * 3) {
        errno = EINVAL;
        return false;
    }
    return true;
}

std::uint32_t lineSpeed(int fd)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

}  // namespace zelk::platform::detail
