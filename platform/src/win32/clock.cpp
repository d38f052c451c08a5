#include "zelk/platform/clock.h"

#include <windows.h>

namespace zelk::platform {

std::uint64_t monoMs()
{
    // The performance counter, not GetTickCount64: the tick moves in steps of up to 16 ms,
    // too coarse for the byte gaps the link times.
    static const std::uint64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::uint64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const auto ticks = static_cast<std::uint64_t>(now.QuadPart);
    return ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;
}

std::uint32_t tickMs()
{
    return static_cast<std::uint32_t>(monoMs());
}

void sleepMs(unsigned ms)
{
    Sleep(ms);
}

LocalTime localTimeNow()
{
    SYSTEMTIME st{};
    GetLocalTime(&st);
    LocalTime now;
    now.tm.tm_year = st.wYear - 1900;
    now.tm.tm_mon = st.wMonth - 1;
    now.tm.tm_mday = st.wDay;
    now.tm.tm_wday = st.wDayOfWeek;
    now.tm.tm_hour = st.wHour;
    now.tm.tm_min = st.wMinute;
    now.tm.tm_sec = st.wSecond;
    now.tm.tm_isdst = -1;
    now.ms = st.wMilliseconds;
    return now;
}

std::tm localTime(std::time_t t)
{
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace zelk::platform
