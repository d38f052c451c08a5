#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "zelk/loader/frame.h"
#include "zelk/loader/links.h"
#include "zelk/loader/loader_link.h"
#include "zelk/loader/loader_settings.h"
#include "zelk/loader/loader_view.h"
#include "zelk/platform/socket.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::loader {

// The network link: one request and its answer per sending, over UDP datagrams or a TCP stream.
class CSocketLink : public LoaderLink {
public:
    explicit CSocketLink(LoaderView& owner) : owner_(owner) {}

    // 0 ready, 2 failure. `address` keeps its octets reversed, as the settings do. A socket that
    // cannot be created is reported and leaves the link closed with 0, so the first exchange fails.
    int InitSocket(std::uint16_t port, const std::string& address, unsigned receiveTimeoutSec, int sendingsPerExchange,
                   const platform::StopSignal* stop, Protocol protocol, int localPort = -1);
    // Frame, Nothing (no answer), Incomplete (link error) or Stopped.
    LinkResult exchange(const Bytes& request, std::uint8_t* buf, std::size_t& received, unsigned timeoutMs);
    void close() override;
    bool isOpen() const { return open_; }

    // A session sends each request once, gives a TCP connection 5 s, and loads at the
    // connection speed: a network device keeps its speed.
    Opened openSession(const LoaderSettings& s) override;
    std::string connectionLabel() const override;
    SpeedSetting loadSpeedSetting() const override { return &LoaderSettings::defaultBaud; }
    SpeedSwitch switchSpeed(std::uint32_t) override { return SpeedSwitch::Kept; }
    unsigned answerTimeoutMs(Step step, std::size_t requestLen, const DeviceCard& card,
                             std::uint32_t addTimeoutMs) const override;
    void repeating(const std::string&) override {}

    // Finds "7E status command address" of the answer to `request` among the `len` bytes that
    // came, moves the frame to the start and unescapes it.
    static bool extractAnswer(const Bytes& request, std::uint8_t* buf, std::size_t len, std::size_t& received);
    Outcome sendAndAwait(const Bytes& request, AnswerBuffer& answer, std::size_t& answerLen, unsigned timeoutMs,
                         const platform::StopSignal& stop) override;

private:
    LinkResult exchange(const Bytes& request, std::uint8_t* buf, std::size_t& received, unsigned timeoutMs,
                        const platform::StopSignal* stop);
    void drainStale();

    LoaderView& owner_;
    platform::Socket socket_;
    sockaddr_in device_{};
    std::uint32_t deviceAddr_ = 0;
    std::uint16_t port_ = 0;
    std::string address_;  // dotted, in the usual order
    int sendings_ = 1;
    const platform::StopSignal* stop_ = nullptr;
    Protocol protocol_ = Protocol::Udp;
    bool open_ = false;
};

}  // namespace zelk::loader
