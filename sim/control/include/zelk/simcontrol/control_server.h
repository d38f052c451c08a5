#pragma once
// The simulators' control channel: a Unix stream socket that takes one command a line and
// answers each with one line ("ok ..." or "error ..."). Every simulator serves it alike, so the
// same abuse gets the same answer everywhere: a line longer than kMaxLine ends its client with
// "error line too long", a client quiet for kIdle is dropped, and when kMaxClients are connected
// the one quiet for longest makes room for a newcomer. Serving runs inside the simulator's own
// poll loop, on its thread.
#include <poll.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelk::simcontrol {

class ControlServer {
public:
    static constexpr std::size_t kMaxClients = 32;
    static constexpr std::size_t kMaxLine = 4096;
    static constexpr std::chrono::seconds kIdle{30};

    // One command line in (without its newline), one reply line out.
    using Handler = std::function<std::string(std::string_view line)>;

    explicit ControlServer(Handler handler);
    // Closes the clients and removes the socket.
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the socket, open to this user alone (commands can write files as this user). A
    // socket a killed simulator left goes; one a live simulator answers on stays, and so does
    // anything else at the path. False with a reason.
    bool listen(const std::string& path, std::string* error);
    bool listening() const { return listenFd_ >= 0; }
    const std::string& path() const { return path_; }
    void close();

    // Appends the descriptors to poll for, and remembers where they stand in `fds`.
    void addPollFds(std::vector<pollfd>& fds);
    // How long a poll may wait before a client's idle time runs out: `current` or less
    // (a negative `current`, no limit, stays so while no client is connected).
    int pollTimeoutMs(int current) const;
    // Accepts, reads and answers what the poll of addPollFds()'s descriptors reported, and
    // drops the idle clients.
    void serve(const std::vector<pollfd>& fds);

private:
    using Clock = std::chrono::steady_clock;
    struct Client {
        int fd = -1;
        std::string in;
        bool dead = false;
        Clock::time_point lastHeard = Clock::now();
    };

    void accept();
    void read(Client& c);

    Handler handler_;
    std::string path_;
    int listenFd_ = -1;
    std::vector<Client> clients_;
    std::size_t pollAt_ = 0;
    std::size_t polled_ = 0;  // clients in the last poll set
};

// Sends one line to a simulator's control socket and returns its reply line (without the
// newline), or nothing with a reason.
std::optional<std::string> controlRequest(const std::string& socketPath, std::string_view line, unsigned timeoutMs,
                                          std::string* error);

// A simulator's --ctl: sends one line, prints the reply, and gives the exit status: 0 for
// "ok ...", 1 for "error ...", 2 when no reply came (said on standard error after `program`).
int runControlCommand(const char* program, const std::string& socketPath, std::string_view line);

}  // namespace zelk::simcontrol
