#include "zelk/terminal/ticket_loop.h"

namespace zelk::terminal {

TicketLoop::TicketLoop(CommandExchange& exchange, platform::Timer& timer, const platform::Clock& clock)
    : exchange_(exchange), timer_(timer), clock_(clock)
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
    if (code >= 0xF0)
        SimState = 0;
    else if (code == 0 && SimState == 0)
        SimState = 10;
    else if (code >= 6 && code <= 127 && SimState > 20)
        SimState = 19;
    else if (code == 3 && SimState == 13)
        SimState = 12;
}

void TicketLoop::stop()
{
    timer_.stop();
}

void TicketLoop::tick() {}

}  // namespace zelk::terminal
