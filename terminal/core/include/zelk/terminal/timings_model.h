#pragma once
// The reader's ISO/IEC 14443-4 timings (its own timer, the frame waiting time with and
// without the transmission), kept as reader parameters.
#include <cstdint>
#include <string>

#include "zelk/link/protocol.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

class TimingsModel {
public:
    explicit TimingsModel(CommandExchange& exchange) : exchange_(exchange) {}
    // The 32-bit value of protocol::paramTimer, paramFwt or paramFwtTx as signed decimal text;
    // "0" when the read fails or comes short.
    std::string readTiming(std::uint8_t parameter);

private:
    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
