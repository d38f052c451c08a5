#include "zelk/platform/socket.h"

#include <algorithm>
#include <mswsock.h>

#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::platform {

namespace {

// Every open socket holds one reference on Winsock 2.2, so the library is started before the
// first socket and cleaned up after the last, in a DLL as in a program.
bool startWinsock(int& err)
{
    WSADATA data;
    err = WSAStartup(MAKEWORD(2, 2), &data);
    return err == 0;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = other.fd_;
        other.fd_ = kNoSocket;
    }
    return *this;
}

bool Socket::create(int type)
{
    close();
    const int sockType = type == Stream ? SOCK_STREAM : type == Datagram ? SOCK_DGRAM : -1;
    if (sockType < 0) {
        err_ = WSAEINVAL;
        return false;
    }
    if (!startWinsock(err_))
        return false;
    fd_ = WSASocketW(AF_INET, sockType, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (fd_ == kNoSocket) {
        err_ = WSAGetLastError();
        WSACleanup();
        return false;
    }
    // A datagram answered by ICMP port-unreachable must not poison the next receive.
    if (sockType == SOCK_DGRAM) {
        BOOL off = FALSE;
        DWORD unused = 0;
        WSAIoctl(fd_, SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &unused, nullptr, nullptr);
    }
    return true;
}

bool Socket::bind(std::uint32_t addr, std::uint16_t port)
{
    sockaddr_in sa = makeAddress(addr, port);
    // Exclusive, as a bound port is on Linux: nobody may bind over us, and we fail when the
    // port is taken.
    BOOL on = TRUE;
    setsockopt(fd_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0)
        return true;
    err_ = WSAGetLastError();
    return false;
}

bool Socket::connect(const sockaddr_in& peer)
{
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return true;
    err_ = WSAGetLastError();
    return false;
}

bool Socket::connect(const sockaddr_in& peer, unsigned timeoutMs)
{
    u_long nonBlocking = 1;
    ioctlsocket(fd_, FIONBIO, &nonBlocking);
    bool ok = ::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
    int error = ok ? 0 : WSAGetLastError();
    if (!ok && error == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(fd_, &writable);
        FD_SET(fd_, &failed);
        timeval tv{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000};
        const int r = select(0, nullptr, &writable, &failed, &tv);
        error = WSAETIMEDOUT;
        if (r > 0) {
            int soError = 0;
            int len = sizeof soError;
            getsockopt(fd_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
            error = FD_ISSET(fd_, &writable) && soError == 0 ? 0 : (soError ? soError : WSAECONNREFUSED);
        }
        ok = error == 0;
    }
    if (!ok)
        err_ = error;
    nonBlocking = 0;
    ioctlsocket(fd_, FIONBIO, &nonBlocking);
    return ok;
}

bool Socket::listen(int backlog)
{
    if (::listen(fd_, backlog) == 0)
        return true;
    err_ = WSAGetLastError();
    return false;
}

Socket Socket::accept(sockaddr_in* peer)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    Socket s;
    if (!startWinsock(err_))
        return s;
    s.fd_ = ::accept(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    if (s.fd_ == kNoSocket) {
        err_ = WSAGetLastError();
        WSACleanup();
    } else if (peer) {
        *peer = sa;
    }
    return s;
}

bool Socket::setReuseAddress()
{
    // Windows lets a listener rebind a port in TIME_WAIT without asking; SO_REUSEADDR there
    // would let another program take over a port in use.
    return valid();
}

bool Socket::setAbortiveClose()
{
    linger l{1, 0};
    return setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l) == 0;
}

long Socket::send(const void* data, std::size_t len)
{
    const int n = ::send(fd_, static_cast<const char*>(data), static_cast<int>(std::min<std::size_t>(len, INT_MAX)), 0);
    if (n == SOCKET_ERROR)
        err_ = WSAGetLastError();
    return n;
}

long Socket::sendTo(const void* data, std::size_t len, const sockaddr_in& peer)
{
    const int n = ::sendto(fd_, static_cast<const char*>(data), static_cast<int>(std::min<std::size_t>(len, INT_MAX)),
                           0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    if (n == SOCKET_ERROR)
        err_ = WSAGetLastError();
    return n;
}

long Socket::pending() const
{
    u_long n = 0;
    if (ioctlsocket(fd_, FIONREAD, &n) != 0)
        return -1;
    return static_cast<long>(n);
}

long Socket::recv(void* buf, std::size_t len)
{
    const int n = ::recv(fd_, static_cast<char*>(buf), static_cast<int>(std::min<std::size_t>(len, INT_MAX)), 0);
    if (n == SOCKET_ERROR) {
        err_ = WSAGetLastError();
        // A datagram longer than the buffer: Linux truncates it silently, and so do we.
        if (err_ == WSAEMSGSIZE)
            return static_cast<long>(len);
    }
    return n;
}

long Socket::recvFrom(void* buf, std::size_t len, sockaddr_in* from)
{
    sockaddr_in sa{};
    int slen = sizeof sa;
    int n = ::recvfrom(fd_, static_cast<char*>(buf), static_cast<int>(std::min<std::size_t>(len, INT_MAX)), 0,
                       reinterpret_cast<sockaddr*>(&sa), &slen);
    if (n == SOCKET_ERROR) {
        err_ = WSAGetLastError();
        if (err_ != WSAEMSGSIZE)
            return n;
        n = static_cast<int>(len);
    }
    if (from)
        *from = sa;
    return n;
}

long Socket::waitReadable(unsigned timeoutMs, const StopSignal* stop) const
{
    // select() cannot wait on the stop event, and WSAEventSelect would make the socket
    // non-blocking for good; so the wait goes in short slices that look at the event between.
    const std::uint64_t deadline = monoMs() + timeoutMs;
    for (;;) {
        if (stop && stop->raised())
            return kReadStopped;
        const std::uint64_t now = monoMs();
        const unsigned slice =
            stop ? static_cast<unsigned>(std::min<std::uint64_t>(deadline > now ? deadline - now : 0, 2))
                 : static_cast<unsigned>(deadline > now ? deadline - now : 0);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd_, &readable);
        timeval tv{static_cast<long>(slice / 1000), static_cast<long>(slice % 1000) * 1000};
        const int r = select(0, &readable, nullptr, nullptr, &tv);
        if (r == SOCKET_ERROR)
            return kReadError;
        if (r > 0)
            return 1;
        if (monoMs() >= deadline)
            return stop && stop->raised() ? kReadStopped : 0;
    }
}

void Socket::close()
{
    if (fd_ != kNoSocket) {
        closesocket(fd_);
        fd_ = kNoSocket;
        WSACleanup();
    }
}

std::uint16_t Socket::localPort() const
{
    sockaddr_in sa{};
    return localAddress(sa) ? ntohs(sa.sin_port) : 0;
}

bool Socket::localAddress(sockaddr_in& out) const
{
    int len = sizeof out;
    return getsockname(fd_, reinterpret_cast<sockaddr*>(&out), &len) == 0;
}

}  // namespace zelk::platform
