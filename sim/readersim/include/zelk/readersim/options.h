#pragma once
// The readersim command line.
#include <string>
#include <vector>

#include "zelk/readersim/simulator.h"

namespace zelk::sim {

struct CommandLine {
    enum Mode { Serve, Control, Help } mode = Serve;
    SimulatorOptions options;
    std::string controlPath;  // --ctl PATH
    std::string controlLine;  // the words after it, joined by blanks
};

// False with a reason on bad usage.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);
const char* usageText();

}  // namespace zelk::sim
