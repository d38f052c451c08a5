/*
 * Implements StopSignal on a Linux eventfd. raise adds one to its counter, which makes the
 * descriptor readable, so raised, wait and any poll on fd() see it until clear reads the counter
 * back to zero. raiseOnTermination routes SIGINT and SIGTERM to one such signal and ignores
 * SIGPIPE.
 */
#include "zelk/platform/stop_signal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>

namespace zelk::platform {

namespace {

// Only one StopSignal can be the target; a later raiseOnTermination replaces the earlier one.
StopSignal* gTermination = nullptr;

extern "C" void onTermination(int)
{
    if (gTermination)
        gTermination->raise();  // an eventfd write: safe in a signal handler
}

}  // namespace

void raiseOnTermination(StopSignal& stop)
{
    gTermination = &stop;
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

StopSignal::StopSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::raise()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void StopSignal::clear()
{
    std::uint64_t value;
    [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
}

bool StopSignal::raised() const
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool StopSignal::wait(unsigned timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, static_cast<int>(timeoutMs));
    while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & POLLIN);
}

}  // namespace zelk::platform
