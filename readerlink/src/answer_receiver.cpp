#include "zelk/readerlink/answer_receiver.h"

#include "zelk/common/crc.h"
#include "zelk/link/frame.h"

namespace zelk::readerlink {

namespace {

using Fcs = common::Crc<common::kCrc16IbmSdlc>;

// Sequence, kind and the two FCS bytes.
constexpr std::size_t kShortestFrame = 4;

}  // namespace

void AnswerReceiver::reset()
{
    state_ = State::Idle;
    length_ = 0;
}

void AnswerReceiver::store(std::uint8_t byte)
{
    // A frame that would outgrow the buffer is line garbage; wait for the next start byte.
    if (length_ >= buffer_.size()) {
        state_ = State::Idle;
        return;
    }
    buffer_[length_++] = byte;
    fcs_ = Fcs::update(fcs_, ByteView(&byte, 1));
    state_ = State::InFrame;
}

bool AnswerReceiver::push(std::uint8_t byte, std::uint8_t sequence)
{
    // A start byte in any state begins a frame anew: the reader restarts a frame it broke off.
    if (byte == link::kStart) {
        state_ = State::InFrame;
        length_ = 0;
        fcs_ = Fcs::init();
        return false;
    }
    switch (state_) {
    case State::Idle: return false;
    case State::AfterEscape:
        // Only the complements of the three reserved bytes may follow an escape.
        if (byte <= static_cast<std::uint8_t>(~link::kStart))
            store(static_cast<std::uint8_t>(~byte));
        else
            state_ = State::Idle;
        return false;
    case State::InFrame:
        if (byte == link::kEscape) {
            state_ = State::AfterEscape;
            return false;
        }
        if (byte != link::kEnd) {
            store(byte);
            return false;
        }
        state_ = State::Idle;
        return length_ >= kShortestFrame && fcs_ == kGoodFcsResidue && buffer_[0] == sequence;
    }
    return false;
}

}  // namespace zelk::readerlink
