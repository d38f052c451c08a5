#pragma once
// ISO/IEC 14443-3 type A: finding, halting and waking a card. Its identity arrives with the
// exchange's answer display.
#include <cstdint>

#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

class Level3Model {
public:
    explicit Level3Model(CommandExchange& exchange) : exchange_(exchange) {}
    std::uint8_t fullSelect();
    std::uint8_t wakeUp();
    std::uint8_t halt();
    std::uint8_t reselect();

private:
    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
