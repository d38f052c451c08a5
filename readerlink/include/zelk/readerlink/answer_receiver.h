#pragma once
// The reader link's answer receiver: takes the reader's bytes one at a time, undoes the stuffing
// and runs the FCS as they come, so a frame is judged the moment its end byte arrives.
#include <array>
#include <cstddef>
#include <cstdint>

#include "zelk/common/bytes.h"
#include "zelk/readerlink/transactor.h"

namespace zelk::readerlink {

// RFC 1662, section C.2: the FCS-16 register run over a frame and its own (complemented,
// low byte first) FCS ends at this value when nothing was spoilt.
inline constexpr std::uint16_t kGoodFcsResidue = 0xF0B8;

class AnswerReceiver {
public:
    enum class State { Idle, InFrame, AfterEscape };

    // Idle with an empty buffer.
    void reset();
    // Feeds one received byte. True when it ended a frame that holds at least sequence, kind
    // and FCS, whose FCS is good and whose sequence byte is `sequence`; frame() then holds
    // it. Every other frame (spoilt, too short, too long, someone else's) is dropped silently.
    bool push(std::uint8_t byte, std::uint8_t sequence);

    State state() const { return state_; }
    bool inFrame() const { return state_ != State::Idle; }
    // The accepted frame without delimiters and stuffing: sequence, kind, body, FCS.
    ByteView frame() const { return ByteView(buffer_.data(), length_); }

private:
    void store(std::uint8_t byte);

    State state_ = State::Idle;
    std::array<std::uint8_t, kFrameBufferSize> buffer_{};
    std::size_t length_ = 0;
    std::uint16_t fcs_ = 0;
};

}  // namespace zelk::readerlink
