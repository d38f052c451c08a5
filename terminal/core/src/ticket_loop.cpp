#include "zelk/terminal/ticket_loop.h"

#include <algorithm>

#include "zelk/link/protocol.h"
#include "zelk/terminal/mifare_blocks.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace {

namespace protocol = link::protocol;

// Inventory with one slot: 26 ms time-out, 1-of-4 coding; high data rate, inventory flag, one
// slot; command Inventory; mask length 0.
const Request kInventory{protocol::cmdIso15693, {0x47, 0x26, 0x01, 0x00}};
const Key kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool isLengthVerdict(std::uint8_t code)
{
    return code == protocol::rcWrongLength || code == protocol::rcUnexpectedAck;
}

}  // namespace

TicketLoop::TicketLoop(CommandExchange& exchange, RficModel& rfic, platform::Timer& timer)
    : exchange_(exchange), rfic_(rfic), timer_(timer)
{
    listener_ = exchange_.addAnswerListener([this](std::uint8_t code, const AnswerDisplay&) { commandDone(code); });
    timer_.setHandler([this] { tick(); });
}

TicketLoop::~TicketLoop()
{
    timer_.stop();
    timer_.setHandler({});
    exchange_.removeAnswerListener(listener_);
}

void TicketLoop::commandDone(std::uint8_t code)
{
    // The terminal's own verdicts on an answer's length say the card answered oddly, not that
    // the link is gone.
    const bool cardError = (code >= 6 && code <= 127) || isLengthVerdict(code);
    if (code >= 0xF0 && !isLengthVerdict(code)) {
        if (running() && SimState >= 20) {
            ++view_.failedCycles;
            view_.goodCycles = 0;
        }
        SimState = 0;
    } else if (code == 0 && SimState == 0)
        SimState = 10;
    else if (cardError && SimState > 20)
        SimState = 19;
    else if (code == 3 && SimState == 13)
        SimState = 12;
}

bool TicketLoop::startOrStop()
{
    if (running()) {
        stopped();
        return true;
    }
    const TicketSettings s = settings();
    const int block = static_cast<std::uint8_t>(blockAddress(s.sector, s.offset));
    if (s.cardProtocol == RficProtocol::Iso14443A && (block == 0 || isTrailer(block))) {
        if (onWarning)
            onWarning(kNoTestBlock);
        return false;
    }
    SimState = 0;
    view_.failedCycles = view_.badReadBacks = view_.goodCycles = 0;
    cycles_ = 0;
    repeats_ = 0;
    update_.cancel();
    timer_.start(kSearchIntervalMs);
    setStatus("No Device", StatusColour::Black);
    if (onChange)
        onChange();
    return true;
}

void TicketLoop::stop()
{
    if (running())
        stopped();
}

void TicketLoop::targetChanged()
{
    if (running())
        halt(kTestBlockChanged);
}

void TicketLoop::stopped()
{
    timer_.stop();
    setStatus("Stopped", StatusColour::Black);
    if (onChange)
        onChange();
}

void TicketLoop::halt(const std::string& warning)
{
    stopped();
    if (onWarning)
        onWarning(warning);
}

void TicketLoop::searchPace()
{
    if (timer_.active() && timer_.intervalMs() != kSearchIntervalMs)
        timer_.start(kSearchIntervalMs);
}

void TicketLoop::tick()
{
    ++steps_;
    const std::uint8_t before = SimState;
    const TicketSettings s = settings();
    step(s);
    // A card-cycle step refused over and over (a NACK each time) counts as a failed cycle
    // rather than being repeated every tick for ever.
    if (before > 20 && SimState == before && exchange_.LastResult() != 0) {
        if (++repeats_ >= kMaxRepeats) {
            SimState = 19;
            repeats_ = 0;
        }
    } else {
        repeats_ = 0;
    }
    if (onChange)
        onChange();
}

void TicketLoop::step(const TicketSettings& s)
{
    const auto block = static_cast<std::uint8_t>(blockAddress(s.sector, s.offset));
    switch (SimState) {
    case 0:
        searchPace();
        setStatus("No Device", StatusColour::Black);
        view_.progress = 0;
        chip_ = RficChip::Unknown;
        view_.chipName = chipName(chip_);
        view_.chipRevision.clear();
        update_.cancel();
        exchange_.run(requests::getInfo());
        return;
    case 10: {
        view_.progress = 20;
        // The chip page shows the image: it is rewritten only when page 0 brought something new,
        // not every 100 ms while an unknown chip is asked again.
        const EepromImage before = rfic_.image;
        chip_ = rfic_.identify();
        if (onImage && rfic_.image != before)
            onImage();
        if (SimState != 10)
            return;  // the link went
        view_.chipName = chipName(chip_);
        if (chip_ == RficChip::Unknown) {
            view_.chipRevision.clear();
            setStatus("Unknown RFIC type!!", StatusColour::Red);
            return;
        }
        view_.chipRevision = rfic_.revision();
        setStatus("Device Found", StatusColour::Black);
        SimState = 11;
        if (timer_.active())
            timer_.start(kCycleIntervalMs);
        return;
    }
    case 11: {
        if (!update_.active()) {
            setStatus("EEPROM updating...", StatusColour::Black);
            if (onRepaint)
                onRepaint();
            const RficUpdate::Result r = update_.begin(rfic_, exchange_, updateSettings(), chip_);
            if (onImage)
                onImage();
            if (r == RficUpdate::Result::RetypeData) {
                halt(kRetypeData);
                return;
            }
        }
        const RficUpdate::Result r = update_.step();
        if (SimState != 11) {
            update_.cancel();  // the link went: the loop starts again from the reader
            return;
        }
        switch (r) {
        case RficUpdate::Result::Busy: return;
        case RficUpdate::Result::Written: SimState = 14; return;
        case RficUpdate::Result::NothingToWrite: SimState = 20; return;
        case RficUpdate::Result::RetypeData: halt(kRetypeData); return;
        case RficUpdate::Result::WriteError: halt(kWriteError); return;
        }
        return;
    }
    case 14: {
        // Waiting for the reader to come back after the reset is a search: no faster than it.
        searchPace();
        setStatus("Reconnect Device!", StatusColour::Red);
        const std::uint8_t code = rfic_.resetChip();
        if (code == protocol::rcOk || code == protocol::rcAck || code == protocol::rcNoAnswer)
            SimState = 0;
        return;
    }
    case 19:
        ++view_.failedCycles;
        view_.goodCycles = 0;
        SimState = 20;
        [[fallthrough]];
    case 20:
        setStatus("Search card...", StatusColour::Green);
        if (s.cardProtocol == RficProtocol::Iso14443A) {
            if (exchange_.run(requests::select()) == 0) {
                setStatus("Found card", StatusColour::Blue);
                view_.progress = 60;
                SimState = 21;
            } else {
                view_.progress = 40;
            }
        } else {
            // A tag answered only with at least its flags, and without the error flag.
            const bool found =
                exchange_.run(kInventory) == 0 && exchange_.received() >= 2 && !(exchange_.RxData[1] & 0x01);
            if (found) {
                setStatus("Found card", StatusColour::Blue);
                view_.progress = 80;
                ++view_.goodCycles;
                ++cycles_;
            }
        }
        return;
    case 21:
        if (exchange_.run(requests::authenticate(KeyType::A, block, kTransportKey)) == 0) {
            setStatus("RW card", StatusColour::Blue);
            view_.progress = 80;
            SimState = 22;
        }
        return;
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        if (exchange_.run(requests::readBlock(static_cast<std::uint8_t>((block & 0xFC) | (SimState & 3)))) == 0) {
            view_.progress = 100;
            ++SimState;
        }
        return;
    case 31: {
        // The block is checked before every write, not only at START: a pattern written into a
        // sector trailer locks the sector for good.
        if (s.cardProtocol != RficProtocol::Iso14443A) {
            halt(kTestBlockChanged);
            return;
        }
        if (block == 0 || isTrailer(block)) {
            halt(kNoTestBlock);
            return;
        }
        for (auto& b : pattern_)
            b = static_cast<std::uint8_t>(~b);
        Block data;
        std::copy(pattern_.begin(), pattern_.end(), data.begin());
        if (exchange_.run(requests::writeBlock(block, data)) == 0)
            SimState = 32;
        return;
    }
    case 32:
        if (exchange_.run(requests::readBlock(block)) == 0) {
            if (std::equal(pattern_.begin(), pattern_.end(), exchange_.RxData.begin())) {
                setStatus("OK card", StatusColour::Blue);
                ++view_.goodCycles;
            } else {
                setStatus("Bad card RW", StatusColour::Blue);
                ++view_.badReadBacks;
            }
            ++cycles_;
            SimState = 22;
        }
        return;
    default:
        // A step no tick takes (another panel's NACK3 at 13): look for the reader again.
        SimState = 0;
        return;
    }
}

}  // namespace zelk::terminal
