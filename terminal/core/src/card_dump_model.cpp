/*
 * Turns a typed card-read mask into a request and runs it, listing the blocks of the answer.
 */
#include "zelk/terminal/card_dump_model.h"

#include <array>

#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/mifare_blocks.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

std::optional<Request> CardDumpModel::request(std::string_view maskText, bool withBlock0, bool withTrailers)
{
    std::array<std::uint8_t, 5> mask{};
    // Fewer than five mask bytes, or a character that is not hex, give no request.
    if (ParseHexBytes(maskText, mask.data(), mask.size()) != ParseResult::Ok)
        return std::nullopt;
    return requests::readCard(withBlock0, withTrailers, mask);
}

std::vector<std::string> CardDumpModel::read(const Request& request)
{
    loop_.stop();
    // Any nonzero final code gives an empty listing.
    if (exchange_.run(request) != 0)
        return {};
    return dumpListing(exchange_.RxData.data(), exchange_.RxLen);
}

}  // namespace zelk::terminal
