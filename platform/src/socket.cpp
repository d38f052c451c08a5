/*
 * Wraps a POSIX IPv4 socket descriptor in a Socket that owns it. create opens a stream or datagram
 * socket, then bind, listen and accept or connect set it up, and send, recv or their datagram
 * forms move data. Each failing call stores errno in err_ for the caller to read later. connect,
 * the send calls and the receive calls retry when a signal interrupts them. waitReadable polls the
 * socket together with an optional StopSignal descriptor, so a blocked reader can be woken for
 * shutdown.
 */
#include "zelk/platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "zelk/platform/serial_port.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::platform {

// The self-check keeps close() from shutting the descriptor about to be taken; other is left at -1
// so only this object owns it afterwards.
Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool Socket::create(int type)
{
    close();
    // Any type other than Stream or Datagram maps to -1 and is refused with EINVAL before any
    // descriptor is made.
    int sockType = type == Stream ? SOCK_STREAM : type == Datagram ? SOCK_DGRAM : -1;
    if (sockType < 0) {
        err_ = EINVAL;
        return false;
    }
    // SOCK_CLOEXEC keeps the descriptor out of programs started with exec.
    fd_ = ::socket(AF_INET, sockType | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        err_ = errno;
    return fd_ >= 0;
}

bool Socket::bind(std::uint32_t addr, std::uint16_t port)
{
    // addr and port arrive in host order; makeAddress turns both to network order.
    sockaddr_in sa = makeAddress(addr, port);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0)
        return true;
    err_ = errno;
    return false;
}

bool Socket::connect(const sockaddr_in& peer)
{
    int r;
    do
        r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    while (r != 0 && errno == EINTR);
    if (r == 0)
        return true;
    err_ = errno;
    return false;
}

bool Socket::connect(const sockaddr_in& peer, unsigned timeoutMs)
{
    // The socket is non-blocking only for this call; the saved flags are put back at the end on
    // success and failure alike.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    bool ok = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    // EINPROGRESS means the handshake goes on in the background, and an interrupted connect does
    // the same, so both wait for the socket to turn writable.
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        int r;
        do
            r = ::poll(&p, 1, static_cast<int>(timeoutMs));
        while (r < 0 && errno == EINTR);
        // A poll that returned 0 (time ran out) or failed leaves ETIMEDOUT; when it fired,
        // SO_ERROR tells whether the handshake succeeded or, for example, was refused.
        int soError = r > 0 ? 0 : ETIMEDOUT;
        socklen_t len = sizeof soError;
        if (r > 0)
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &len);
        errno = soError;
        ok = soError == 0;
    }
    if (!ok)
        err_ = errno;
    ::fcntl(fd_, F_SETFL, flags);
    return ok;
}

bool Socket::listen(int backlog)
{
    if (::listen(fd_, backlog) == 0)
        return true;
    err_ = errno;
    return false;
}

// On failure the returned Socket holds -1 and the error goes into this listener's err_; peer is
// written only on success.
Socket Socket::accept(sockaddr_in* peer)
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    Socket s;
    s.fd_ = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    if (s.fd_ < 0)
        err_ = errno;
    else if (peer)
        *peer = sa;
    return s;
}

bool Socket::setReuseAddress()
{
    int one = 1;
    return ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
}

bool Socket::setAbortiveClose()
{
    // Linger on with a zero time makes close reset the connection and drop unsent data instead of
    // shutting down gracefully.
    linger l{1, 0};
    return ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

long Socket::send(const void* data, std::size_t len)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of SIGPIPE; the
    // count returned can be less than len.
    ssize_t n;
    do
        n = ::send(fd_, data, len, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        err_ = errno;
    return n;
}

long Socket::sendTo(const void* data, std::size_t len, const sockaddr_in& peer)
{
    ssize_t n;
    do
        n = ::sendto(fd_, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        err_ = errno;
    return n;
}

long Socket::pending() const
{
    int n = 0;
    // FIONREAD reports the bytes queued for reading; a failure returns -1 without touching err_.
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return -1;
    return n;
}

long Socket::recv(void* buf, std::size_t len)
{
    // Returns 0 when a stream peer has shut down, and -1 with err_ set on error.
    ssize_t n;
    do
        n = ::recv(fd_, buf, len, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        err_ = errno;
    return n;
}

long Socket::recvFrom(void* buf, std::size_t len, sockaddr_in* from)
{
    sockaddr_in sa{};
    socklen_t slen = sizeof sa;
    ssize_t n;
    do
        n = ::recvfrom(fd_, buf, len, 0, reinterpret_cast<sockaddr*>(&sa), &slen);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        err_ = errno;
    else if (from)
        *from = sa;
    return n;
}

// Returns kReadStopped when the stop descriptor is readable, checked before the socket so a stop
// wins over waiting data. Any other event on the socket returns 1, including hang-up or error, so
// the following recv reports it. 0 means the time ran out.
long Socket::waitReadable(unsigned timeoutMs, const StopSignal* stop) const
{
    // Without stop the second entry is never polled, because the count passed to poll is 1.
    pollfd p[2] = {{fd_, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
    int r;
    do
        r = ::poll(p, stop ? 2 : 1, static_cast<int>(timeoutMs));
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return kReadError;
    if (stop && (p[1].revents & POLLIN))
        return kReadStopped;
    // POLLNVAL means fd_ is not an open descriptor.
    if (p[0].revents & POLLNVAL)
        return kReadError;
    return p[0].revents ? 1 : 0;
}

void Socket::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Returns 0 when the name cannot be read; after a bind to port 0 this shows the port the kernel
// chose.
std::uint16_t Socket::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool Socket::localAddress(sockaddr_in& out) const
{
    socklen_t len = sizeof out;
    return ::getsockname(fd_, reinterpret_cast<sockaddr*>(&out), &len) == 0;
}

}  // namespace zelk::platform
