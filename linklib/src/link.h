#pragma once
#include <atomic>
#include <memory>
#include <mutex>

#include "traffic_log.h"
#include "transport.h"
#include "zelk/link/frame.h"
#include "zelk/platform/port_lock.h"
#include "zelk/platform/serial_port.h"
#include "zelk232.h"

namespace zelk::link {

// The library's whole state and its operations; the exported functions are thin wrappers
// around one instance. Threads of one process take turns at it as processes take turns at a
// port: a transaction waits for the one in progress up to WaitPortTimeout.
class Link {
public:
    Link();
    ~Link();

    void getPortParams(TComInfo& out) const
    {
        std::lock_guard turn(mutex_);
        out = com_;
    }
    bool setPortParams(const TComInfo& in);
    void setTimeouts(const TComInfo& in);
    void getLogParams(TLogInfo& out) const
    {
        std::lock_guard turn(mutex_);
        out = log_;
    }
    void setLogParams(const TLogInfo& in);
    bool enableLog();
    void disableLog();
    std::uint8_t io(std::uint8_t address, std::uint8_t command, std::int32_t dataLen, const std::uint8_t* data,
                    std::int32_t* answerLen, std::uint8_t* answer);
    Bytes lastRequest() const
    {
        std::lock_guard turn(mutex_);
        return lastRequest_;
    }
    Bytes lastAnswer() const
    {
        std::lock_guard turn(mutex_);
        return lastAnswer_;
    }
    void getProtocolParams(TProtocolInfo& out) const;
    void setProtocolParams(const TProtocolInfo& in);
    void getIPParams(std::int32_t& proto, sockaddr_in& addr) const
    {
        std::lock_guard turn(mutex_);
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
    void closeLog();
    // Takes the port lock and an open port, both by `deadline`; 0 or the failure's code.
    std::uint8_t takePort(std::uint64_t deadline);
    Exchange serialExchange(std::uint64_t deadline);
    Exchange networkExchange();
    // Sends the request and reads until the rule has an answer or a time-out ends it.
    Exchange transact(Transport& transport, AnswerRule& rule);
    void logEntry(bool isRequest, ByteView bytes);

    mutable std::timed_mutex mutex_;
    // com_.WaitPortTimeout, readable by a thread that is still waiting for its turn.
    std::atomic<std::uint32_t> waitPortTimeout_{0};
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
