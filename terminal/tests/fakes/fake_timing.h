#pragma once
// A clock that moves only when the test moves it, and timers that fire as it passes their time:
// timed work steps through hours in no time at all, and always the same way.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "zelk/terminal/clock.h"
#include "zelk/terminal/timer.h"

namespace zelk::terminal::fakes {

class FakeTimer;

class FakeClock final : public Clock {
public:
    std::uint64_t nowMs() const override { return now_; }
    // Moves time on by `ms`. Each active timer fires every time its interval runs out on the
    // way, in the order of their times; a handler may start, stop or retime any timer.
    void advance(std::uint64_t ms);

private:
    friend class FakeTimer;
    std::uint64_t now_ = 0;
    std::vector<FakeTimer*> timers_;
};

class FakeTimer final : public Timer {
public:
    explicit FakeTimer(FakeClock& clock) : clock_(clock) { clock_.timers_.push_back(this); }
    ~FakeTimer() override { std::erase(clock_.timers_, this); }
    FakeTimer(const FakeTimer&) = delete;
    FakeTimer& operator=(const FakeTimer&) = delete;

    void setHandler(std::function<void()> onTimeout) override { handler_ = std::move(onTimeout); }
    void setInterval(std::uint32_t ms) override
    {
        interval_ = ms;
        if (active_)
            due_ = clock_.now_ + period();
    }
    void start() override
    {
        active_ = true;
        due_ = clock_.now_ + period();
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    std::uint32_t interval() const { return interval_; }
    int fired = 0;

private:
    friend class FakeClock;
    // A zero interval fires as often as it can; here once a millisecond, so time still moves.
    std::uint64_t period() const { return std::max<std::uint32_t>(interval_, 1); }

    FakeClock& clock_;
    std::function<void()> handler_;
    std::uint32_t interval_ = 0;
    bool active_ = false;
    std::uint64_t due_ = 0;
};

inline void FakeClock::advance(std::uint64_t ms)
{
    const std::uint64_t end = now_ + ms;
    for (;;) {
        FakeTimer* next = nullptr;
        for (FakeTimer* t : timers_)
            if (t->active_ && t->due_ <= end && (!next || t->due_ < next->due_))
                next = t;
        if (!next)
            break;
        now_ = next->due_;
        next->due_ = now_ + next->period();
        ++next->fired;
        if (next->handler_)
            next->handler_();
    }
    now_ = end;
}

}  // namespace zelk::terminal::fakes
