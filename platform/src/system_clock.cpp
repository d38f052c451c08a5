/*
 * Returns one shared Clock whose nowMs reads the monotonic millisecond counter monoMs.
 */
#include "zelk/platform/clock.h"

namespace zelk::platform {

Clock& systemClock()
{
    struct Monotonic final : Clock {
        std::uint64_t nowMs() const override { return monoMs(); }
    };
    static Monotonic clock;
    return clock;
}

}  // namespace zelk::platform
