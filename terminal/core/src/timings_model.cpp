/*
 * Reads and writes the reader's timing parameters as decimal text through the exchange. A read
 * turns the first four answer bytes, little-endian, into a signed number. A write parses the text
 * as an unsigned 32-bit number and sends it as four little-endian bytes.
 */
#include "zelk/terminal/timings_model.h"

#include "zelk/common/bytes.h"
#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

std::string TimingsModel::readTiming(std::uint8_t parameter)
{
    if (exchange_.run(requests::readParameter(parameter)) != 0)
        return "0";
    // Four bytes are needed to make the number, so a shorter answer is noted and shown as 0, the
    // same as a failed exchange.
    if (exchange_.RxLen < 4) {
        exchange_.note("Timing: " + std::to_string(exchange_.RxLen) + " bytes came, 4 expected");
        return "0";
    }
    return std::to_string(static_cast<std::int32_t>(le32(exchange_.RxData.data())));
}

TimingsModel::Write TimingsModel::writeTiming(std::uint8_t parameter, std::string_view text, std::uint8_t* code)
{
    // A wrapped value would be written silently: beyond 32 bits is a typing error.
    const auto value = text.empty() ? std::optional<std::uint32_t>(0) : parseUnsigned32(text);
    if (!value)
        return Write::BadValue;
    Bytes v;
    putLe32(v, *value);
    const std::uint8_t c = exchange_.run(requests::writeParameter(parameter, v));
    if (code)
        *code = c;
    return Write::Sent;
}

}  // namespace zelk::terminal
