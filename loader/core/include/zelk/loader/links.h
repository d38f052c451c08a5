#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace zelk::loader {

// Results of a link's own waits for an answer; each link tells the engine what they come to
// as a LoaderLink::Outcome.
enum class LinkResult {
    Frame = 0,       // an answer frame, unescaped, at the buffer's start
    Nothing = 1,     // nothing (usable) received within the time-out
    Incomplete = 2,  // COM: bytes but no frame; network: link error
    Stopped = 3,     // the stop signal was raised
    Error = 4,       // COM: read error or buffer overflow
};

inline constexpr std::size_t kAnswerBufferSize = 4096;
using AnswerBuffer = std::array<std::uint8_t, kAnswerBufferSize>;
inline constexpr const char* kProgramTitle = "Загрузчик ПО";

}  // namespace zelk::loader
