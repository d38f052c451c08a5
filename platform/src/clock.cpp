/*
 * Reads the monotonic and wall clocks in milliseconds, sleeps, and converts times to local
 * calendar time.
 */
#include "zelk/platform/clock.h"

#include <cerrno>
#include <ctime>

namespace zelk::platform {

std::uint64_t monoMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // E.g. 3 s and 250,000,000 ns give 3250 ms.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

std::uint32_t tickMs()
{
    // Keeps the low 32 bits, so it wraps about every 49.7 days.
    return static_cast<std::uint32_t>(monoMs());
}

void sleepMs(unsigned ms)
{
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time left back into ts, so a signal interruption resumes only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

LocalTime localTimeNow()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime now;
    localtime_r(&ts.tv_sec, &now.tm);
    now.ms = static_cast<int>(ts.tv_nsec / 1000000);
    return now;
}

std::tm localTime(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace zelk::platform
