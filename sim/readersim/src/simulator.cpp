#include "zelk/readersim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include "zelk/common/hex.h"
#include "zelk/link/frame_splitter.h"
#include "zelk/platform/socket.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/readersim/card_image.h"

namespace zelk::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxUnsent = 64 * 1024;  // a host that never reads loses answers, not memory
constexpr std::size_t kMaxConnections = 32;
// A TCP host that connects and then says nothing is dropped, so idle sockets cannot use up
// the connection slots.
constexpr auto kIdleConnection = std::chrono::seconds(30);

struct Pending {
    Clock::time_point due;
    Bytes bytes;
    sockaddr_in peer{};           // datagrams only
    std::function<void()> after;  // once these bytes are with the kernel
};

// An output path whose chunks leave at their due times, in order.
struct Sink {
    std::deque<Pending> queue;
    Bytes unsent;
    std::vector<std::function<void()>> afterUnsent;
    Clock::time_point lastDue{};

    // Drops what is still to send; speed switches tied to it still happen.
    void clear()
    {
        for (auto& p : queue)
            if (p.after)
                afterUnsent.push_back(std::move(p.after));
        queue.clear();
        unsent.clear();
        lastDue = {};
        runAfter();
    }
    // A new request ends whatever of earlier answers is still waiting to go out (for one
    // datagram peer, or all of a stream).
    void abandon(const sockaddr_in* peer = nullptr)
    {
        if (!peer) {
            clear();
            return;
        }
        for (auto it = queue.begin(); it != queue.end();) {
            if (it->peer.sin_addr.s_addr != peer->sin_addr.s_addr || it->peer.sin_port != peer->sin_port) {
                ++it;
                continue;
            }
            if (it->after)
                afterUnsent.push_back(std::move(it->after));
            it = queue.erase(it);
        }
        lastDue = queue.empty() ? Clock::time_point{} : queue.back().due;
        runAfter();
    }
    void runAfter()
    {
        auto callbacks = std::move(afterUnsent);
        afterUnsent.clear();
        for (auto& f : callbacks)
            f();
    }
};

struct StreamConn {
    platform::Socket sock;
    link::FrameSplitter splitter;
    Sink sink;
    std::string name;
    bool answered = false;  // close once the answer is out
    bool dead = false;
    Clock::time_point lastHeard = Clock::now();
};

std::string hex(ByteView b)
{
    return b.empty() ? std::string("-") : common::toHex(b);
}

std::string addressText(std::uint32_t hostOrder, std::uint16_t port)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u:%u", hostOrder >> 24, hostOrder >> 16 & 0xFF, hostOrder >> 8 & 0xFF,
                  hostOrder & 0xFF, port);
    return buf;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

enum class Via { Serial, Tcp, Udp };

}  // namespace

struct Simulator::Impl {
    platform::VirtualPort port;
    bool serial = false;
    link::FrameSplitter serialSplitter;
    Sink serialSink;

    platform::Socket tcpListen;
    std::uint16_t tcpPort = 0;
    std::vector<std::unique_ptr<StreamConn>> tcpConns;

    platform::Socket udp;
    std::uint16_t udpPort = 0;
    Sink udpSink;

    simcontrol::ControlServer control;

    Simulator& sim;
    Bytes buf = Bytes(64 * 1024);
    // Where the transports' descriptors stand in this round's poll set.
    std::size_t serialAt = 0, tcpAt = 0, connAt = 0, udpAt = 0;

    explicit Impl(Simulator& owner)
        : control([&owner](std::string_view line) { return owner.control(line); }), sim(owner)
    {
    }

    // Adds every transport's descriptors to `fds`; how long the poll may wait for them.
    int pollSet(std::vector<pollfd>& fds);
    // One request frame from one transport: gate, dispatch, shape, queue.
    bool onFrame(Via via, const std::string& name, const Bytes& frame, Sink& sink, const sockaddr_in& peer);
    void serveSerial(const std::vector<pollfd>& fds);
    void acceptTcp(const std::vector<pollfd>& fds);
    void serveTcp(const std::vector<pollfd>& fds);
    void serveUdp(const std::vector<pollfd>& fds);
    // Hands every transport what has come due.
    void flush();
    void dropClosedConnections();
};

Simulator::Simulator(SimulatorOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>(*this))
{
    handler_.setLogger([this](const std::string& line) { log(line); });
}

Simulator::~Simulator() = default;

void Simulator::log(const std::string& line) const
{
    if (options_.verbose && log_)
        log_(line);
}

bool Simulator::startRfChip(std::string* error)
{
    RfChip& chip = reader_.rfChip();
    if (options_.rfChip)
        chip.makeFactory(*options_.rfChip);
    if (options_.rfChipPass)
        chip.setPass(*options_.rfChipPass);
    if (options_.rfChipImage.empty())
        return true;
    if (!chip.attachImage(options_.rfChipImage, error))
        return false;
    // A type given with an image names the chip that carries it.
    return !options_.rfChip || chip.setType(*options_.rfChip, error);
}

bool Simulator::start(std::string* error)
{
    std::string why;
    if (!reader_.setLineBaud(options_.baud)) {
        *error = "not a reader speed: " + std::to_string(options_.baud);
        return false;
    }
    if (options_.name)
        reader_.identity().name = *options_.name;
    if (options_.serial)
        reader_.identity().serial = *options_.serial;
    if (!options_.readerImage.empty() && !reader_.setupMemory().attachImage(options_.readerImage, error))
        return false;
    if (!startRfChip(error))
        return false;
    for (const auto& file : options_.cardFiles) {
        auto card = loadCardImage(file, &why);
        if (!card || !reader_.putCard(std::move(card), &why)) {
            *error = why;
            return false;
        }
    }
    for (const auto& [type, uid] : options_.newCards) {
        auto card = makeCard(type, uid, &why);
        if (!card || !reader_.putCard(std::move(card), &why)) {
            *error = "card " + common::toHex(uid, "") + ": " + why;
            return false;
        }
    }

    Impl& m = *impl_;
    if (options_.comPort > 0) {
        if (!m.port.create(options_.comPort)) {
            const int e = errno;
            *error = "COM" + std::to_string(options_.comPort) + ": " +
                     (e == EEXIST   ? std::string("already published by another program")
                      : e == ENOENT ? std::string("ZELK_PORT_DIR is not set")
                                    : std::strerror(e));
            return false;
        }
        m.serial = true;
    }
    if (options_.tcpPort) {
        if (!m.tcpListen.create(platform::Socket::Stream) || !m.tcpListen.setReuseAddress() ||
            !m.tcpListen.bind(options_.bindAddress, *options_.tcpPort) || !m.tcpListen.listen(8)) {
            *error = "TCP " + addressText(options_.bindAddress, *options_.tcpPort) + ": " +
                     std::strerror(m.tcpListen.lastError());
            return false;
        }
        setNonBlocking(m.tcpListen.fd());
        m.tcpPort = m.tcpListen.localPort();
    }
    if (options_.udpPort) {
        if (!m.udp.create(platform::Socket::Datagram) || !m.udp.bind(options_.bindAddress, *options_.udpPort)) {
            *error =
                "UDP " + addressText(options_.bindAddress, *options_.udpPort) + ": " + std::strerror(m.udp.lastError());
            return false;
        }
        setNonBlocking(m.udp.fd());
        m.udpPort = m.udp.localPort();
    }
    return options_.controlPath.empty() || m.control.listen(options_.controlPath, error);
}

std::string Simulator::endpoints() const
{
    std::string s;
    auto add = [&](const std::string& part) {
        if (!s.empty())
            s += ' ';
        s += part;
    };
    if (impl_->serial)
        add("com=COM" + std::to_string(options_.comPort));
    if (impl_->tcpListen.valid())
        add("tcp=" + addressText(options_.bindAddress, impl_->tcpPort));
    if (impl_->udp.valid())
        add("udp=" + addressText(options_.bindAddress, impl_->udpPort));
    if (impl_->control.listening())
        add("control=" + options_.controlPath);
    return s;
}

namespace {

// Queues `chunks` behind whatever the sink still has to send. With `byteTimeUs` each byte
// gets its own slot, as on a real line.
void schedule(Sink& sink, const std::vector<Chunk>& chunks, const sockaddr_in& peer, std::function<void()> after,
              unsigned byteTimeUs)
{
    auto t = std::max(Clock::now(), sink.lastDue);
    for (const auto& c : chunks) {
        t += std::chrono::milliseconds(c.delayMs);
        if (byteTimeUs == 0) {
            sink.queue.push_back(Pending{t, c.bytes, peer, nullptr});
            continue;
        }
        for (std::uint8_t b : c.bytes) {
            sink.queue.push_back(Pending{t, Bytes{b}, peer, nullptr});
            t += std::chrono::microseconds(byteTimeUs);
        }
    }
    sink.lastDue = t;
    if (!after)
        return;
    if (sink.queue.empty() || chunks.empty())
        after();  // nothing to send: the switch happens at once
    else
        sink.queue.back().after = std::move(after);
}

// Hands due chunks to a stream (pty master or TCP socket). False when the peer is gone.
bool flushStream(Sink& sink, int fd, bool socket)
{
    const auto now = Clock::now();
    while (!sink.queue.empty() && sink.queue.front().due <= now) {
        Pending p = std::move(sink.queue.front());
        sink.queue.pop_front();
        sink.unsent.insert(sink.unsent.end(), p.bytes.begin(), p.bytes.end());
        if (p.after)
            sink.afterUnsent.push_back(std::move(p.after));
    }
    while (!sink.unsent.empty()) {
        const ssize_t n = socket ? ::send(fd, sink.unsent.data(), sink.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                 : ::write(fd, sink.unsent.data(), sink.unsent.size());
        if (n > 0) {
            sink.unsent.erase(sink.unsent.begin(), sink.unsent.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (sink.unsent.size() > kMaxUnsent)
                sink.unsent.clear();
            break;
        }
        sink.clear();
        return !socket;  // a pty write error (no host) just loses the answer
    }
    if (sink.unsent.empty())
        sink.runAfter();
    return true;
}

void setCork(int fd, bool on)
{
    const int v = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &v, sizeof v);
}

// One exchange per connection, as the link library makes them. The last bytes of the answer
// leave corked together with our FIN, so the host always sees the close with the answer and
// the TIME_WAIT falls on our side: the host can bind its fixed local port again at once.
// False once the connection is finished or broken.
bool flushConnection(StreamConn& c)
{
    const int fd = c.sock.fd();
    const bool due = !c.sink.queue.empty() && c.sink.queue.front().due <= Clock::now();
    const bool finishing = c.answered && c.sink.queue.size() <= 1;
    if (!due && c.sink.unsent.empty()) {
        if (c.answered && c.sink.queue.empty()) {
            ::shutdown(fd, SHUT_WR);  // nothing to say (a silent fault)
            return false;
        }
        return true;
    }
    if (finishing)
        setCork(fd, true);
    if (!flushStream(c.sink, fd, true))
        return false;
    if (c.answered && c.sink.queue.empty() && c.sink.unsent.empty()) {
        ::shutdown(fd, SHUT_WR);
        return false;
    }
    if (finishing)
        setCork(fd, false);
    return true;
}

void flushDatagrams(Sink& sink, platform::Socket& udp)
{
    const auto now = Clock::now();
    while (!sink.queue.empty() && sink.queue.front().due <= now) {
        Pending p = std::move(sink.queue.front());
        sink.queue.pop_front();
        udp.sendTo(p.bytes.data(), p.bytes.size(), p.peer);  // a lost datagram is a lost answer
        if (p.after)
            p.after();
    }
}

int msUntilDue(const Sink& sink, int current)
{
    if (sink.queue.empty())
        return current;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(sink.queue.front().due - Clock::now()).count();
    return std::min<int>(current, static_cast<int>(std::max<long long>(0, wait)));
}

}  // namespace

int Simulator::Impl::pollSet(std::vector<pollfd>& fds)
{
    serialAt = fds.size();
    if (serial)
        fds.push_back({port.masterFd(), static_cast<short>(POLLIN | (serialSink.unsent.empty() ? 0 : POLLOUT)), 0});
    tcpAt = fds.size();
    if (tcpListen.valid())
        fds.push_back({tcpListen.fd(), POLLIN, 0});
    connAt = fds.size();
    for (auto& c : tcpConns)
        fds.push_back({c->sock.fd(), static_cast<short>(POLLIN | (c->sink.unsent.empty() ? 0 : POLLOUT)), 0});
    udpAt = fds.size();
    if (udp.valid())
        fds.push_back({udp.fd(), POLLIN, 0});
    control.addPollFds(fds);

    int timeout = 500;
    timeout = msUntilDue(serialSink, timeout);
    timeout = msUntilDue(udpSink, timeout);
    for (auto& c : tcpConns)
        timeout = msUntilDue(c->sink, timeout);
    return timeout;
}

bool Simulator::Impl::onFrame(Via via, const std::string& name, const Bytes& frame, Sink& sink, const sockaddr_in& peer)
{
    sim.log(name + " > " + hex(frame));
    if (via == Via::Serial) {
        // A reader on a line set to another speed hears only garbage and stays silent.
        const std::uint32_t host = port.hostBaud();
        if (host != sim.reader_.lineBaud()) {
            sim.log(name + "   ignored: host line at " + std::to_string(host) + " bit/s, reader at " +
                    std::to_string(sim.reader_.lineBaud()));
            return false;
        }
    }
    auto reply = sim.handler_.onFrame(frame, name);
    if (!reply)
        return false;
    // The reader serves one request at a time: a host that asks again has given up on the rest
    // of an answer still dribbling out.
    sink.abandon(via == Via::Udp ? &peer : nullptr);

    std::function<void()> after;
    if (reply->switchBaud) {
        const std::uint32_t baud = *reply->switchBaud;
        after = [s = &sim, baud, name] {
            s->reader_.setLineBaud(baud);
            s->log(name + "   line now at " + std::to_string(baud) + " bit/s");
        };
    }
    unsigned byteTimeUs = 0;
    if (via == Via::Serial && sim.options_.pace)
        byteTimeUs = static_cast<unsigned>(10'000'000ull / sim.reader_.lineBaud());
    schedule(sink, reply->chunks, peer, std::move(after), byteTimeUs);
    return true;
}

void Simulator::Impl::serveSerial(const std::vector<pollfd>& fds)
{
    if (!serial || !(fds[serialAt].revents & POLLIN))
        return;
    const ssize_t n = ::read(port.masterFd(), buf.data(), buf.size());
    if (n > 0)
        for (const auto& f : serialSplitter.feed(ByteView(buf.data(), static_cast<std::size_t>(n))))
            onFrame(Via::Serial, "COM" + std::to_string(sim.options_.comPort), f, serialSink, sockaddr_in{});
}

void Simulator::Impl::acceptTcp(const std::vector<pollfd>& fds)
{
    if (!tcpListen.valid() || !(fds[tcpAt].revents & POLLIN))
        return;
    sockaddr_in peer{};
    platform::Socket s = tcpListen.accept(&peer);
    if (s.valid() && tcpConns.size() < kMaxConnections) {
        setNonBlocking(s.fd());
        auto c = std::make_unique<StreamConn>();
        c->sock = std::move(s);
        c->name = "tcp " + addressText(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
        sim.log(c->name + " connected");
        tcpConns.push_back(std::move(c));
    }
}

void Simulator::Impl::serveTcp(const std::vector<pollfd>& fds)
{
    // Only the connections of the poll set; one accepted just now waits for the next round.
    for (std::size_t i = 0; i < tcpConns.size() && connAt + i < udpAt; ++i) {
        auto& c = *tcpConns[i];
        if (!(fds[connAt + i].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const long n = c.sock.recv(buf.data(), buf.size());
        if (n > 0) {
            c.lastHeard = Clock::now();
            for (const auto& f : c.splitter.feed(ByteView(buf.data(), static_cast<std::size_t>(n)))) {
                if (onFrame(Via::Tcp, c.name, f, c.sink, sockaddr_in{}))
                    c.answered = true;
            }
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The host hung up first (it gave up on an answer). Its side would sit in TIME_WAIT
            // on the fixed port it binds; a reset clears that at once.
            const linger hard{1, 0};
            ::setsockopt(c.sock.fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            c.dead = true;
        }
    }
}

void Simulator::Impl::serveUdp(const std::vector<pollfd>& fds)
{
    if (!udp.valid() || !(fds[udpAt].revents & POLLIN))
        return;
    sockaddr_in peer{};
    const long n = udp.recvFrom(buf.data(), buf.size(), &peer);
    if (n <= 0)
        return;
    // Each datagram stands alone: a frame cannot span two of them.
    link::FrameSplitter splitter;
    const std::string name = "udp " + addressText(ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port));
    for (const auto& f : splitter.feed(ByteView(buf.data(), static_cast<std::size_t>(n))))
        onFrame(Via::Udp, name, f, udpSink, peer);
}

void Simulator::Impl::flush()
{
    if (serial)
        flushStream(serialSink, port.masterFd(), false);
    for (auto& c : tcpConns)
        if (!c->dead && !flushConnection(*c))
            c->dead = true;
    if (udp.valid())
        flushDatagrams(udpSink, udp);
}

void Simulator::Impl::dropClosedConnections()
{
    for (auto& c : tcpConns)
        if (!c->answered && Clock::now() - c->lastHeard > kIdleConnection)
            c->dead = true;
    for (auto& c : tcpConns)
        if (c->dead) {
            sim.log(c->name + " closed");
            c->sink.clear();  // pending speed switches still happen
        }
    std::erase_if(tcpConns, [](const auto& c) { return c->dead; });
}

void Simulator::run(const platform::StopSignal& stop)
{
    Impl& m = *impl_;
    std::vector<pollfd> fds;
    while (!stop.raised()) {
        fds.clear();
        fds.push_back({stop.fd(), POLLIN, 0});
        const int timeout = m.pollSet(fds);
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        m.serveSerial(fds);
        m.acceptTcp(fds);
        m.serveTcp(fds);
        m.serveUdp(fds);
        m.control.serve(fds);
        m.flush();
        m.dropClosedConnections();
    }
}

}  // namespace zelk::sim
