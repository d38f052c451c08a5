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
#include "zelk/simcontrol/control_server.h"

// Exits with 2 for a usage error and 1 when the server cannot start. Control mode returns
// runControlCommand's result, and every other case returns 0.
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
        return zelk::simcontrol::runControlCommand("hidsim", cl.controlPath, cl.controlLine);
    case HidSimCommandLine::Serve: break;
    }

    // The stop signal is set up before the server starts; after the ready line, main only waits on
    // its descriptor.
    zelk::platform::StopSignal stop;
    zelk::platform::raiseOnTermination(stop);
    HidSimServer server(cl.folder);
    for (auto& d : cl.devices)
        server.addDevice(std::move(d.model), d.recordFile);
    if (!server.start(&error, cl.controlPath)) {
        std::fprintf(stderr, "hidsim: %s\n", error.c_str());
        return 1;
    }
    // The line reads, for example, "hidsim: ready DIR (2 devices) control=PATH". It is flushed so
    // that a program reading stdout through a pipe sees it at once.
    std::printf("hidsim: ready %s (%zu devices)%s%s\n", cl.folder.c_str(), cl.deviceCount,
                cl.controlPath.empty() ? "" : " control=", cl.controlPath.c_str());
    std::fflush(stdout);
    pollfd p{stop.fd(), POLLIN, 0};
    // The wait resumes after EINTR; any other return ends serving.
    while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
    server.stop();
    return 0;
}
