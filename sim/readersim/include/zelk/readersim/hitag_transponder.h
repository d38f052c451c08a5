#pragma once
// A HITAG S 2048 transponder in plain memory mode: 64 pages of 4 bytes, page 0 its UID (read
// only), page 1 its configuration. It speaks the advanced protocol: a UID request (5 bits)
// brings the 32-bit UID and ends a selection; SELECT (00000, the UID, CRC-8) brings the configuration page with a
// CRC-8; selected, it reads a page (1100) or a block from a page to the end of its block of
// four (1101), writes a page (1000) or a block (1001) after acknowledging the command with
// the two bits 01 and then each 32-bit data frame the same way, and goes quiet (0111) until the
// field is switched off. Frames whose CRC-8 is wrong are ignored, as is anything it does not
// expect in its state.
#include <optional>

#include "zelk/readersim/card.h"

namespace zelk::sim {

// Bits on the air, most significant first; the (count mod 8) odd bits are right-aligned in
// the first byte, as the reader carries them.
struct HitagBits {
    unsigned count = 0;
    Bytes bytes;
    bool operator==(const HitagBits&) const = default;
};

class HitagSTransponder : public NonIso14443ACard {
public:
    static constexpr std::size_t kPages = 64;
    enum class State { Ready, Selected, Quiet };

    explicit HitagSTransponder(Bytes uid);

    AirInterface air() const override { return AirInterface::Hitag; }
    // Page 0 holds the UID.
    std::string checkImage() const override;
    std::string stateName() const override;

    State tagState() const { return state_; }
    // One frame from the reader; the transponder's answer, or nothing when it stays silent.
    std::optional<HitagBits> receive(const HitagBits& frame);

protected:
    void resetSession() override;

private:
    std::optional<HitagBits> command(unsigned code, unsigned page);
    std::optional<HitagBits> writeData(const HitagBits& frame);
    HitagBits pagesWithCrc(unsigned first, unsigned count) const;

    State state_ = State::Ready;
    // A write in progress: the next page to write and the last page it may reach.
    std::optional<unsigned> writePage_;
    unsigned writeLast_ = 0;
};

}  // namespace zelk::sim
