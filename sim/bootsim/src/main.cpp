// bootsim: a device's boot loader on a virtual COM port, UDP and TCP, for tests and benchmarks.
#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/sim/boot_sim_options.h"
#include "zelk/sim/boot_sim_server.h"
#include "zelk/simcontrol/control_server.h"

using namespace zelk::sim;

namespace {

// Serves until SIGINT or SIGTERM; the exit status.
int serve(const BootSimCommandLine& cl)
{
    // Blocking SIGINT and SIGTERM before signalfd makes them queue on the descriptor instead of
    // ending the process. run returns once that descriptor becomes ready.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int stopFd = signalfd(-1, &signals, SFD_CLOEXEC);

    BootSimServer server(cl.device, cl.options);
    // Called by the device when a load ends. When a save file is set and saving fails, returning
    // false refuses the end of the load. Otherwise a "loaded" line is printed and flushed, so a
    // reader on a pipe sees it at once.
    server.device().onLoaded = [&](const BootDevice& d) {
        std::string why;
        if (!cl.saveFile.empty() && !server.saveMemory(cl.saveFile, &why)) {
            std::fprintf(stderr, "bootsim: %s: %s; end of load refused\n",
                         zelk::common::escapedText(cl.saveFile).c_str(), why.c_str());
            return false;
        }
        const BootDeviceStats& s = d.stats();
        std::printf("loaded %d sectors=%d erased=%d segment=%d version=%s\n", s.loads, s.sectorsWritten,
                    s.sectorsErased, s.segment, s.finishVersion.c_str());
        std::fflush(stdout);
        return true;
    };
    std::string error;
    if (stopFd < 0 || !server.start(error)) {
        std::fprintf(stderr, "bootsim: %s\n", error.c_str());
        return 1;
    }
    // Printed only after every requested endpoint is open, and flushed so a waiting reader can
    // take ports from it.
    std::printf("%s\n", server.readyLine().c_str());
    std::fflush(stdout);
    server.run(stopFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    BootSimCommandLine cl;
    std::string error;
    // Exit status 2 means bad arguments, 1 means the server could not start, and 0 means stopped
    // by a signal or a finished control or help request.
    if (!parseBootSimCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        zelk::common::reportUsageError("bootsim", error);
        return 2;
    }
    switch (cl.mode) {
    case BootSimCommandLine::Help: std::fputs(bootSimUsage(), stdout); return 0;
    case BootSimCommandLine::Control:
        return zelk::simcontrol::runControlCommand("bootsim", cl.controlPath, cl.controlLine);
    case BootSimCommandLine::Serve: break;
    }
    return serve(cl);
}
