/*
 * Runs a scripted reader on its own thread. The constructor opens a virtual serial port or a
 * loopback socket and, once that succeeds, starts run(). run() reads bytes, cuts them into frames
 * with one FrameSplitter and passes each frame to serve(); serve() asks the script for a Reply and
 * sends its chunks in order. The destructor raises stop_, which every wait in run() also watches,
 * and then joins the thread. requests_ and overlaps_ are atomics written on that thread and read
 * by the test.
 */
#include "scripted_peer.h"

#include <poll.h>
#include <unistd.h>

#include "zelk/link/frame_splitter.h"
#include "zelk/platform/clock.h"

namespace zelk::link::test {

ScriptedPeer::ScriptedPeer(Transport t, int port, Script script, FrameSettings settings)
    : transport_(t), script_(std::move(script)), settings_(settings)
{
    if (t == Serial) {
        ready_ = vport_.create(port);
    } else {
        // For TCP, listening is part of readiness, while UDP needs only the bind. Port 0 lets the
        // system pick a port, which localPort then reports.
        ready_ = sock_.create(t == Udp ? platform::Socket::Datagram : platform::Socket::Stream) &&
                 sock_.setReuseAddress() && sock_.bind(0x7F000002, static_cast<std::uint16_t>(port)) &&
                 (t == Udp || sock_.listen());
        netPort_ = sock_.localPort();
    }
    // Without a ready endpoint no thread is started, so the destructor finds nothing joinable and
    // skips the join.
    if (ready_)
        thread_ = std::thread([this] { run(); });
}

ScriptedPeer::~ScriptedPeer()
{
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void ScriptedPeer::serve(const Bytes& frame, const std::function<void(const Bytes&)>& send)
{
    ++requests_;
    const Reply reply = script_(frame, parseRequest(frame, settings_));
    for (const auto& c : reply.chunks) {
        if (c.delayMs)
            platform::sleepMs(c.delayMs);
        // Just before the last chunk goes out, a byte already waiting from the host means a new
        // request came in while this one was still unanswered. The zero timeout makes this a
        // check, not a wait.
        if (transport_ == Serial && &c == &reply.chunks.back()) {
            pollfd p{vport_.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN))
                ++overlaps_;
        }
        send(c.bytes);
    }
}

void ScriptedPeer::run()
{
    FrameSplitter splitter;
    auto feed = [&](const std::uint8_t* data, std::size_t n, const std::function<void(const Bytes&)>& send) {
        for (const Bytes& frame : splitter.feed(ByteView(data, n)))
            serve(frame, send);
    };
    std::uint8_t buf[4096];
    if (transport_ == Serial) {
        const int fd = vport_.masterFd();
        auto send = [fd](const Bytes& b) {
            // Writes until every byte is out; a failed or zero-length write waits up to 100 ms for
            // the port to take more, then retries.
            for (std::size_t off = 0; off < b.size();) {
                const ssize_t n = ::write(fd, b.data() + off, b.size() - off);
                if (n > 0) {
                    off += static_cast<std::size_t>(n);
                } else {
                    pollfd p{fd, POLLOUT, 0};
                    ::poll(&p, 1, 100);
                }
            }
        };
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            ::poll(p, 2, -1);
            // The stop signal is checked before any data, so a pending read never delays the
            // destructor.
            if (p[1].revents)
                return;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                feed(buf, static_cast<std::size_t>(n), send);
            else
                platform::sleepMs(1);  // the host side is closed for a moment
        }
    }
    if (transport_ == Udp) {
        for (;;) {
            if (sock_.waitReadable(60000, &stop_) != 1)
                return;
            sockaddr_in from{};
            const long n = sock_.recvFrom(buf, sizeof buf, &from);
            // Each datagram is answered to the address it came from.
            auto send = [&](const Bytes& b) { sock_.sendTo(b.data(), b.size(), from); };
            if (n > 0)
                feed(buf, static_cast<std::size_t>(n), send);
        }
    }
    // TCP serves one connection at a time. When the connection closes or stays idle for 60 s, the
    // loop accepts the next one, unless stop was raised.
    for (;;) {
        if (sock_.waitReadable(60000, &stop_) != 1)
            return;
        platform::Socket conn = sock_.accept();
        auto send = [&](const Bytes& b) { conn.send(b.data(), b.size()); };
        while (conn.waitReadable(60000, &stop_) == 1) {
            const long n = conn.recv(buf, sizeof buf);
            if (n <= 0)
                break;
            feed(buf, static_cast<std::size_t>(n), send);
        }
        if (stop_.raised())
            return;
    }
}

}  // namespace zelk::link::test
