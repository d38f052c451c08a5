#pragma once
// Time as the terminal's timed work reads it, behind an interface so that tests move it by hand.
#include <cstdint>

namespace zelk::terminal {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds.
    virtual std::uint64_t nowMs() const = 0;
};

// The system's monotonic clock.
class SystemClock final : public Clock {
public:
    std::uint64_t nowMs() const override;
};

}  // namespace zelk::terminal
