/*
 * The control server. listen() claims and binds the socket; then each round of the owner's poll
 * loop calls addPollFds(), pollTimeoutMs(), poll and serve(), in that order, because serve() reads
 * revents at the positions addPollFds() recorded in pollAt_ and polled_. Clients are only marked
 * dead while they are handled, and serve() closes and erases them in one pass at its end, so
 * indices into clients_ stay valid through a round.
 */
#include "zelk/simcontrol/control_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zelk/platform/virtual_port.h"

namespace zelk::simcontrol {

namespace {

// MSG_DONTWAIT keeps a full send buffer from stalling the simulator's loop; the reply is then
// lost.
void sendReply(int fd, std::string_view reply)
{
    // Replies are short; a client that does not read them loses them.
    (void)::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

ControlServer::ControlServer(Handler handler) : handler_(std::move(handler)) {}

ControlServer::~ControlServer()
{
    close();
}

bool ControlServer::listen(const std::string& path, std::string* error)
{
    sockaddr_un sa{};
    // Here error must be non-null: it is written on every failure.
    if (path.size() >= sizeof sa.sun_path) {
        *error = "control socket path too long: " + path;
        return false;
    }
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        *error = std::string("control socket: ") + std::strerror(errno);
        return false;
    }
    // The claim comes before bind; after a failed claim, EADDRINUSE is reported as another
    // simulator answering and any other errno as its own reason.
    if (!platform::claimSocketPath(path)) {
        *error = "control socket " + path + ": " +
                 (errno == EADDRINUSE ? std::string("another simulator answers there") : std::strerror(errno));
        ::close(fd);
        return false;
    }
    // Umask 0077 during bind leaves the socket file to its owner alone; the old mask is restored
    // at once because umask is process-wide.
    const mode_t old = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, 8) != 0) {
        *error = "control socket " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    return true;
}

// The destructor calls this too; a second call finds no clients and listenFd_ at -1, so the path
// is unlinked only once.
void ControlServer::close()
{
    for (auto& c : clients_)
        ::close(c.fd);
    clients_.clear();
    polled_ = 0;
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(path_.c_str());
        listenFd_ = -1;
    }
}

void ControlServer::addPollFds(std::vector<pollfd>& fds)
{
    // The listening socket goes at fds[pollAt_] and client i at fds[pollAt_ + 1 + i]; serve()
    // depends on this layout.
    pollAt_ = fds.size();
    polled_ = 0;
    if (listenFd_ < 0)
        return;
    fds.push_back({listenFd_, POLLIN, 0});
    for (const auto& c : clients_)
        fds.push_back({c.fd, POLLIN, 0});
    // Records how many clients this set holds, so clients accepted later are not matched to
    // entries they lack.
    polled_ = clients_.size();
}

int ControlServer::pollTimeoutMs(int current) const
{
    for (const auto& c : clients_) {
        // Rounded up, so a poll that wakes on it finds the limit already passed; e.g. a client
        // heard 29.2 s ago gives 800 ms. An overdue client gives 0, and the clamp keeps the value
        // inside an int.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(c.lastHeard + kIdle - Clock::now()).count();
        const int ms = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        // A negative current means no limit, so the first client replaces it; after that the
        // smallest wait wins.
        current = current < 0 ? ms : std::min(current, ms);
    }
    return current;
}

void ControlServer::accept()
{
    // The listening socket is non-blocking: a wake with nothing pending gives fd < 0 and nothing
    // happens.
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    // When full, the client quiet for longest makes room: refusing newcomers would let a few
    // silent clients lock every other one out.
    std::vector<Client*> live;
    // Dead clients still in clients_ are not counted, since serve() drops them this round.
    for (auto& c : clients_)
        if (!c.dead)
            live.push_back(&c);
    if (live.size() >= kMaxClients) {
        Client* quiet =
            *std::min_element(live.begin(), live.end(), [](auto* a, auto* b) { return a->lastHeard < b->lastHeard; });
        // The evicted client is told why before it is marked dead; its close happens at the end of
        // serve().
        sendReply(quiet->fd, "error too many control clients; this one was idle longest\n");
        quiet->dead = true;
    }
    // lastHeard starts at now, so a newcomer is the last one chosen for eviction and has the full
    // kIdle.
    clients_.push_back(Client{fd});
}

void ControlServer::read(Client& c)
{
    char in[1024];
    const ssize_t n = ::recv(c.fd, in, sizeof in, 0);
    // 0 is end of file; EAGAIN and EINTR mean nothing to read yet, and the client stays.
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            c.dead = true;
        return;
    }
    // Any bytes count as being heard, even without a complete line.
    c.lastHeard = Clock::now();
    c.in.append(in, static_cast<std::size_t>(n));
    // Several lines from one read are answered in order; the handler gets each line without its
    // newline.
    for (std::size_t nl; (nl = c.in.find('\n')) != std::string::npos;) {
        const std::string reply = handler_(std::string_view(c.in).substr(0, nl)) + "\n";
        c.in.erase(0, nl + 1);
        sendReply(c.fd, reply);
    }
    // Only the unfinished tail is checked, so the limit applies to one line and not to the total;
    // e.g. 4097 bytes with no newline end the client.
    if (c.in.size() > kMaxLine) {
        sendReply(c.fd, "error line too long\n");
        c.dead = true;
    }
}

void ControlServer::serve(const std::vector<pollfd>& fds)
{
    // pollAt_ >= fds.size() means the caller's fds lacks the set this server added.
    if (listenFd_ < 0 || pollAt_ >= fds.size())
        return;
    if (fds[pollAt_].revents & POLLIN)
        accept();
    // Only the clients of the poll set; one accepted just now waits for the next round.
    for (std::size_t i = 0; i < polled_ && i < clients_.size() && pollAt_ + 1 + i < fds.size(); ++i) {
        Client& c = clients_[i];
        // POLLHUP and POLLERR go to read() too, where recv's 0 or error marks the client dead.
        if (!c.dead && (fds[pollAt_ + 1 + i].revents & (POLLIN | POLLHUP | POLLERR)))
            read(c);
    }
    const auto now = Clock::now();
    for (auto& c : clients_) {
        // Clients evicted or read to the end this round are closed here along with the idle ones;
        // erase_if keeps the rest in order.
        if (now - c.lastHeard > kIdle)
            c.dead = true;
        if (c.dead)
            ::close(c.fd);
    }
    std::erase_if(clients_, [](const Client& c) { return c.dead; });
}

}  // namespace zelk::simcontrol
