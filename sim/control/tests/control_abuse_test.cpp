// Every simulator's control socket answers the same abuse alike: an endless line ends its
// client with a reason, and silent clients make room for newcomers instead of locking them out.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/readersim/simulator.h"
#include "zelk/sim/boot_sim_server.h"
#include "zelk/simcontrol/control_server.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::simcontrol {
namespace {

// A simulator serving its control socket at `path` until the object goes.
using Running = std::shared_ptr<void>;
// start returns null when the simulator could not start, and SetUp reports that with name.
struct Simulator {
    const char* name;
    std::function<Running(const std::string& path)> start;
    const char* harmless;  // a line every simulator answers "ok ..."
};

Running startReaderSim(const std::string& path)
{
    // Owns the simulator and its thread; the destructor raises the stop signal before joining, so
    // the join waits for run() to return.
    struct Run {
        platform::StopSignal stop;
        std::unique_ptr<sim::Simulator> sim;
        std::thread thread;
        ~Run()
        {
            stop.raise();
            if (thread.joinable())
                thread.join();
        }
    };
    auto run = std::make_shared<Run>();
    sim::SimulatorOptions options;
    options.controlPath = path;
    run->sim = std::make_unique<sim::Simulator>(options);
    std::string error;
    if (!run->sim->start(&error))
        return nullptr;
    // The thread gets a raw pointer; this holds because Run's destructor joins the thread before
    // its members go.
    run->thread = std::thread([r = run.get()] { r->sim->run(r->stop); });
    return run;
}

Running startHidSim(const std::string& path)
{
    // The device folder is made beside the control path, and the control path itself goes to
    // start().
    auto server = std::make_shared<hidsim::HidSimServer>(path + ".hid");
    server->addDevice(hidsim::makeReaderModel());
    std::string error;
    // The server object itself is the handle, so releasing the last reference destroys it.
    return server->start(&error, path) ? server : nullptr;
}

Running startBootSim(const std::string& path)
{
    struct Run {
        // An eventfd is the stop signal: writing 1 to it makes it readable for the run loop that
        // is given it.
        int stop = ::eventfd(0, EFD_CLOEXEC);
        std::unique_ptr<sim::BootSimServer> server;
        std::thread thread;
        ~Run()
        {
            const std::uint64_t one = 1;
            (void)!::write(stop, &one, sizeof one);
            if (thread.joinable())
                thread.join();
            ::close(stop);
        }
    };
    auto run = std::make_shared<Run>();
    sim::BootSimOptions options;
    options.udpPort = 0;
    options.controlPath = path;
    run->server = std::make_unique<sim::BootSimServer>(sim::BootDeviceConfig{}, options);
    std::string error;
    if (!run->server->start(error))
        return nullptr;
    run->thread = std::thread([r = run.get()] { r->server->run(r->stop); });
    return run;
}

// One client of a control socket, closed with the object.
class Client {
public:
    explicit Client(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strcpy(sa.sun_path, path.c_str());
        // connected_ records whether connect succeeded; the tests assert it before use.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Client() { ::close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    bool say(const std::string& text) const
    {
        // A partial send counts as failure.
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // What the simulator says up to its first newline, within 5 s.
    std::string heard() const
    {
        std::string text;
        pollfd p{fd_, POLLIN, 0};
        char buf[256];
        // Stops at the first newline, after 5 s with no data, or when the peer closes; whatever
        // arrived is returned, so the result may be empty or hold bytes past the newline.
        while (text.find('\n') == std::string::npos && ::poll(&p, 1, 5000) == 1) {
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int fd_;
    bool connected_ = false;
};

class ControlAbuse : public ::testing::TestWithParam<Simulator> {
protected:
    void SetUp() override
    {
        running = GetParam().start(path);
        ASSERT_TRUE(running) << GetParam().name << " did not start";
    }
    std::string request(const std::string& line)
    {
        std::string error;
        // A failure becomes text, so the checks compare strings instead of handling an empty
        // optional.
        return controlRequest(path, line, 5000, &error).value_or("no reply: " + error);
    }

    testsupport::TempDir dir;
    // path is built from dir, so dir must stay declared before it.
    std::string path = dir.file("control");
    Running running;
};

TEST_P(ControlAbuse, AnEndlessLineEndsItsClient)
{
    Client endless(path);
    ASSERT_TRUE(endless.connected());
    // kMaxLine + 100 bytes with no newline, more than the server keeps, so it must answer with the
    // error and close.
    ASSERT_TRUE(endless.say(std::string(ControlServer::kMaxLine + 100, 'x')));
    EXPECT_EQ(endless.heard(), "error line too long\n");
    // A fresh connection is still served after the abusive one is dropped.
    EXPECT_EQ(request(GetParam().harmless).substr(0, 3), "ok ") << "the others are still served";
}

TEST_P(ControlAbuse, SilentClientsMakeRoomForNewcomers)
{
    std::vector<std::unique_ptr<Client>> silent;
    // Eight more than kMaxClients, so the limit is passed well before the request below.
    for (std::size_t i = 0; i < ControlServer::kMaxClients + 8; ++i) {
        silent.push_back(std::make_unique<Client>(path));
        ASSERT_TRUE(silent.back()->connected());
    }
    // The request is one more newcomer past the limit; it must be answered within controlRequest's
    // 5 s while all these clients stay silent.
    EXPECT_EQ(request(GetParam().harmless).substr(0, 3), "ok ") << "served within the request's 5 s";
    // The first client to connect has been quiet longest, so it is evicted first and its message
    // is waiting.
    EXPECT_EQ(silent.front()->heard(), "error too many control clients; this one was idle longest\n");
}

TEST_P(ControlAbuse, EmptyAndUnknownLinesAreErrors)
{
    // An empty line still reaches the handler, and it must reject it.
    EXPECT_EQ(request("").substr(0, 6), "error ");
    EXPECT_EQ(request("no-such-command").substr(0, 6), "error ");
}

// The last argument names each instance after its simulator.
INSTANTIATE_TEST_SUITE_P(EverySimulator, ControlAbuse,
                         ::testing::Values(Simulator{"readersim", startReaderSim, "faults"},
                                           Simulator{"hidsim", startHidSim, "state"},
                                           Simulator{"bootsim", startBootSim, "faults"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelk::simcontrol
