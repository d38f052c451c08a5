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
    // Waits up to timeoutMs for the signal; true when it is raised.
    bool wait(unsigned timeoutMs) const;
#ifdef _WIN32
    // A manual-reset event, signalled while raised; for WaitForMultipleObjects().
    void* handle() const
    {
        return handle_;
    }

private:
    void* handle_ = nullptr;
#else
    // Readable while raised; for poll().
    int fd() const
    {
        return fd_;
    }

private:
    int fd_ = -1;
#endif
};

// SIGINT and SIGTERM (on Windows: Ctrl+C, Ctrl+Break and closing the console) raise `stop`
// from now on, and a peer gone from a socket is an error instead of SIGPIPE: what a
// simulator's or a command-line tool's main needs to end cleanly.
void raiseOnTermination(StopSignal& stop);

}  // namespace zelk::platform
