/*
 * Runs a child program with its standard output and error sent into one pipe that this side reads.
 * start forks and execs; pump appends whatever the pipe holds to the kept output, and waitForLine
 * and wait loop over pump against a deadline on the monotonic clock. pid_ stays positive until
 * wait reaps the child, and the destructor kills and reaps any child still held, then closes the
 * pipe.
 */
#include "zelk/testsupport/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "zelk/platform/clock.h"

namespace zelk::testsupport {

using platform::monoMs;

Process::~Process()
{
    if (pid_ > 0) {
        kill(SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

bool Process::start(const std::string& program, const std::vector<std::string>& args)
{
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started later; the copies dup2 makes on 1 and 2
    // lack that flag, so the child keeps them across execv.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        // Standard input comes from /dev/null, so a child that reads input gets end of file at
        // once.
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // With the parent's copy of the write end closed, the read end reports end of file once every
    // copy in the child is closed.
    out_ = fds[0];
    return true;
}

bool Process::pump(unsigned timeoutMs)
{
    if (out_ < 0)
        return false;
    pollfd p{out_, POLLIN, 0};
    // A time-out or a failed poll returns true with nothing read, so callers carry on until their
    // deadline.
    if (::poll(&p, 1, static_cast<int>(timeoutMs)) <= 0)
        return true;
    char buf[4096];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) {
        output_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // End of file or any other read error closes the pipe, so every later pump returns false at
    // once.
    if (n < 0 && errno == EINTR)
        return true;
    ::close(out_);
    out_ = -1;
    return false;
}

bool Process::waitForLine(const std::string& text, unsigned timeoutMs)
{
    const auto deadline = monoMs() + timeoutMs;
    for (;;) {
        if (output_.find(text, scanned_) != std::string::npos) {
            // scanned_ moves past the match, so a later call with the same text needs a new
            // occurrence.
            scanned_ = output_.find(text, scanned_) + text.size();
            return true;
        }
        const auto now = monoMs();
        // After a time-out or a closed pipe, the output read so far gets one last check.
        if (now >= deadline || !pump(static_cast<unsigned>(deadline - now)))
            return output_.find(text, scanned_) != std::string::npos;
    }
}

int Process::wait(unsigned timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    const auto deadline = monoMs() + timeoutMs;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // After the child is reaped, output still buffered in the pipe is drained, so output()
            // holds its last lines; the loop stops at end of file or once nothing is ready.
            while (pump(0) && out_ >= 0) {
                pollfd p{out_, POLLIN, 0};
                if (::poll(&p, 1, 0) <= 0)
                    break;
            }
            // A child ended by a signal gives 128 plus its number, e.g. SIGKILL (9) gives 137.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        const auto now = monoMs();
        if (now >= deadline) {
            // The child is killed but not reaped here; pid_ stays set, so the destructor reaps it.
            kill(SIGKILL);
            return -1;
        }
        // pump waits at most 20 ms, so waitpid is checked often; once the pipe is closed pump
        // fails at once and the sleep keeps the loop from spinning.
        if (!pump(static_cast<unsigned>(std::min<std::uint64_t>(20, deadline - now))))
            platform::sleepMs(5);
    }
}

void Process::kill(int signal)
{
    if (pid_ > 0)
        ::kill(pid_, signal);
}

}  // namespace zelk::testsupport
