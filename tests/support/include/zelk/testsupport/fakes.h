#pragma once
// Stand-ins for the platform's clock, timer and settings store, so logic that waits, ticks or
// keeps settings runs in tests without real time or files.
#include <cstdint>
#include <map>
#include <string>

#include "zelk/platform/clock.h"
#include "zelk/platform/ini_store.h"

namespace zelk::testsupport {

class FakeClock final : public platform::Clock {
public:
    std::uint64_t nowMs() const override { return now_; }
    void advance(std::uint64_t ms) { now_ += ms; }

private:
    std::uint64_t now_ = 1000;
};

// Fires only when the test says so; with a clock, tick() first moves it by one period.
class FakeTimer final : public platform::Timer {
public:
    explicit FakeTimer(FakeClock* clock = nullptr) : clock_(clock) {}
    void start(unsigned intervalMs) override
    {
        interval_ = intervalMs;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    unsigned intervalMs() const override { return interval_; }
    // One period passes; false (and nothing happens) while the timer is stopped.
    bool tick()
    {
        if (!active_)
            return false;
        if (clock_)
            clock_->advance(interval_);
        ++ticks_;
        fire();
        return true;
    }
    int ticks() const { return ticks_; }

private:
    FakeClock* clock_;
    unsigned interval_ = 0;
    bool active_ = false;
    int ticks_ = 0;
};

// Settings in memory, with the profile rules of the file store: names without regard to case,
// values on one line.
class MemoryIni final : public platform::IniStore {
public:
    std::optional<std::string> read(const std::string& section, const std::string& key) const override;
    bool write(const std::string& section, const std::string& key, const std::string& value) const override;
    // Writes fail from now on, as on a read-only folder.
    void makeReadOnly() { readOnly_ = true; }

private:
    static std::string fold(std::string s);
    mutable std::map<std::pair<std::string, std::string>, std::string> values_;
    bool readOnly_ = false;
};

}  // namespace zelk::testsupport
