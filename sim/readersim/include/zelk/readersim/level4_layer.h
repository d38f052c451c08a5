#pragma once
// The card side of the ISO/IEC 14443-4 half-duplex block protocol: activation by RATS with
// the ATS, PPS, I-blocks with block numbers and chaining, R(ACK)/R(NAK), S(DESELECT) and
// S(WTX). The reader carries the blocks (command 0x4A); the card's application sees only
// whole information fields.
#include <cstdint>
#include <functional>
#include <optional>

#include "zelk/common/bytes.h"

namespace zelk::sim {

using zelk::Bytes;
using zelk::ByteView;

// Faults of the card's level-4 answers, each for its count of blocks. The reader holds them
// and hands them to whichever card is selected.
struct Level4Faults {
    unsigned mute = 0;    // the next blocks are lost on the air: no processing, no answer
    unsigned wtx = 0;     // the next I-block answers come after an S(WTX) request
    unsigned badMac = 0;  // the next answers that carry a MAC have it spoilt

    bool any() const { return mute || wtx || badMac; }
    static bool take(unsigned& counter)
    {
        if (counter == 0)
            return false;
        --counter;
        return true;
    }
};

class Level4Layer {
public:
    // The application: one command's information field in, the answer's out.
    using Application = std::function<Bytes(ByteView command)>;

    // `ats` is the whole answer to select, TL first. Its T0 gives the card's frame size.
    explicit Level4Layer(Bytes ats) : ats_(std::move(ats)) {}

    // Back to ISO/IEC 14443-3 (power-up, select, halt): RATS is needed again.
    void reset();
    bool active() const { return active_; }
    // True once the card has answered S(DESELECT); its owner then halts it.
    bool deselected() const { return deselected_; }

    // One frame from the reader (without CRC_A); the card's frame, or nothing when the card
    // stays mute (ISO/IEC 14443-4 has a card ignore what it cannot take).
    std::optional<Bytes> receive(ByteView frame, Level4Faults& faults, const Application& app);

    // Frame sizes in bytes, CRC included: the reader's (from RATS) and the card's (from T0).
    std::size_t fsd() const { return fsd_; }
    std::size_t fsc() const;
    std::uint8_t cid() const { return cid_; }

    // The FSCI/FSDI code to bytes table of ISO/IEC 14443-4; codes above 8 count as 256.
    static std::size_t frameSize(unsigned code);

private:
    std::optional<Bytes> activate(ByteView frame);
    std::optional<Bytes> pps(ByteView frame);
    std::optional<Bytes> block(ByteView frame, Level4Faults& faults, const Application& app);
    // The answer's next I-block from `pending_`, chained when it does not fit the reader's FSD.
    Bytes nextIBlock();
    Bytes header(std::uint8_t pcb) const;
    Bytes remember(Bytes b);

    Bytes ats_;
    bool active_ = false;
    bool deselected_ = false;
    bool ppsAllowed_ = false;
    std::uint8_t blockNumber_ = 1;  // ISO/IEC 14443-4 rule C: the card starts at 1
    std::uint8_t cid_ = 0;
    bool withCid_ = false;  // the last block carried a CID, so the answer does too
    std::size_t fsd_ = 32;
    Bytes chainIn_;   // information fields of a chain from the reader so far
    Bytes pending_;   // the rest of a chained answer
    bool chaining_ = false;
    Bytes wtxHeld_;   // an answer held back behind an S(WTX) request
    Bytes last_;      // the last block sent, for a retransmission
};

}  // namespace zelk::sim
