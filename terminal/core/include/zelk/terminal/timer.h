#pragma once
// A repeating timer whose handler runs on the thread that owns it, between other work and never
// inside it; behind an interface so that tests fire it without waiting.
#include <cstdint>
#include <functional>

namespace zelk::terminal {

class Timer {
public:
    virtual ~Timer() = default;
    virtual void setHandler(std::function<void()> onTimeout) = 0;
    // A running timer starts its new interval afresh.
    virtual void setInterval(std::uint32_t ms) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

}  // namespace zelk::terminal
