#pragma once
// The four calls the terminal makes into the link library, behind an interface so the
// command logic can be tested without a reader.
#include <cstdint>

#include "zelk232.h"

namespace zelk::terminal {

// The network end of the link, pushed after the port record when the network is the access
// method (the port record alone switches the library to the serial port).
struct NetworkSettings {
    std::int32_t proto = 0;  // 1 TCP, 2 UDP
    sockaddr_in addr{};
};

class ReaderLink {
public:
    virtual ~ReaderLink() = default;
    virtual bool setPortParams(TComInfo info) = 0;
    virtual bool setIPParams(std::int32_t proto, const sockaddr_in& addr) = 0;
    // The time-outs of `info` alone: the port stays open as it is, the access method stays.
    virtual void setTimeouts(TComInfo info) = 0;
    virtual void setProtocolParams(TProtocolInfo info) = 0;
    virtual std::uint8_t io(std::uint8_t address, std::uint8_t command, std::int32_t len, const std::uint8_t* data,
                            std::int32_t* answerLen, std::uint8_t* answer) = 0;
};

// libzelk232 itself.
class LibraryLink final : public ReaderLink {
public:
    bool setPortParams(TComInfo info) override { return W_SetPortParams(&info); }
    bool setIPParams(std::int32_t proto, const sockaddr_in& addr) override { return W_SetIPParams(proto, addr); }
    void setTimeouts(TComInfo info) override { W_SetTimeouts(&info); }
    void setProtocolParams(TProtocolInfo info) override { W_SetProtocolParams(&info); }
    std::uint8_t io(std::uint8_t address, std::uint8_t command, std::int32_t len, const std::uint8_t* data,
                    std::int32_t* answerLen, std::uint8_t* answer) override
    {
        return W_IO(address, command, len, data, answerLen, answer);
    }
};

}  // namespace zelk::terminal
