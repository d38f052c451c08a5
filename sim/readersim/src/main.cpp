// readersim: a stand-in reader on a virtual COM port, TCP and UDP.
#include <cstdio>
#include <string>
#include <vector>

#include "zelk/common/usage_error.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/readersim/options.h"
#include "zelk/readersim/simulator.h"

// Parses the arguments, then prints the usage text, forwards one control command to a running
// simulator, or runs the simulator itself. A parse failure exits with 2 and a start failure with
// 1. The stop signal is armed before the simulator starts. The ready line with the endpoints is
// flushed to standard output before run takes over with that signal.
int main(int argc, char** argv)
{
    using namespace zelk::sim;
    CommandLine cl;
    std::string error;
    if (!parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl, error)) {
        zelk::common::reportUsageError("readersim", error);
        return 2;
    }
    if (cl.mode == CommandLine::Help) {
        std::fputs(usageText(), stdout);
        return 0;
    }
    if (cl.mode == CommandLine::Control)
        return zelk::simcontrol::runControlCommand("readersim", cl.controlPath, cl.controlLine);

    zelk::platform::StopSignal stop;
    zelk::platform::raiseOnTermination(stop);

    Simulator sim(cl.options);
    sim.setLogger([](const std::string& line) { std::fprintf(stderr, "readersim: %s\n", line.c_str()); });
    if (!sim.start(&error)) {
        std::fprintf(stderr, "readersim: %s\n", error.c_str());
        return 1;
    }
    std::printf("readersim: ready %s\n", sim.endpoints().c_str());
    std::fflush(stdout);
    sim.run(stop);
    return 0;
}
