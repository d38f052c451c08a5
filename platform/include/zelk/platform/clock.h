#pragma once
#include <cstdint>
#include <ctime>
#include <functional>

namespace zelk::platform {

// Monotonic millisecond tick; wraps at 2^32 like the tick counters device code is used to.
std::uint32_t tickMs();
// Monotonic milliseconds that never wrap, for durations inside one process.
std::uint64_t monoMs();
void sleepMs(unsigned ms);

// Wall-clock time in the local time zone, for time stamps people read.
struct LocalTime {
    std::tm tm{};
    int ms = 0;
};
LocalTime localTimeNow();
std::tm localTime(std::time_t t);

// Time as logic that waits sees it, so a test can move it by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::uint64_t nowMs() const = 0;
};
// monoMs().
Clock& systemClock();

// A repeating tick driven by the owner's event loop (a window's timer); logic that runs by
// ticks gets one of these, and a test fires it by hand.
class Timer {
public:
    virtual ~Timer() = default;
    // (Re)starts with the period; the handler runs once per period until stop().
    virtual void start(unsigned intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
    virtual unsigned intervalMs() const = 0;
    void setHandler(std::function<void()> handler) { handler_ = std::move(handler); }

protected:
    void fire()
    {
        if (handler_)
            handler_();
    }

private:
    std::function<void()> handler_;
};

}  // namespace zelk::platform
