#pragma once
// The reader's ISO/IEC 14443-4 timings, kept as reader parameters: its own timer, the frame
// waiting time in force with and without the transmission (read only), and the guard and
// frame waiting times it is set to.
#include <cstdint>
#include <string>
#include <string_view>

#include "zelk/link/protocol.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

class TimingsModel {
public:
    explicit TimingsModel(CommandExchange& exchange) : exchange_(exchange) {}
    // The 32-bit value of a timing parameter as signed decimal text; "0" when the read fails
    // or comes short.
    std::string readTiming(std::uint8_t parameter);

    enum class Write { Sent, BadValue };
    // Unsigned decimal digits (an empty text is 0) up to 4294967295; anything else is refused
    // unsent. `code` is the final code when sent.
    Write writeTiming(std::uint8_t parameter, std::string_view text, std::uint8_t* code = nullptr);

private:
    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
