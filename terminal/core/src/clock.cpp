/*
 * The terminal's clock reads milliseconds from the platform's monotonic clock.
 */
#include "zelk/terminal/clock.h"

#include "zelk/platform/clock.h"

namespace zelk::terminal {

std::uint64_t SystemClock::nowMs() const
{
    return platform::monoMs();
}

}  // namespace zelk::terminal
