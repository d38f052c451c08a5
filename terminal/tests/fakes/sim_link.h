#pragma once
// A link straight into the simulated reader, in process: a data answer comes back with code 0,
// a status answer with its status byte as the code. `silent` makes the reader stop answering.
#include <algorithm>

#include "zelk/link/protocol.h"
#include "zelk/readersim/reader.h"
#include "zelk/terminal/reader_link.h"

namespace zelk::terminal::fakes {

class SimLink : public ReaderLink {
public:
    bool setPortParams(TComInfo) override { return true; }
    bool setIPParams(std::int32_t, const sockaddr_in&) override { return true; }
    void setTimeouts(TComInfo) override {}
    void setProtocolParams(TProtocolInfo) override {}
    std::uint8_t io(std::uint8_t, std::uint8_t command, std::int32_t len, const std::uint8_t* data,
                    std::int32_t* answerLen, std::uint8_t* answer) override
    {
        ++requests;
        *answerLen = 0;
        if (silent)
            return link::protocol::rcNoAnswer;
        const sim::ReaderAnswer a = reader.handle(command, ByteView(data, static_cast<std::size_t>(len)));
        if (a.isStatus)
            return a.body.empty() ? std::uint8_t{link::protocol::rcUnparsable} : a.body[0];
        std::copy(a.body.begin(), a.body.end(), answer);
        *answerLen = static_cast<std::int32_t>(a.body.size());
        return 0;
    }
    sim::Reader reader;
    bool silent = false;
    unsigned requests = 0;
};

}  // namespace zelk::terminal::fakes
