#pragma once
#include <cstdint>

namespace zelk::platform {

// Monotonic millisecond tick; wraps at 2^32 like the tick counters device code is used to.
std::uint32_t tickMs();
// Monotonic milliseconds that never wrap, for durations inside one process.
std::uint64_t monoMs();
void sleepMs(unsigned ms);

}  // namespace zelk::platform
