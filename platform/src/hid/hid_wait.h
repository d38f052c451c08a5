#pragma once
// The wait of an input-report read that another thread can end: a close() in another thread
// does not end a blocked read() on Linux, and the descriptor number may be reused at once, so
// the read waits on its device and on an eventfd that cancelRead() signals.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace zelk::platform::hidwait {

enum class Wake { Readable, Cancelled, TimedOut, Failed, HungUp };

// Waits up to timeoutMs (negative: without end); a cancellation is consumed when it is seen.
inline Wake waitForReport(int fd, int wakeFd, int timeoutMs)
{
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int n;
    do
        n = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return Wake::Failed;
    if (n == 0)
        return Wake::TimedOut;
    if (fds[1].revents & POLLIN) {
        std::uint64_t v;
        (void)!::read(wakeFd, &v, sizeof v);
        return Wake::Cancelled;
    }
    if (!(fds[0].revents & POLLIN))
        return Wake::HungUp;
    return Wake::Readable;
}

inline void cancelWait(int wakeFd)
{
    const std::uint64_t one = 1;
    (void)!::write(wakeFd, &one, sizeof one);
}

inline int makeWakeFd()
{
    return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

}  // namespace zelk::platform::hidwait
