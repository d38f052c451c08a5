#pragma once
// The reader itself: its identity, its stored parameters, LEDs and buzzer, RF field and power.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/link/protocol.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

// The LED and buzzer byte: green in bits 0-1, red in 2-3, buzzer in 4-5, "common" in bit 7.
std::uint8_t ledBuzzerByte(int green, int red, int buzzer, int common);

// The reader's stored parameters in the order of the parameter list; their value lengths and
// the speed codes are the protocol's.
struct ReaderParameter {
    const char* name;
    std::uint8_t id;
};
extern const std::array<ReaderParameter, 5> kReaderParameters;
// The protocol byte of a field reset, from a position in the list of air protocols whose
// first entry is the reader's default: nothing for that one.
std::optional<std::uint8_t> resetFieldByte(int protocolIndex);

class ReaderModel {
public:
    explicit ReaderModel(CommandExchange& exchange) : exchange_(exchange) {}

    // The identity arrives with the exchange's answer display.
    std::uint8_t getInfo();

    // A stored parameter as read: the speed as its position in protocol::kSpeedRates (-1 for a
    // code outside the list), every other value as hexadecimal text.
    struct ParameterValue {
        int speedIndex = -1;
        std::string text;
    };
    // `index` into kReaderParameters. Nothing unless the reader answered with success.
    std::optional<ParameterValue> readParameter(std::size_t index);

    struct ParameterWrite {
        enum Status {
            Sent,
            NoSpeed,   // the speed is to be written and none is chosen
            BadValue,  // the value text is not the parameter's number of bytes
        } status = Sent;
        std::uint8_t code = 0;  // the final code when sent
    };
    // The speed goes as its position in protocol::kSpeedRates, the others as hexadecimal text.
    ParameterWrite writeParameter(std::size_t index, int speedIndex, std::string_view valueText);

    std::uint8_t setLedsAndBuzzer(int green, int red, int buzzer, int common);
    std::uint8_t resetField(int protocolIndex);
    std::uint8_t fieldOff();
    std::uint8_t minimisePower();

private:
    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
