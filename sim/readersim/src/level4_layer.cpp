#include "zelk/readersim/level4_layer.h"

#include <algorithm>

namespace zelk::sim {

namespace {

// First bytes of ISO/IEC 14443-4 frames.
constexpr std::uint8_t kRats = 0xE0;
constexpr std::uint8_t kPpss = 0xD0;    // low nibble: CID
constexpr std::uint8_t kCidBit = 0x08;  // a CID byte follows the PCB
constexpr std::uint8_t kNadBit = 0x04;  // I-block: a NAD byte follows
constexpr std::uint8_t kChainBit = 0x10;
constexpr std::uint8_t kNakBit = 0x10;
constexpr std::uint8_t kWtxBits = 0x30;
constexpr std::uint8_t kWtxRequest = 0x01;  // the WTXM the card asks for: one more FWT
constexpr std::size_t kCrc = 2;             // CRC_A, counted in FSD and FSC
// A chain longer than any command of the card is a broken host: dropped, not buffered on.
constexpr std::size_t kMaxChain = 1024;

bool isIBlock(std::uint8_t pcb)
{
    return (pcb & 0xE2) == 0x02;
}
bool isRBlock(std::uint8_t pcb)
{
    return (pcb & 0xE6) == 0xA2;
}
bool isSBlock(std::uint8_t pcb)
{
    return (pcb & 0xC7) == 0xC2;
}

}  // namespace

std::size_t Level4Layer::frameSize(unsigned code)
{
    static constexpr std::size_t kSizes[] = {16, 24, 32, 40, 48, 64, 96, 128, 256};
    return code < 9 ? kSizes[code] : 256;
}

std::size_t Level4Layer::fsc() const
{
    return ats_.size() >= 2 ? frameSize(ats_[1] & 0x0F) : 32;
}

void Level4Layer::reset()
{
    active_ = false;
    deselected_ = false;
    ppsAllowed_ = false;
    blockNumber_ = 1;
    cid_ = 0;
    withCid_ = false;
    fsd_ = 32;
    chainIn_.clear();
    pending_.clear();
    chaining_ = false;
    wtxHeld_.clear();
    last_.clear();
}

std::optional<Bytes> Level4Layer::receive(ByteView frame, Level4Faults& faults, const Application& app)
{
    if (frame.empty() || deselected_)
        return std::nullopt;
    if (Level4Faults::take(faults.mute))
        return std::nullopt;
    if (!active_)
        return activate(frame);
    // A frame longer than the card takes is a transmission error to it.
    if (frame.size() + kCrc > fsc())
        return std::nullopt;
    if ((frame[0] & 0xF0) == kPpss && ppsAllowed_)
        return pps(frame);
    ppsAllowed_ = false;
    return block(frame, faults, app);
}

std::optional<Bytes> Level4Layer::activate(ByteView frame)
{
    // RATS: E0, then FSDI in the high nibble and the CID in the low one; CID 15 is reserved.
    if (frame.size() != 2 || frame[0] != kRats || (frame[1] & 0x0F) == 0x0F)
        return std::nullopt;
    reset();
    active_ = true;
    ppsAllowed_ = true;
    fsd_ = frameSize(frame[1] >> 4);
    cid_ = frame[1] & 0x0F;
    return ats_;
}

std::optional<Bytes> Level4Layer::pps(ByteView frame)
{
    ppsAllowed_ = false;
    if ((frame[0] & 0x0F) != cid_ || frame.size() < 2)
        return std::nullopt;
    // PPS0 0x11 announces PPS1, 0x01 leaves the rates at 106 kbit/s.
    if (frame[1] == 0x01 && frame.size() == 2)
        return Bytes{frame[0]};
    if (frame[1] != 0x11 || frame.size() != 3)
        return std::nullopt;
    // PPS1: DSI in bits 4..3, DRI in bits 2..1; each must be a rate TA offers.
    const unsigned dsi = frame[2] >> 2 & 3, dri = frame[2] & 3;
    const std::uint8_t ta = ats_.size() >= 3 && (ats_[1] & 0x10) ? ats_[2] : 0x00;
    auto offered = [](unsigned code, std::uint8_t bits) { return code == 0 || (bits >> (code - 1) & 1); };
    if ((frame[2] & 0xF0) || !offered(dsi, ta >> 4 & 7) || !offered(dri, ta & 7))
        return std::nullopt;
    if ((ta & 0x80) && dsi != dri)
        return std::nullopt;  // the card takes only the same rate both ways
    return Bytes{frame[0]};
}

Bytes Level4Layer::header(std::uint8_t pcb) const
{
    if (!withCid_)
        return Bytes{pcb};
    return Bytes{static_cast<std::uint8_t>(pcb | kCidBit), cid_};
}

Bytes Level4Layer::remember(Bytes b)
{
    last_ = b;
    return b;
}

Bytes Level4Layer::nextIBlock()
{
    const std::size_t room = fsd_ - kCrc - (withCid_ ? 2 : 1);
    const bool more = pending_.size() > room;
    Bytes b = header(static_cast<std::uint8_t>(0x02 | blockNumber_ | (more ? kChainBit : 0)));
    const std::size_t n = std::min(room, pending_.size());
    b.insert(b.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
    chaining_ = more;
    return remember(std::move(b));
}

std::optional<Bytes> Level4Layer::block(ByteView frame, Level4Faults& faults, const Application& app)
{
    const std::uint8_t pcb = frame[0];
    std::size_t at = 1;
    if (pcb & kCidBit) {
        if (frame.size() < 2 || (frame[1] & 0x0F) != cid_)
            return std::nullopt;  // meant for another card
        at = 2;
    } else if (cid_ != 0) {
        return std::nullopt;  // a card given a CID answers only blocks that carry it
    }
    withCid_ = pcb & kCidBit;

    if (isIBlock(pcb)) {
        if (pcb & kNadBit)
            return std::nullopt;  // no NAD: the ATS does not offer it
        // Rule D: an I-block toggles the card's block number, whatever number it carries.
        blockNumber_ ^= 1;
        chainIn_.insert(chainIn_.end(), frame.begin() + static_cast<std::ptrdiff_t>(at), frame.end());
        if (chainIn_.size() > kMaxChain) {
            chainIn_.clear();
            return std::nullopt;
        }
        if (pcb & kChainBit)
            return remember(header(static_cast<std::uint8_t>(0xA2 | blockNumber_)));
        const Bytes command = std::move(chainIn_);
        chainIn_.clear();
        pending_ = app(command);
        if (Level4Faults::take(faults.wtx)) {
            wtxHeld_ = std::move(pending_);
            pending_.clear();
            Bytes s = header(0xC2 | kWtxBits);
            s.push_back(kWtxRequest);
            return s;
        }
        return nextIBlock();
    }

    if (isRBlock(pcb)) {
        const std::uint8_t number = pcb & 1;
        // Rule 11: the reader missed the card's last block; send it again.
        if (number == blockNumber_)
            return last_.empty() ? std::nullopt : std::optional<Bytes>(last_);
        // Rule 12: a NAK for a block the card never sent is answered with an ACK.
        if (pcb & kNakBit)
            return header(static_cast<std::uint8_t>(0xA2 | blockNumber_));
        // Rule 13: an ACK of the card's chained block asks for the next one.
        if (!chaining_)
            return std::nullopt;
        blockNumber_ ^= 1;
        return nextIBlock();
    }

    if (isSBlock(pcb)) {
        if ((pcb & kWtxBits) == 0 && frame.size() == at) {
            deselected_ = true;  // S(DESELECT): answered, then the card sleeps (HALT)
            return header(0xC2);
        }
        if ((pcb & kWtxBits) == kWtxBits && frame.size() == at + 1 && !wtxHeld_.empty()) {
            // The reader's S(WTX) answer: the held-back answer follows.
            pending_ = std::move(wtxHeld_);
            wtxHeld_.clear();
            return nextIBlock();
        }
    }
    return std::nullopt;
}

}  // namespace zelk::sim
