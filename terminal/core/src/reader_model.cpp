/*
 * Reads and sets reader-level settings through the exchange: device info, the five parameters of
 * kReaderParameters, the LEDs and buzzer, the field and the power mode. Parameters are addressed
 * by their index in that table; a read turns the raw value into a speed list index or hex text,
 * and a write turns the same forms back into bytes of the parameter's length.
 */
#include "zelk/terminal/reader_model.h"

#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace protocol = link::protocol;

std::uint8_t ledBuzzerByte(int green, int red, int buzzer, int common)
{
    // Green takes bits 0–1, red 2–3, buzzer 4–5 and common bit 7; green 1, red 2, buzzer 0, common
    // 1 gives 0x89.
    return static_cast<std::uint8_t>((green & 3) | (red & 3) << 2 | (buzzer & 3) << 4 | (common & 1) << 7);
}

const std::array<ReaderParameter, 5> kReaderParameters = {{
    {"Speed", protocol::paramSpeed},
    {"Common Flags", protocol::paramCommonFlags},
    {"Authorise", protocol::paramAuthorise},
    {"Guarantee", protocol::paramGuarantee},
    {"Special Flags", protocol::paramSpecialFlags},
}};

std::optional<std::uint8_t> resetFieldByte(int protocolIndex)
{
    // Index 0 means no protocol and a plain reset; index 2 sends protocol byte 1.
    if (protocolIndex <= 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(protocolIndex - 1);
}

std::uint8_t ReaderModel::getInfo()
{
    return exchange_.run(requests::getInfo());
}

std::optional<ReaderModel::ParameterValue> ReaderModel::readParameter(std::size_t index)
{
    const ReaderParameter& param = kReaderParameters[index];
    if (exchange_.run(requests::readParameter(param.id)) != 0)
        return std::nullopt;
    const auto& rx = exchange_.RxData;
    ParameterValue v;
    switch (param.id) {
    case protocol::paramSpeed:
        // The speed index is the code's offset from kFirstSpeedCode; a code baudOfSpeedCode does
        // not know gives -1.
        v.speedIndex = protocol::baudOfSpeedCode(rx[0]) ? rx[0] - protocol::kFirstSpeedCode : -1;
        break;
    case protocol::paramCommonFlags:
    case protocol::paramSpecialFlags: v.text = hexWithTrailingBlanks(rx.data(), 1); break;
    // Other parameters show as hex over their full value length.
    default: v.text = StrToHex(rx.data(), protocol::paramValueLength(param.id)); break;
    }
    return v;
}

ReaderModel::ParameterWrite ReaderModel::writeParameter(std::size_t index, int speedIndex, std::string_view valueText)
{
    const ReaderParameter& param = kReaderParameters[index];
    Bytes value(protocol::paramValueLength(param.id));
    if (param.id == protocol::paramSpeed) {
        // After a read of a code outside the list no speed is chosen, and there is none to send.
        if (speedIndex < 0)
            return {ParameterWrite::NoSpeed};
        // The reverse of the read: the index plus kFirstSpeedCode is the code sent.
        value[0] = static_cast<std::uint8_t>(speedIndex + protocol::kFirstSpeedCode);
    } else if (ParseHexBytes(valueText, value.data(), value.size()) != ParseResult::Ok) {
        return {ParameterWrite::BadValue};
    }
    // Only a request that went out carries the reader's code.
    return {ParameterWrite::Sent, exchange_.run(requests::writeParameter(param.id, value))};
}

std::uint8_t ReaderModel::setLedsAndBuzzer(int green, int red, int buzzer, int common)
{
    return exchange_.run(requests::ledsAndBuzzer(ledBuzzerByte(green, red, buzzer, common)));
}

std::uint8_t ReaderModel::resetField(int protocolIndex)
{
    return exchange_.run(requests::resetField(resetFieldByte(protocolIndex)));
}

std::uint8_t ReaderModel::fieldOff()
{
    return exchange_.run(requests::fieldOff());
}

std::uint8_t ReaderModel::minimisePower()
{
    return exchange_.run(requests::minimisePower());
}

}  // namespace zelk::terminal
