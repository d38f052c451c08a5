// hidsim: simulated keyboard-emulation readers (and other HID devices) for lvd_um.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "zelk/common/usage_error.h"
#include "zelk/hidsim/hid_sim_options.h"
#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/readersim/simulator.h"

int main(int argc, char** argv)
{
    using namespace zelk::hidsim;
    HidSimCommandLine cl;
    std::string error;
    if (!parseHidSimCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        zelk::common::reportUsageError("hidsim", error);
        return 2;
    }
    switch (cl.mode) {
    case HidSimCommandLine::Help: std::fputs(hidSimUsage(), stdout); return 0;
    case HidSimCommandLine::Control:
        // The control socket speaks readersim's line protocol.
        if (const auto reply = zelk::sim::controlRequest(cl.controlPath, cl.controlLine, 5000, &error)) {
            std::printf("%s\n", reply->c_str());
            return reply->starts_with("ok") ? 0 : 1;
        }
        std::fprintf(stderr, "hidsim: %s\n", error.c_str());
        return 2;
    case HidSimCommandLine::Serve: break;
    }

    zelk::platform::StopSignal stop;
    zelk::platform::raiseOnTermination(stop);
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
    return 0;
}
