/*
 * The client side of the control channel. controlRequest connects to the Unix stream socket, sends
 * one line ended by a newline and collects bytes until the first newline or the deadline.
 * runControlCommand wraps it for the command line and turns the reply into an exit status. Every
 * failure path closes the descriptor and reports its reason after the socket path.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "zelk/simcontrol/control_server.h"

namespace zelk::simcontrol {

std::optional<std::string> controlRequest(const std::string& socketPath, std::string_view line, unsigned timeoutMs,
                                          std::string* error)
{
    // Every failure returns nothing and, when error is non-null, puts the socket path before the
    // reason, e.g. "/run/x/control: no reply".
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error)
            *error = socketPath + ": " + why;
        return std::nullopt;
    };
    sockaddr_un sa{};
    // sun_path needs room for the terminating NUL, so a path exactly the array's size is refused
    // too; this check keeps the strcpy below in bounds.
    if (socketPath.size() >= sizeof sa.sun_path)
        return fail("path too long");
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, socketPath.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::strerror(errno));
    // Closes the socket on every return after this point, whether it succeeds or fails.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return fail(std::strerror(errno));
    std::string out(line);
    out += '\n';
    // MSG_NOSIGNAL turns a peer that has gone into an error return instead of a SIGPIPE; a short
    // send counts as failure.
    if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()))
        return fail(std::strerror(errno));

    std::string reply;
    // One deadline covers the whole reply: each poll waits only for the time left, so several
    // partial reads cannot stretch the wait past timeoutMs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Anything after the first newline is dropped; the check runs before each wait, so a
        // complete reply is returned at once.
        if (const auto nl = reply.find('\n'); nl != std::string::npos)
            return reply.substr(0, nl);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return fail("no reply");
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        // When a signal interrupts poll, the loop retries with the time left worked out again.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return fail("no reply");
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero is the server closing the connection, as it does after "error line too long".
        if (n <= 0)
            return fail("connection closed before the reply");
        reply.append(buf, static_cast<std::size_t>(n));
    }
}

int runControlCommand(const char* program, const std::string& socketPath, std::string_view line)
{
    std::string error;
    const auto reply = controlRequest(socketPath, line, 5000, &error);
    if (!reply) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return 2;
    }
    std::printf("%s\n", reply->c_str());
    // Only the prefix "ok" is checked, so any other reply, even a malformed one, gives 1.
    return reply->starts_with("ok") ? 0 : 1;
}

}  // namespace zelk::simcontrol
