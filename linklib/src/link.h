#pragma once
#include <netinet/in.h>

#include <memory>

#include "traffic_log.h"
#include "zelk/link/frame.h"
#include "zelk/platform/port_lock.h"
#include "zelk/platform/serial_port.h"
#include "zelk232.h"

namespace zelk::link {

// Received bytes kept by one transaction. The longest answer frame a reader can send
// (ZELK232_MAX_ANSWER data bytes, every byte stuffed) is about 20 KB; whatever a peer
// sends, a transaction never holds more than this.
inline constexpr std::size_t kMaxReceived = 32 * 1024;

// The library's whole state and its operations; the exported functions are thin wrappers
// around one instance.
class Link {
public:
    Link();
    ~Link();

    void getPortParams(TComInfo& out) const { out = com_; }
    bool setPortParams(const TComInfo& in);
    void getLogParams(TLogInfo& out) const { out = log_; }
    void setLogParams(const TLogInfo& in);
    bool enableLog();
    void disableLog();
    std::uint8_t io(std::uint8_t address, std::uint8_t command, std::int32_t dataLen, const std::uint8_t* data,
                    std::int32_t* answerLen, std::uint8_t* answer);
    const Bytes& lastRequest() const { return lastRequest_; }
    const Bytes& lastAnswer() const { return lastAnswer_; }
    void getProtocolParams(TProtocolInfo& out) const;
    void setProtocolParams(const TProtocolInfo& in);
    void getIPParams(std::int32_t& proto, sockaddr_in& addr) const
    {
        proto = proto_;
        addr = addr_;
    }
    bool setIPParams(std::int32_t proto, const sockaddr_in& addr);

private:
    struct Exchange {
        std::uint8_t code = ZELK_RC_NO_ANSWER;
        Bytes frame;  // the extracted answer frame when code is 0
    };

    bool openPort();
    void closePort();
    Exchange serialExchange();
    Exchange networkExchange();
    // On a two-wire line the request comes back before the answer; it is not the answer.
    bool isEcho(const Bytes& rx, std::size_t start) const;
    void logEntry(bool isRequest, ByteView bytes);

    TComInfo com_{};
    TLogInfo log_{};
    TProtocolInfo protocol_{};
    TAccessMethod access_ = amLocal;
    std::int32_t proto_ = 0;
    sockaddr_in addr_{};
    SequenceCounter sequence_;
    std::unique_ptr<platform::SerialPort> port_;
    std::unique_ptr<platform::PortLock> lock_;  // for com_.Port
    TrafficLog logFile_;
    bool logEnabled_ = false;
    Bytes lastRequest_;
    Bytes lastAnswer_;
};

}  // namespace zelk::link
