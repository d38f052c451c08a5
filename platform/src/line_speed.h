#pragma once
#include <cstdint>

namespace zelk::platform::detail {

// Any speed in bit/s through the kernel's termios2 interface (BOTHER), for the speeds the
// classic B... table lacks (14400, 56000, 250000, ...). False with errno set when the device
// refuses it.
bool setCustomSpeed(int fd, std::uint32_t baud);

// The output speed in bit/s that the line is set to, whatever way it was set; 0 on failure.
std::uint32_t lineSpeed(int fd);

}  // namespace zelk::platform::detail
