#pragma once
// A link whose next answer the test sets, recording what the terminal pushed and sent.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "zelk/common/bytes.h"
#include "zelk/terminal/reader_link.h"

namespace zelk::terminal::fakes {

class FakeLink : public ReaderLink {
public:
    bool setPortParams(TComInfo info) override
    {
        ports.push_back(info.Port);
        calls.push_back("port " + std::to_string(info.ReadTotalTimeout));
        return true;
    }
    bool setIPParams(std::int32_t proto, const sockaddr_in&) override
    {
        ipProtos.push_back(proto);
        calls.push_back("ip");
        return true;
    }
    void setTimeouts(TComInfo info) override { calls.push_back("timeouts " + std::to_string(info.ReadTotalTimeout)); }
    void setProtocolParams(TProtocolInfo) override {}
    std::uint8_t io(std::uint8_t address, std::uint8_t command, std::int32_t len, const std::uint8_t* data,
                    std::int32_t* answerLen, std::uint8_t* answer) override
    {
        calls.push_back("io");
        if (onIo)
            onIo();
        lastAddress = address;
        lastCommand = command;
        sent.assign(data, data + len);
        *answerLen = static_cast<std::int32_t>(answerData.size());
        std::copy(answerData.begin(), answerData.end(), answer);
        return code;
    }
    std::uint8_t code = 0;
    Bytes answerData;
    Bytes sent;
    std::uint8_t lastCommand = 0, lastAddress = 0;
    std::vector<int> ports;
    std::vector<int> ipProtos;
    std::vector<std::string> calls;
    // Runs as a request goes out, to look at the terminal at that moment.
    std::function<void()> onIo;
};

}  // namespace zelk::terminal::fakes
