/*
 * Holds what parseHidSimCommandLine fills in: the mode, the device folder, the devices with their
 * record files, and the control socket path and control line.
 */
#pragma once
// The hidsim command line.
#include <string>
#include <vector>

#include "zelk/hidsim/hid_device_model.h"

namespace zelk::hidsim {

struct HidSimCommandLine {
    enum Mode { Serve, Control, Help } mode = Serve;
    struct Device {
        HidDeviceModel model;
        std::string recordFile;
    };
    std::string folder;
    std::vector<Device> devices;
    std::size_t deviceCount = 0;
    std::string controlPath;
    std::string controlLine;
};

bool parseHidSimCommandLine(const std::vector<std::string>& args, HidSimCommandLine& out, std::string& error);
const char* hidSimUsage();

}  // namespace zelk::hidsim
