#include "zelk/platform/port_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "zelk/platform/clock.h"

namespace zelk::platform {

namespace {

bool ensureSharedDir(const std::string& dir)
{
    if (::mkdir(dir.c_str(), 01777) == 0)
        ::chmod(dir.c_str(), 01777);  // mkdir obeys umask
    struct stat st{};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string lockDirectory()
{
    if (const char* dir = std::getenv("ZELK_LOCK_DIR"); dir && *dir) {
        ensureSharedDir(dir);
        return dir;
    }
    static const std::string chosen = [] {
        if (::access("/run/lock", W_OK | X_OK) == 0 && ensureSharedDir("/run/lock/zelk"))
            return std::string("/run/lock/zelk");
        ensureSharedDir("/tmp/zelk-locks");
        return std::string("/tmp/zelk-locks");
    }();
    return chosen;
}

PortLock::PortLock(std::string name) : name_(std::move(name)) {}

PortLock::~PortLock()
{
    release();
}

std::string PortLock::nameForComPort(int port)
{
    return "ZelkCOM" + std::to_string(port);
}

LockResult PortLock::acquire(unsigned timeoutMs)
{
    if (fd_ >= 0)
        return LockResult::Acquired;
    const std::string path = lockDirectory() + "/" + name_ + ".lock";
    // O_NOFOLLOW: the folder is shared by all users, a planted link must not redirect us.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return LockResult::Failed;
    ::fchmod(fd, 0666);  // lock files stay usable by every user whatever our umask
    const std::uint64_t deadline = monoMs() + timeoutMs;
    for (unsigned pause = 1;; pause = pause < 8 ? pause * 2 : 8) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return LockResult::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            ::close(fd);
            return LockResult::Failed;
        }
        const std::uint64_t now = monoMs();
        if (now >= deadline) {
            ::close(fd);
            return LockResult::TimedOut;
        }
        sleepMs(static_cast<unsigned>(std::min<std::uint64_t>(pause, deadline - now)));
    }
}

void PortLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace zelk::platform
