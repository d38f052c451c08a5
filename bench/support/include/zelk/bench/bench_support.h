#pragma once
// Shared by the benchmarks: a scratch folder of the run's own, a device simulator served on its
// own thread, and the line that prints a benchmark's ratio against its target.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "zelk/platform/stop_signal.h"

namespace zelk::bench {

// A temporary folder, removed with everything in it at the end.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelk-bench-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? pattern : "";
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

    // Virtual COM ports and their locks of this run go to the folder's "ports", so that a run
    // never meets the ports of another one.
    bool publishPorts() const
    {
        std::error_code ec;
        const std::string ports = file("ports");
        if (!ok() || !std::filesystem::create_directories(ports, ec))
            return false;
        ::setenv("ZELK_PORT_DIR", ports.c_str(), 1);
        ::setenv("ZELK_LOCK_DIR", ports.c_str(), 1);
        return true;
    }

private:
    std::string path_;
};

// Runs `run(stop)` on a thread of its own until the end of the scope, which raises the stop
// and waits for it.
class Serving {
public:
    template <class Run>
    explicit Serving(Run run) : thread_([this, run]() mutable { run(stop_); })
    {
    }
    ~Serving()
    {
        stop_.raise();
        thread_.join();
    }
    Serving(const Serving&) = delete;
    Serving& operator=(const Serving&) = delete;

private:
    platform::StopSignal stop_;
    std::thread thread_;
};

// "<what>: <ratio> (target <= <limit>) OK|OVER"; false when the benchmark measured nothing.
inline bool printRatio(const char* what, double ratio, double limit)
{
    if (ratio <= 0)
        return false;
    std::printf("%s: %.3f (target <= %.2f) %s\n", what, ratio, limit, ratio <= limit ? "OK" : "OVER");
    return true;
}

}  // namespace zelk::bench
