/*
 * Adapts a QTimer to the platform Timer interface; start, stop, active and intervalMs pass
 * straight through to it.
 */
#pragma once
#include <algorithm>
#include <climits>

#include <QTimer>

#include "zelk/platform/clock.h"

namespace zelk::terminal::ui {

// The platform's timer on the window thread's event loop.
class QtTimer final : public platform::Timer {
public:
    QtTimer();
    void start(unsigned intervalMs) override
    {
        // QTimer takes an int, so an interval above INT_MAX is clamped to INT_MAX instead of
        // wrapping to a negative value.
        timer_.start(static_cast<int>(std::min<unsigned>(intervalMs, INT_MAX)));
    }
    void stop() override { timer_.stop(); }
    bool active() const override { return timer_.isActive(); }
    unsigned intervalMs() const override { return static_cast<unsigned>(timer_.interval()); }

private:
    QTimer timer_;
};

}  // namespace zelk::terminal::ui
