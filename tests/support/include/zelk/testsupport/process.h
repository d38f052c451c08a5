#pragma once
#include <sys/types.h>

#include <string>
#include <vector>

namespace zelk::testsupport {

// A child program with its standard output and error captured, killed by PID when dropped.
class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool start(const std::string& program, const std::vector<std::string>& args);
    // Reads output until a line containing `text` has been seen; false on time-out or exit.
    bool waitForLine(const std::string& text, unsigned timeoutMs);
    // Waits for the exit; returns the exit status, or -1 on time-out (then kills it).
    int wait(unsigned timeoutMs);
    void kill(int signal = 15);
    // Everything read so far (standard output and error interleaved).
    const std::string& output() const { return output_; }
    pid_t pid() const { return pid_; }

private:
    bool pump(unsigned timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
};

}  // namespace zelk::testsupport
