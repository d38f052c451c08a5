#include "zelk/terminal/reader_model.h"

#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace {
// Speed codes start at 3 (9600 bit/s).
constexpr int kFirstSpeedCode = 3;
}  // namespace

std::uint8_t ledBuzzerByte(int green, int red, int buzzer, int common)
{
    return static_cast<std::uint8_t>((green & 3) | (red & 3) << 2 | (buzzer & 3) << 4 | (common & 1) << 7);
}

const std::array<ReaderParameter, 5> kReaderParameters = {{
    {"Speed", kParamSpeed, 1},
    {"Common Flags", kParamCommonFlags, 1},
    {"Authorise", kParamAuthorise, 8},
    {"Guarantee", kParamGuarantee, 6},
    {"Special Flags", kParamSpecialFlags, 1},
}};

const std::array<std::uint32_t, 8> kSpeedRates = {9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600};

std::optional<std::uint8_t> resetFieldByte(int protocolIndex)
{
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
    case kParamSpeed: {
        const int code = rx[0];
        const int last = kFirstSpeedCode + static_cast<int>(kSpeedRates.size()) - 1;
        v.speedIndex = code >= kFirstSpeedCode && code <= last ? code - kFirstSpeedCode : -1;
        break;
    }
    case kParamCommonFlags:
    case kParamSpecialFlags:
        v.text = hexWithTrailingBlanks(rx.data(), 1);
        break;
    default:
        v.text = StrToHex(rx.data(), static_cast<std::size_t>(param.length));
        break;
    }
    return v;
}

ReaderModel::ParameterWrite ReaderModel::writeParameter(std::size_t index, int speedIndex, std::string_view valueText)
{
    const ReaderParameter& param = kReaderParameters[index];
    Bytes value(static_cast<std::size_t>(param.length));
    if (param.id == kParamSpeed) {
        // After a read of a code outside the list no speed is chosen, and there is none to send.
        if (speedIndex < 0)
            return {ParameterWrite::NoSpeed};
        value[0] = static_cast<std::uint8_t>(speedIndex + kFirstSpeedCode);
    } else if (ParseHexBytes(valueText, value.data(), value.size()) != ParseResult::Ok) {
        return {ParameterWrite::BadValue};
    }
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
