#include "zelk/platform/port_lock.h"

#include <windows.h>

namespace zelk::platform {

PortLock::PortLock(std::string name) : name_(std::move(name)) {}

PortLock::~PortLock()
{
    release();
    if (mutex_)
        CloseHandle(mutex_);
}

std::string PortLock::nameForComPort(int port)
{
    return "ZelkCOM" + std::to_string(port);
}

LockResult PortLock::acquire(unsigned timeoutMs)
{
    if (held_)
        return LockResult::Acquired;
    if (!mutex_) {
        // Created, or opened when another program made it first; never owned at creation.
        mutex_ = CreateMutexA(nullptr, FALSE, name_.c_str());
        if (!mutex_)
            return LockResult::Failed;
    }
    switch (WaitForSingleObject(mutex_, timeoutMs)) {
    case WAIT_OBJECT_0: held_ = true; return LockResult::Acquired;
    case WAIT_TIMEOUT: return LockResult::TimedOut;
    case WAIT_ABANDONED:
        // A holder died mid-transaction: this attempt fails, and the port is free again for
        // the next one. The wait made us the owner, so give it back.
        ReleaseMutex(mutex_);
        return LockResult::Failed;
    default: return LockResult::Failed;
    }
}

void PortLock::release()
{
    if (held_) {
        ReleaseMutex(mutex_);
        held_ = false;
    }
}

}  // namespace zelk::platform
