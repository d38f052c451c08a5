#pragma once
// Below the answer rules: what carries one transaction's bytes. The link's receive loop speaks
// only to this, so the time-out rules are written once for every transport.
#include "zelk/link/frame.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/socket.h"

namespace zelk::link {

class Transport {
public:
    virtual ~Transport() = default;
    // The whole request, or false.
    virtual bool send(ByteView request) = 0;
    // Appends what arrives within `waitMs` (returning as soon as anything came): the count,
    // 0 on time-out, or a negative value when reading failed.
    virtual long receive(Bytes& into, unsigned waitMs) = 0;
    // The peer ended the stream: nothing more will come.
    virtual bool ended() const { return false; }
};

class SerialTransport final : public Transport {
public:
    explicit SerialTransport(platform::SerialPort& port) : port_(port) {}
    bool send(ByteView request) override;
    long receive(Bytes& into, unsigned waitMs) override;

private:
    platform::SerialPort& port_;
};

// A connected stream or datagram socket.
class SocketTransport final : public Transport {
public:
    SocketTransport(platform::Socket& socket, bool stream) : socket_(socket), stream_(stream) {}
    bool send(ByteView request) override;
    long receive(Bytes& into, unsigned waitMs) override;
    bool ended() const override { return ended_; }

private:
    platform::Socket& socket_;
    bool stream_;
    bool ended_ = false;
};

// Above the transport: how the bytes received so far make an answer frame.
class AnswerRule {
public:
    virtual ~AnswerRule() = default;
    // Takes newly arrived bytes, keeping in `rx` what belongs to the received answer.
    virtual void take(ByteView chunk, Bytes& rx) = 0;
    // An answer frame has begun: the gap between bytes counts from now on.
    virtual bool started() const = 0;
    // Nothing more is needed: a frame is complete or can no longer be.
    virtual bool done() const = 0;
    // Once reading is over: 0 with the frame, or the failure's answer code.
    virtual std::uint8_t finish(const Bytes& rx, Bytes& frame) const = 0;
};

// Serial: bytes are taken one by one up to the end of the first frame, a frame equal to the
// request is a two-wire echo, and the oldest bytes make room when a peer sends endlessly.
class SerialAnswerRule final : public AnswerRule {
public:
    SerialAnswerRule(bool disableAddress, const Bytes& request)
        : disableAddress_(disableAddress), request_(request), finder_(disableAddress)
    {
    }
    void take(ByteView chunk, Bytes& rx) override;
    bool started() const override { return finder_.started(); }
    bool done() const override { return complete_ || oversized_; }
    std::uint8_t finish(const Bytes& rx, Bytes& frame) const override;

private:
    bool isEcho(const Bytes& rx, std::size_t start) const;

    bool disableAddress_;
    const Bytes& request_;
    FrameFinder finder_;
    bool complete_ = false;
    bool oversized_ = false;
    std::optional<std::size_t> echoAt_;
};

// Network: the last qualifying start and the last end byte of everything received.
class NetworkAnswerRule final : public AnswerRule {
public:
    explicit NetworkAnswerRule(bool disableAddress) : disableAddress_(disableAddress) {}
    void take(ByteView chunk, Bytes& rx) override;
    bool started() const override { return scan_.start.has_value(); }
    bool done() const override { return scan_.complete() || oversized_; }
    std::uint8_t finish(const Bytes& rx, Bytes& frame) const override;

private:
    bool disableAddress_;
    FrameScan scan_;
    bool oversized_ = false;
};

// Received bytes kept by one transaction. The longest answer frame a reader can send
// (ZELK232_MAX_ANSWER data bytes, every byte stuffed) is about 20 KB; whatever a peer
// sends, a transaction never holds more than this.
inline constexpr std::size_t kMaxReceived = 32 * 1024;

}  // namespace zelk::link
