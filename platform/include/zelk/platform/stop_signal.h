#pragma once

namespace zelk::platform {

// A level-triggered flag that a waiting read can watch together with its port or socket,
// so that a stop request ends a wait at once instead of after its time-out.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void raise();
    void clear();
    bool raised() const;
    // Readable while raised; for poll().
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace zelk::platform
