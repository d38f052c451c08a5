#pragma once
#include <string>

namespace zelk::platform {

enum class LockResult { Acquired, TimedOut, Failed };

// A named lock shared by every process and thread that uses the same name, released when
// its holder dies. Backed by a lock file in lockDirectory() held with flock(), which excludes
// other open file descriptions, so two threads of one process exclude each other too.
class PortLock {
public:
    explicit PortLock(std::string name);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    // "ZelkCOM" + decimal port number: the lock every program of the suite takes for a port.
    static std::string nameForComPort(int port);

    // The lock file stays open between acquisitions, so a holder that locks again and again
    // (one transaction after another) pays for the file only once.
    LockResult acquire(unsigned timeoutMs);
    void release();
    bool held() const { return held_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
    bool held_ = false;
};

// ZELK_LOCK_DIR when set, otherwise /run/lock/zelk (or /tmp/zelk-locks where /run/lock is not
// writable). Created world-writable and sticky so that every user contends for the same files.
std::string lockDirectory();

}  // namespace zelk::platform
