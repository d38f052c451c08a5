// hidsim: simulated keyboard-emulation readers (and other HID devices) for lvd_um.
#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "zelk/hidsim/hid_sim_options.h"
#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/readersim/simulator.h"

namespace {

zelk::platform::StopSignal* gStop = nullptr;

extern "C" void onSignal(int)
{
    if (gStop)
        gStop->raise();
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace zelk::hidsim;
    HidSimCommandLine cl;
    std::string error;
    if (!parseHidSimCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        std::fprintf(stderr, "hidsim: %s\nTry 'hidsim --help'.\n", error.c_str());
        return 2;
    }
    if (cl.mode == HidSimCommandLine::Help) {
        std::fputs(hidSimUsage(), stdout);
        return 0;
    }
    if (cl.mode == HidSimCommandLine::Control) {
        const auto reply = zelk::sim::controlRequest(cl.controlPath, cl.controlLine, 5000, &error);
        if (!reply) {
            std::fprintf(stderr, "hidsim: %s\n", error.c_str());
            return 2;
        }
        std::printf("%s\n", reply->c_str());
        return reply->starts_with("ok") ? 0 : 1;
    }

    zelk::platform::StopSignal stop;
    gStop = &stop;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    HidSimServer server(cl.folder);
    for (auto& d : cl.devices)
        server.addDevice(std::move(d.model), d.recordFile);
    if (!server.start(&error, cl.controlPath)) {
        std::fprintf(stderr, "hidsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("hidsim: ready %s (%zu devices)%s%s\n", cl.folder.c_str(), cl.deviceCount,
                cl.controlPath.empty() ? "" : " control=", cl.controlPath.c_str());
    std::fflush(stdout);
    pollfd p{stop.fd(), POLLIN, 0};
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    server.stop();
    gStop = nullptr;
    return 0;
}
