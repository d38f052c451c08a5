/*
 * Simulates a device's boot loader behind a virtual COM port, a UDP socket, TCP clients and a
 * control socket, all served from one poll loop. start opens whichever endpoints the options ask
 * for and must succeed before readyLine and run are used. run waits on every descriptor and hands
 * readable ones to serveCom, serveUdp or serveTcp. Each of these buffers bytes, cuts them into
 * 0x7E-delimited frames with takeFrames, lets the device answer, and shapes the reply with
 * decorate and delayIfSlow before sending it. The COM path also tracks the line speed the device
 * has switched to. control lets fault settings change between polls.
 */
#include "zelk/sim/boot_sim_server.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "zelk/common/words.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/file_write.h"
#include "zelk/sim/boot_sim_options.h"

namespace zelk::sim {

namespace {

// Writes everything to a non-blocking descriptor.
bool writeFully(int fd, const std::uint8_t* data, std::size_t len)
{
    // A zero return or any error other than EAGAIN or EINTR gives false, with part of the data
    // possibly already written. Waits up to 100 ms for the descriptor to become writable, then
    // retries.
    while (len > 0) {
        const ssize_t n = ::write(fd, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

// The line speed starts at the configured baud and changes only in serveCom.
BootSimServer::BootSimServer(BootDeviceConfig device, BootSimOptions options)
    : device_(std::move(device)), opt_(std::move(options)), speed_(opt_.baud)
{
}

BootSimServer::~BootSimServer() = default;

bool BootSimServer::start(std::string& error)
{
    // Endpoints open in a fixed order (COM, UDP, the spoof sender, TCP, control), and the first
    // failure returns with its message in error. A negative UDP or TCP port, a COM number of 0 or
    // below, or an empty control path leaves that endpoint closed.
    std::uint32_t host = 0;
    if (!platform::parseIPv4(opt_.host.c_str(), host)) {
        error = "bad host address " + opt_.host;
        return false;
    }
    if (opt_.comPort > 0 && !port_.create(opt_.comPort)) {
        error = "cannot publish COM" + std::to_string(opt_.comPort) + ": " + std::strerror(errno);
        return false;
    }
    if (opt_.udpPort >= 0) {
        if (!udp_.create(platform::Socket::Datagram) || !udp_.bind(host, static_cast<std::uint16_t>(opt_.udpPort))) {
            error = "cannot bind UDP port " + std::to_string(opt_.udpPort) + ": " + std::strerror(udp_.lastError());
            return false;
        }
        // The spoof sender exists only when UDP is served. It binds to the given address on port
        // 0, which lets the system pick the port.
        std::uint32_t spoof = 0;
        if (!opt_.spoofFrom.empty() && (!platform::parseIPv4(opt_.spoofFrom.c_str(), spoof) ||
                                        !spoof_.create(platform::Socket::Datagram) || !spoof_.bind(spoof, 0))) {
            error = "cannot send from " + opt_.spoofFrom;
            return false;
        }
    }
    if (opt_.tcpPort >= 0) {
        if (!listener_.create(platform::Socket::Stream) || !listener_.setReuseAddress() ||
            !listener_.bind(host, static_cast<std::uint16_t>(opt_.tcpPort)) || !listener_.listen()) {
            error = "cannot listen on TCP port " + std::to_string(opt_.tcpPort) + ": " +
                    std::strerror(listener_.lastError());
            return false;
        }
    }
    return opt_.controlPath.empty() || control_.listen(opt_.controlPath, &error);
}

std::string BootSimServer::readyLine() const
{
    // Lists only the endpoints that are open. UDP and TCP report the bound port, so a port of 0
    // comes out as the one the system chose; the tests read it from here.
    std::string line = "bootsim ready";
    if (port_.masterFd() >= 0)
        line += " com=COM" + std::to_string(opt_.comPort);
    if (udp_.valid())
        line += " udp=" + std::to_string(udp_.localPort());
    if (listener_.valid())
        line += " tcp=" + std::to_string(listener_.localPort());
    if (control_.listening())
        line += " control=" + control_.path();
    return line;
}

void BootSimServer::run(int stopFd)
{
    // The first four slots are fixed: stop, COM, UDP, listener. Client sockets come next and
    // control descriptors last. Closed endpoints put -1 here, and poll ignores a negative
    // descriptor.
    for (;;) {
        std::vector<pollfd> fds = {
            {stopFd, POLLIN, 0}, {port_.masterFd(), POLLIN, 0}, {udp_.fd(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
        for (auto& c : clients_)
            fds.push_back({c->socket.fd(), POLLIN, 0});
        // Taken before the control descriptors are appended, so client i is always at fds[4 + i].
        const std::size_t clients = clients_.size();
        control_.addPollFds(fds);
        if (::poll(fds.data(), fds.size(), control_.pollTimeoutMs(-1)) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the stop descriptor ends the loop, not only POLLIN.
        if (fds[0].revents)
            return;
        if (fds[1].revents & POLLIN)
            serveCom();
        if (fds[2].revents & POLLIN)
            serveUdp();
        // Only the clients polled this round; one accepted below waits for the next.
        for (std::size_t i = 0; i < clients; ++i)
            if (fds[4 + i].revents & (POLLIN | POLLHUP | POLLERR))
                serveTcp(*clients_[i]);
        if (fds[3].revents & POLLIN) {
            auto c = std::make_unique<Client>();
            c->socket = listener_.accept();
            if (c->socket.valid())
                clients_.push_back(std::move(c));
        }
        // Drops clients that serveTcp closed after end of stream or an error. This runs only after
        // the loop above, which indexes clients_ by position.
        std::erase_if(clients_, [](const auto& c) { return !c->socket.valid(); });
        control_.serve(fds);
    }
}

std::string BootSimServer::control(std::string_view line)
{
    // Every reply starts with "ok" or "error".
    const auto w = common::splitWords(line);
    if (w.empty())
        return "error empty command";
    if (w[0] == "help" && w.size() == 1)
        return "ok commands: fault NAME [VALUE] | fault clear | faults | help; faults: " + bootFaultNames();
    if (w[0] == "faults" && w.size() == 1)
        return "ok " + describeBootFaults(device_.config(), opt_);
    // Checked before the general fault form so that "clear" is never taken as a fault name.
    if (w[0] == "fault" && w.size() == 2 && w[1] == "clear") {
        clearBootFaults(device_.config(), opt_);
        return "ok";
    }
    if (w[0] == "fault" && (w.size() == 2 || w.size() == 3)) {
        std::string why;
        if (!setBootFault(w[1], w.size() == 3 ? w[2] : std::string_view(), device_.config(), opt_, why))
            return "error " + why;
        return "ok " + describeBootFaults(device_.config(), opt_);
    }
    return "error unknown command or wrong arguments; try help";
}

std::vector<std::pair<Bytes, Bytes>> BootSimServer::takeFrames(Bytes& rx)
{
    std::vector<std::pair<Bytes, Bytes>> out;
    for (;;) {
        // Bytes before the first flag are dropped. Example: rx = AA 7E 20 00 00 c c 7E 7E 21 drops
        // AA and takes 7E…7E as one request. The trailing 7E 21 is kept for the next read.
        auto first = std::find(rx.begin(), rx.end(), 0x7E);
        if (first == rx.end()) {
            rx.clear();
            break;
        }
        auto last = std::find(first + 1, rx.end(), 0x7E);
        if (last == rx.end()) {
            rx.erase(rx.begin(), first);
            break;
        }
        if (last == first + 1) {  // two flags: the second one opens the frame
            rx.erase(rx.begin(), last);
            continue;
        }
        // The request is kept in its escaped form for echoing, while the device sees it unescaped.
        // A frame the device does not answer produces no entry.
        Bytes request(first, last + 1);
        rx.erase(rx.begin(), last + 1);
        const Bytes frame = unescape(request.data(), request.size());
        if (auto answer = device_.handle(frame.data(), frame.size()))
            out.emplace_back(request, escape(*answer));
    }
    return out;
}

Bytes BootSimServer::decorate(const Bytes& request, const Bytes& answer) const
{
    Bytes out;
    // The echo repeats the request as it arrived on the wire, before any garbage and the answer.
    if (opt_.echo)
        out = request;
    // Filler bytes cycle through 0x30 to 0x6F. For example, garbage=3 gives 30 31 32.
    for (int i = 0; i < opt_.garbage; ++i)
        out.push_back(static_cast<std::uint8_t>(0x30 + i % 64));
    out.insert(out.end(), answer.begin(), answer.end());
    return out;
}

// Example: 100 wire bytes at 115200 baud is 1000 bits, so the sleep ends about 8.68 ms after
// start. A start time already further back than that gives no sleep.
void BootSimServer::paceUntil(Clock::time_point start, std::size_t wireBytes) const
{
    // 10 bits a byte at the speed in force: start bit, 8 data bits, stop bit.
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(wireBytes * 10'000'000'000ull / speed_));
}

void BootSimServer::delayIfSlow(const Bytes& request) const
{
    // request: 7E command ...; a command byte is never escaped.
    if (opt_.slowCommand != 0 && request.size() > 1 && request[1] == opt_.slowCommand)
        std::this_thread::sleep_for(std::chrono::milliseconds(opt_.slowMs));
}

void BootSimServer::serveCom()
{
    // Drains the master until read returns 0 or fails, for example with EAGAIN, then answers every
    // complete frame received so far.
    std::uint8_t buf[4096];
    for (;;) {
        const ssize_t n = ::read(port_.masterFd(), buf, sizeof buf);
        if (n <= 0)
            break;
        // Counts every byte read, including those dropped for a speed mismatch.
        comIn_ += static_cast<std::uint64_t>(n);
        // Bytes sent at another speed than the device's arrive as noise.
        const std::uint32_t hostBaud = port_.hostBaud();
        if (hostBaud != 0 && hostBaud != speed_)
            continue;
        // Pacing is measured from the first byte of a request, so the time already spent receiving
        // counts toward it.
        if (comRx_.empty())
            comRxStart_ = Clock::now();
        comRx_.insert(comRx_.end(), buf, buf + n);
    }
    for (auto& [request, answer] : takeFrames(comRx_)) {
        const Bytes out = decorate(request, answer);
        delayIfSlow(request);
        if (opt_.pace)
            paceUntil(comRxStart_, request.size() + out.size());
        writeFully(port_.masterFd(), out.data(), out.size());
        comOut_ += out.size();
        // Restarts the timing for any further frame taken from the same read.
        comRxStart_ = Clock::now();
        // The new speed holds from the answer to the parameters on; a loaded device restarts
        // at its first speed.
        if (std::uint8_t code = device_.takeSpeedCode())
            speed_ = speedForCode(code);
        // A change in the load counter means a load just finished, and that overrides any speed
        // switch from the same answer.
        if (device_.stats().loads != loadsSeen_) {
            loadsSeen_ = device_.stats().loads;
            speed_ = opt_.baud;
        }
    }
}

void BootSimServer::serveUdp()
{
    std::uint8_t buf[4096];
    sockaddr_in from{};
    // Each datagram is framed on its own, so a frame split over two datagrams is lost.
    const long n = udp_.recvFrom(buf, sizeof buf, &from);
    if (n <= 0)
        return;
    Bytes rx(buf, buf + n);
    for (auto& [request, answer] : takeFrames(rx)) {
        device_.takeSpeedCode();  // a network device keeps its speed
        if (spoof_.valid()) {
            // The forged copy has its status byte (index 1 of the unescaped answer) set to 0x55.
            // It goes out from the spoof address before the real answer.
            Bytes forged = unescape(answer.data(), answer.size());
            forged[1] = 0x55;
            const Bytes f = escape(forged);
            spoof_.sendTo(f.data(), f.size(), from);
        }
        const Bytes out = decorate(request, answer);
        delayIfSlow(request);
        udp_.sendTo(out.data(), out.size(), from);
    }
}

void BootSimServer::serveTcp(Client& c)
{
    std::uint8_t buf[4096];
    // A zero return (peer closed) or an error closes the socket, and run removes the client
    // afterwards.
    const long n = c.socket.recv(buf, sizeof buf);
    if (n <= 0) {
        c.socket.close();
        return;
    }
    // Each client keeps its own buffer, so a frame may arrive over several reads.
    c.rx.insert(c.rx.end(), buf, buf + n);
    for (auto& [request, answer] : takeFrames(c.rx)) {
        device_.takeSpeedCode();
        const Bytes out = decorate(request, answer);
        delayIfSlow(request);
        // Each split uses up one count of tcpSplit. Example: a 9-byte reply goes out as 4 bytes,
        // then 5 bytes 30 ms later.
        if (opt_.tcpSplit > 0 && out.size() > 1) {
            --opt_.tcpSplit;
            const std::size_t half = out.size() / 2;
            c.socket.send(out.data(), half);
            platform::sleepMs(30);  // long enough for the halves to be read apart
            c.socket.send(out.data() + half, out.size() - half);
        } else {
            c.socket.send(out.data(), out.size());
        }
    }
}

// Writes the whole memory image through writeFileAtomically. If that fails, the failure is
// described into why when why is given.
bool BootSimServer::saveMemory(const std::string& path, std::string* why) const
{
    const auto& mem = device_.memory();
    platform::FileWriteFailure failure;
    if (platform::writeFileAtomically(path, {reinterpret_cast<const char*>(mem.data()), mem.size()}, &failure))
        return true;
    if (why)
        *why = platform::describe(failure);
    return false;
}

}  // namespace zelk::sim
