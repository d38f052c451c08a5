#include "zelk/loader/socket_link.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"

namespace zelk::loader {

namespace {

void systemError(LoaderView& view, int code)
{
    view.messageBox(std::strerror(code), "Информация", MsgIcon::Information);
}

// A full buffer without the answer: only bytes from its last flag on may still begin one.
// Returns how many are kept, moved to the start.
std::size_t keepLastFrameStart(std::uint8_t* buf, std::size_t len)
{
    std::size_t k = len;
    while (k > 0 && buf[k - 1] != kFlag)
        --k;
    if (k <= 1)
        return 0;  // no flag, or one frame longer than any answer
    const std::size_t keep = len - (k - 1);
    std::memmove(buf, buf + k - 1, keep);
    return keep;
}

}  // namespace

int CSocketLink::InitSocket(std::uint16_t port, const std::string& address, unsigned receiveTimeoutSec,
                            int sendingsPerExchange, const platform::StopSignal* stop, Protocol protocol, int localPort)
{
    close();
    port_ = port;
    address_.clear();
    const bool dotted = reverseDottedIp(address, address_);
    protocol_ = protocol;
    if (!socket_.create(protocol == Protocol::Udp ? platform::Socket::Datagram : platform::Socket::Stream)) {
        systemError(owner_, socket_.lastError());
        return 0;
    }
    sendings_ = sendingsPerExchange;
    stop_ = stop;
    // Receive time-outs are waited for per exchange, together with the stop signal.
    if (!dotted || !platform::parseIPv4(address_.c_str(), deviceAddr_)) {
        socket_.close();
        return 2;
    }
    device_ = platform::makeAddress(deviceAddr_, port);
    // A device that is not there must not hold the session for the system's two minutes.
    const bool ok = protocol == Protocol::Tcp
                        ? socket_.connect(device_, std::max(receiveTimeoutSec, 1u) * 1000)
                        : socket_.bind(0, static_cast<std::uint16_t>(localPort < 0 ? port : localPort));
    if (!ok) {
        socket_.close();
        return 2;
    }
    open_ = true;
    return 0;
}

void CSocketLink::close()
{
    socket_.close();
    open_ = false;
}

void CSocketLink::drainStale()
{
    // Whatever waits before we send belongs to an earlier sending.
    std::uint8_t junk[kAnswerBufferSize];
    while (socket_.waitReadable(0) == 1) {
        const long n = socket_.recv(junk, sizeof junk);
        if (n <= 0)
            break;
        reportTraffic(owner_, Direction::In, junk, static_cast<std::size_t>(n));
    }
}

bool CSocketLink::extractAnswer(const Bytes& request, std::uint8_t* buf, std::size_t len, std::size_t& received)
{
    if (request.size() < 4)
        return false;
    for (std::size_t i = 0; i + 4 < len; ++i) {
        if (buf[i] != kFlag)
            continue;
        const std::uint8_t status = buf[i + 1];
        if (status != kStatusOk && !isRefusal(status))
            continue;
        if (buf[i + 2] != request[1] || buf[i + 3] != request[2] || buf[i + 4] != request[3])
            continue;
        std::uint8_t* end = std::find(buf + i + 1, buf + len, kFlag);
        if (end == buf + len)
            return false;
        const std::size_t frameLen = static_cast<std::size_t>(end - (buf + i)) + 1;
        std::memmove(buf, buf + i, frameLen);
        received = unescapeFrame(buf, frameLen);
        return true;
    }
    return false;
}

LinkResult CSocketLink::exchange(const Bytes& request, std::uint8_t* buf, std::size_t& received, unsigned timeoutMs)
{
    return exchange(request, buf, received, timeoutMs, stop_);
}

LinkResult CSocketLink::exchange(const Bytes& request, std::uint8_t* buf, std::size_t& received, unsigned timeoutMs,
                                 const platform::StopSignal* stop)
{
    received = 0;
    if (!open_)
        return LinkResult::Incomplete;
    if (sendings_ <= 0)
        return LinkResult::Nothing;
    for (int sending = 0; sending < sendings_; ++sending) {
        drainStale();
        const long sent = protocol_ == Protocol::Tcp ? socket_.send(request.data(), request.size())
                                                     : socket_.sendTo(request.data(), request.size(), device_);
        if (sent != static_cast<long>(request.size()))
            return LinkResult::Incomplete;
        reportTraffic(owner_, Direction::Out, request.data(), request.size());

        const std::uint64_t deadline = platform::monoMs() + timeoutMs;
        std::size_t have = 0;  // stream bytes gathered for this sending
        for (;;) {
            const std::uint64_t now = platform::monoMs();
            if (now >= deadline)
                break;
            const long w = socket_.waitReadable(static_cast<unsigned>(deadline - now), stop);
            if (w == platform::kReadStopped)
                return LinkResult::Stopped;
            if (w == 0)
                break;
            if (w < 0) {
                systemError(owner_, socket_.lastError());
                return LinkResult::Incomplete;
            }
            if (protocol_ == Protocol::Tcp) {
                if (have == kAnswerBufferSize)
                    have = keepLastFrameStart(buf, have);
                const long n = socket_.recv(buf + have, kAnswerBufferSize - have);
                if (n <= 0) {
                    systemError(owner_, n < 0 ? socket_.lastError() : ECONNRESET);
                    return LinkResult::Incomplete;
                }
                reportTraffic(owner_, Direction::In, buf + have, static_cast<std::size_t>(n));
                have += static_cast<std::size_t>(n);
                // A stream may cut the answer anywhere: gather pieces until it is whole.
                if (extractAnswer(request, buf, have, received))
                    return LinkResult::Frame;
                continue;
            }
            sockaddr_in from{};
            const long n = socket_.recvFrom(buf, kAnswerBufferSize, &from);
            if (n < 0) {
                systemError(owner_, socket_.lastError());
                return LinkResult::Incomplete;
            }
            // Only the device answers; datagrams from any other sender are not ours to take.
            if (ntohl(from.sin_addr.s_addr) != deviceAddr_)
                continue;
            reportTraffic(owner_, Direction::In, buf, static_cast<std::size_t>(n));
            if (extractAnswer(request, buf, static_cast<std::size_t>(n), received))
                return LinkResult::Frame;
            break;  // a datagram is a whole answer: one without ours counts as no answer
        }
    }
    return LinkResult::Nothing;
}

LoaderLink::Opened CSocketLink::openSession(const LoaderSettings& s)
{
    // Each exchange of the session brings the stop signal it watches.
    return InitSocket(s.ipPort, s.strIp, 5, 1, nullptr, s.protocol, s.udpLocalPort) == 0 ? Opened::Yes
                                                                                         : Opened::NoConnection;
}

std::string CSocketLink::connectionLabel() const
{
    return std::to_string(port_) + "   " + address_;
}

unsigned CSocketLink::answerTimeoutMs(Step step, std::size_t requestLen, const DeviceCard& card,
                                      std::uint32_t addTimeoutMs) const
{
    return exchangeTimeoutMs(step, false, requestLen, 0, card, addTimeoutMs);
}

LoaderLink::Outcome CSocketLink::sendAndAwait(const Bytes& request, AnswerBuffer& answer, std::size_t& answerLen,
                                              unsigned timeoutMs, const platform::StopSignal& stop)
{
    answer.fill(0);
    const LinkResult r = exchange(request, answer.data(), answerLen, timeoutMs, &stop);
    // The status line showed the step or the attempt while the device was awaited.
    if (r == LinkResult::Frame)
        owner_.setText(ViewText::StatusLine, "");
    // A send or receive error leaves a socket nothing more to try.
    return outcomeOf(r, Outcome::Failed);
}

}  // namespace zelk::loader
