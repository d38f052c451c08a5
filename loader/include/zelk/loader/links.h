#pragma once
#include <cstddef>
#include <cstdint>

namespace zelk::loader {

// Results of waiting for an answer, as the exchange engine tells them apart.
enum class LinkResult {
    Frame = 0,       // an answer frame, unescaped, at the buffer's start
    Nothing = 1,     // nothing (usable) received within the time-out
    Incomplete = 2,  // COM: bytes but no frame; network: link error
    Stopped = 3,     // the stop signal was raised
    Error = 4,       // COM: read error or buffer overflow
};

inline constexpr std::size_t kAnswerBufferSize = 4096;
inline constexpr const char* kProgramTitle = "Загрузчик ПО";

}  // namespace zelk::loader
