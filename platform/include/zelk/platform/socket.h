#pragma once
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <cstddef>
#include <cstdint>

namespace zelk::platform {

class StopSignal;

// A blocking IPv4 socket with the handful of operations the link code needs.
class Socket {
public:
    enum Type { Stream = 1, Datagram = 2 };
#ifdef _WIN32
    using Handle = SOCKET;
    static constexpr Handle kNoSocket = INVALID_SOCKET;
#else
    using Handle = int;
    static constexpr Handle kNoSocket = -1;
#endif

    Socket() = default;
    ~Socket()
    {
        close();
    }
    Socket(Socket&& other) noexcept : fd_(other.fd_)
    {
        other.fd_ = kNoSocket;
    }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool create(int type);
    // Binds to addr:port (host byte order). No SO_REUSEADDR: a port already in use fails.
    bool bind(std::uint32_t addr, std::uint16_t port);
    bool connect(const sockaddr_in& peer);
    // As above, giving up on a stream connection that is not made within timeoutMs.
    bool connect(const sockaddr_in& peer, unsigned timeoutMs);
    bool listen(int backlog = 8);
    Socket accept(sockaddr_in* peer = nullptr);
    // Lets a server rebind a port at once after a restart.
    bool setReuseAddress();
    // close() resets a stream connection instead of leaving it in TIME_WAIT.
    bool setAbortiveClose();

    long send(const void* data, std::size_t len);
    long sendTo(const void* data, std::size_t len, const sockaddr_in& peer);
    // Bytes waiting (for a datagram socket: the size of the next datagram); -1 on error.
    long pending() const;
    long recv(void* buf, std::size_t len);
    long recvFrom(void* buf, std::size_t len, sockaddr_in* from);
    // Waits until readable: 1 readable, 0 time-out, kReadError, kReadStopped.
    long waitReadable(unsigned timeoutMs, const StopSignal* stop = nullptr) const;

    void close();
    bool valid() const
    {
        return fd_ != kNoSocket;
    }
    Handle fd() const
    {
        return fd_;
    }
    int lastError() const
    {
        return err_;
    }
    std::uint16_t localPort() const;
    // The address and port the socket is bound to (after connect: the one the system chose).
    bool localAddress(sockaddr_in& out) const;

private:
    Handle fd_ = kNoSocket;
    int err_ = 0;
};

// a.b.c.d -> host-order address; false on anything else.
bool parseIPv4(const char* text, std::uint32_t& hostOrder);
sockaddr_in makeAddress(std::uint32_t hostOrderAddr, std::uint16_t port);

}  // namespace zelk::platform
