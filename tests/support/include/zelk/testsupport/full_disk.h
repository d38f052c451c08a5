#pragma once
// A full disk for the tests of this process and of the programs it starts.
#include <sys/resource.h>

#include <csignal>

namespace zelk::testsupport {

// While alive, no file of this process (nor of a child started meanwhile) can grow past `bytes`:
// a write beyond fails with EFBIG as a full disk fails with ENOSPC. Tests run as root, where a
// folder without write permission is no failure, so this is how a save is made to fail.
class ScopedFullDisk {
public:
    explicit ScopedFullDisk(rlim_t bytes = 0)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFullDisk()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    ScopedFullDisk(const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_DFL;
};

}  // namespace zelk::testsupport
