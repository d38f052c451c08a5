#pragma once
// A whole Mifare Classic card in one command: the reader walks the sectors itself, the host
// says which ones and lists what comes back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/request.h"
#include "zelk/terminal/ticket_loop.h"

namespace zelk::terminal {

class CardDumpModel {
public:
    CardDumpModel(CommandExchange& exchange, TicketLoop& loop) : exchange_(exchange), loop_(loop) {}

    // The read of the sectors in a 5-byte hexadecimal mask; nothing when the mask does not parse.
    static std::optional<Request> request(std::string_view maskText, bool withBlock0, bool withTrailers);
    // Halts the ticket loop first, since the answer takes long, then sends. The listing, or
    // no lines when the reader failed.
    std::vector<std::string> read(const Request& request);

private:
    CommandExchange& exchange_;
    TicketLoop& loop_;
};

}  // namespace zelk::terminal
