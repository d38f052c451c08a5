#pragma once
// The ticket application simulation: a state machine over the reader that takes at most one
// reader command per timer tick. It finds the reader, recognises its RF chip, brings the chip's
// configuration up to date and then cycles over cards, counting good and bad cycles. Its state
// also follows every answer of the exchange, whoever sent the command, so a link failure
// anywhere sends it back to looking for the reader.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "zelk/platform/clock.h"
#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/rfic_model.h"

namespace zelk::terminal {

enum class StatusColour : std::uint8_t { Black, Red, Green, Blue };

// What the loop's panel shows after every tick.
struct TicketView {
    std::string status = "Press START";
    StatusColour colour = StatusColour::Black;
    int progress = 0;
    std::string chipName = "?";
    std::string chipRevision;
    std::uint32_t failedCycles = 0;
    std::uint32_t badReadBacks = 0;
    std::uint32_t goodCycles = 0;  // since the last failed cycle
};

// What the loop reads from its panel at START and at every tick.
struct TicketSettings {
    RficProtocol cardProtocol = RficProtocol::Iso14443A;
    int sector = 1, offset = 0;  // the test block, as the Mifare page gives it
};

class TicketLoop {
public:
    static constexpr unsigned kSearchIntervalMs = 100;
    static constexpr unsigned kCycleIntervalMs = 1;
    // A card-cycle step refused this many times in a row counts as a failed cycle.
    static constexpr unsigned kMaxRepeats = 5;
    // Why the loop refuses or leaves a test block.
    static constexpr const char* kNoTestBlock = "Block 0 and sector trailers cannot be test blocks!";
    static constexpr const char* kTestBlockChanged = "Test block changed: the loop stopped.";
    // The pattern written first is the complement of this one.
    static constexpr std::array<std::uint8_t, 16> kInitialPattern = {'A', 'B', 'C', ' ', 'E', 'F', 'G', ' ',
                                                                     'H', 'I', 'S', ' ', 'F', 'E', 'R', 0};

    // Follows the answers of `exchange` from now on; steps when `timer` fires. The chip tools
    // share `rfic`'s image with the configuration update.
    TicketLoop(CommandExchange& exchange, RficModel& rfic, platform::Timer& timer);
    ~TicketLoop();
    TicketLoop(const TicketLoop&) = delete;
    TicketLoop& operator=(const TicketLoop&) = delete;

    // The step: 0 looks for the reader, 10 for its chip, 11 updates it, 14 resets it, from 19
    // on the card cycle runs.
    std::uint8_t SimState = 0;

    // How the final code of any command moves the step: a link failure (0xF0..0xFF but the
    // terminal's own length verdicts) back to 0, and while the loop runs its cards (20 on) that
    // is a failed cycle too; success at 0 to 10; a card's refusal (6..127, or a wrong answer
    // length) during the card cycle (above 20) to 19, which counts the cycle as failed; NACK3 at
    // 13 to 12. Other codes leave it.
    void commandDone(std::uint8_t code);

    // The panel's settings, read at START and at every tick.
    std::function<TicketSettings()> settings = [] { return TicketSettings{}; };
    // The configuration update's settings, read when an update begins.
    std::function<RficUpdateSettings()> updateSettings = [] { return RficUpdateSettings{}; };
    // After every tick and every START/STOP: the panel shows the view.
    std::function<void()> onChange;
    // A warning box; the timer is already stopped when it is called.
    std::function<void(const std::string&)> onWarning;
    // The chip's image changed (identification or the update; the chip page shows it).
    std::function<void()> onImage;
    // Before a step that blocks a while (the update): the panel repaints first.
    std::function<void()> onRepaint;

    bool running() const { return timer_.active(); }
    // The configuration update is under way: the chip page's own tools wait for it.
    bool updating() const { return running() && update_.active(); }
    // Starts a stopped loop, stops a running one (the panel's "START"/"STOP"). Starting refuses
    // a test block that is block 0 or a sector trailer, as its patterns would lock the sector
    // for good. False when it refused.
    bool startOrStop();
    // Halts the loop where it stands, as STOP does (before a long command from elsewhere).
    void stop();
    // The test block or the card protocol was changed: a running loop stops with a warning
    // rather than go on with a block nobody checked.
    void targetChanged();
    // One step.
    void tick();

    const TicketView& view() const { return view_; }
    const std::array<std::uint8_t, 16>& pattern() const { return pattern_; }
    // Steps taken since the program started (for the benchmark).
    std::uint64_t steps() const { return steps_; }
    // Card cycles completed (good or bad read-back) since START.
    std::uint64_t cycles() const { return cycles_; }

private:
    void step(const TicketSettings& s);
    void setStatus(const char* text, StatusColour colour)
    {
        view_.status = text;
        view_.colour = colour;
    }
    // Timer off, "Stopped" shown.
    void stopped();
    // Stops the loop, then the warning box.
    void halt(const std::string& warning);
    // The reader search's pace, also while the chip resets.
    void searchPace();

    CommandExchange& exchange_;
    RficModel& rfic_;
    platform::Timer& timer_;
    int listener_;
    TicketView view_;
    RficChip chip_ = RficChip::Unknown;
    RficUpdate update_;
    std::array<std::uint8_t, 16> pattern_ = kInitialPattern;
    unsigned repeats_ = 0;
    std::uint64_t steps_ = 0, cycles_ = 0;
};

}  // namespace zelk::terminal
