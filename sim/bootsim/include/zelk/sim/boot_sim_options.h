#pragma once
// bootsim's command line, and the faults it can be given there (--NAME VALUE) or at run time
// through its control socket (fault NAME VALUE): one table of faults serves both.
#include <string>
#include <string_view>
#include <vector>

#include "zelk/sim/boot_device.h"
#include "zelk/sim/boot_sim_server.h"

namespace zelk::sim {

struct BootSimCommandLine {
    enum Mode { Serve, Control, Help } mode = Serve;
    BootDeviceConfig device;
    BootSimOptions options;
    std::string saveFile;
    std::string controlPath;  // --ctl PATH
    std::string controlLine;  // the words after it, joined by blanks
};

// False with a reason on bad usage.
bool parseBootSimCommandLine(const std::vector<std::string>& args, BootSimCommandLine& out, std::string& error);
const char* bootSimUsage();

// Sets fault NAME (its option's name) from VALUE, written as on the command line ("" for
// "echo"); false with a reason, and then nothing changed.
bool setBootFault(std::string_view name, std::string_view value, BootDeviceConfig& device, BootSimOptions& line,
                  std::string& error);
// Every fault back to none; "spoof-from", set only at start, stays.
void clearBootFaults(BootDeviceConfig& device, BootSimOptions& line);
// The faults in force as "NAME=VALUE ..." in the command line's syntax, or "none". Counts are
// what is left of them.
std::string describeBootFaults(const BootDeviceConfig& device, const BootSimOptions& line);
// "finish-refuse silent ..."
std::string bootFaultNames();

}  // namespace zelk::sim
