/*
 * Named locks shared by every program and user: each name is a file in a common lock directory,
 * held by an exclusive flock. lockDirectory picks the directory, the ZELK_LOCK_DIR override first
 * and otherwise one chosen once per process. A PortLock opens its file on its first acquire and
 * keeps the descriptor until it is destroyed; release only drops the lock.
 */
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
    // 01777 lets every user create lock files in the folder, while the sticky bit keeps users from
    // deleting each other's.
    if (::mkdir(dir.c_str(), 01777) == 0)
        ::chmod(dir.c_str(), 01777);  // mkdir obeys umask
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::string lockDirectory()
{
    if (const char* dir = std::getenv("ZELK_LOCK_DIR"); dir && *dir) {
        // Each thread re-checks the override only when its value changes, and the path is returned
        // even when it could not be made usable.
        static thread_local std::string checked;
        if (checked != dir && ensureSharedDir(dir))
            checked = dir;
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
    if (fd_ >= 0)
        ::close(fd_);
}

std::string PortLock::nameForComPort(int port)
{
    return "ZelkCOM" + std::to_string(port);
}

LockResult PortLock::acquire(unsigned timeoutMs)
{
    if (held_)
        return LockResult::Acquired;
    if (fd_ < 0) {
        const std::string path = lockDirectory() + "/" + name_ + ".lock";
        // O_NOFOLLOW: the folder is shared by all users, a planted link must not redirect us.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0)
            return LockResult::Failed;
        struct stat st {};
        // Only the file's owner may fchmod, so a lock file created by another user is left as it
        // is.
        if (::fstat(fd_, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != 0666)
            ::fchmod(fd_, 0666);  // lock files stay usable by every user whatever our umask
    }
    const std::uint64_t deadline = monoMs() + timeoutMs;
    // Pauses grow 1, 2, 4, 8 ms and then stay at 8, each cut to the time left. A timeout of 0
    // gives a single try, then TimedOut.
    for (unsigned pause = 1;; pause = pause < 8 ? pause * 2 : 8) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return LockResult::Acquired;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return LockResult::Failed;
        const std::uint64_t now = monoMs();
        if (now >= deadline)
            return LockResult::TimedOut;
        sleepMs(static_cast<unsigned>(std::min<std::uint64_t>(pause, deadline - now)));
    }
}

void PortLock::release()
{
    if (held_) {
        ::flock(fd_, LOCK_UN);
        held_ = false;
    }
}

}  // namespace zelk::platform
