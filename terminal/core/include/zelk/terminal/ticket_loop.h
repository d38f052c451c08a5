#pragma once
// The ticket application simulation: a state machine over the reader that takes at most one
// step per timer tick. Its state also follows every answer of the exchange, whoever sent the
// command, so a link failure anywhere sends it back to looking for the reader.
#include <cstdint>

#include "zelk/platform/clock.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

class TicketLoop {
public:
    // Follows the answers of `exchange` from now on; steps when `timer` fires.
    TicketLoop(CommandExchange& exchange, platform::Timer& timer, const platform::Clock& clock);
    ~TicketLoop();
    TicketLoop(const TicketLoop&) = delete;
    TicketLoop& operator=(const TicketLoop&) = delete;

    // The step: 0 looks for the reader, 10 for its chip, from 19 on the card cycle runs.
    std::uint8_t SimState = 0;

    // How the final code of any command moves the step: a link failure (0xF0..0xFF) back to 0;
    // success at 0 to 10; a card's refusal (6..127) during the card cycle (above 20) to 19,
    // which counts the cycle as failed; NACK3 at 13 to 12. Other codes leave it.
    void commandDone(std::uint8_t code);

    bool running() const { return timer_.active(); }
    // Halts the loop where it stands, as before a long command from elsewhere.
    void stop();
    // One step per tick; the steps themselves are not built yet.
    void tick();

private:
    CommandExchange& exchange_;
    platform::Timer& timer_;
    const platform::Clock& clock_;  // for the steps' own waits
    int listener_;
};

}  // namespace zelk::terminal
