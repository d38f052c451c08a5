#pragma once
#include <string>

namespace zelk::platform {

enum class LockResult { Acquired, TimedOut, Failed };

// A named lock shared by every process and thread that uses the same name, released when
// its holder dies. On Linux a lock file in lockDirectory() held with flock(), which excludes
// other open file descriptions, so two threads of one process exclude each other too. On
// Windows the named mutex of that name, which every program following the convention takes.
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
#ifdef _WIN32
    void* mutex_ = nullptr;
#else
    int fd_ = -1;
#endif
    bool held_ = false;
};

#ifndef _WIN32
// ZELK_LOCK_DIR when set, otherwise /run/lock/zelk (or /tmp/zelk-locks where /run/lock is not
// writable). Created world-writable and sticky so that every user contends for the same files.
std::string lockDirectory();
#endif

}  // namespace zelk::platform
