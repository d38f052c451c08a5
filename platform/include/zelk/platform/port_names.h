#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zelk::platform {

// COM port numbers as the tools show them: 1..255.
inline constexpr int kFirstComPort = 1;
inline constexpr int kLastComPort = 255;

// Resolves "COM<n>" to a device path. The only resolver every tool and test uses.
//
// 1. When ZELK_PORT_DIR is set, its entries COM1..COM255 (links to tty or pseudo-terminal
//    devices) are the only ports that exist.
// 2. Otherwise an entry COM<n> in the per-user folder (userPortDirectory()) wins,
// 3. then the default table: COM1-32 -> /dev/ttyS0-31, COM33-64 -> /dev/ttyUSB0-31,
//    COM65-96 -> /dev/ttyACM0-31, COM97-128 -> /dev/rfcomm0-31; higher numbers have no default.
// Returns "" when the number is out of range or maps to nothing.
std::string comDevicePath(int port);

// True when comDevicePath(port) names a device node that exists now.
bool comPortExists(int port);

// Every port 1..255 that exists now, ascending.
std::vector<int> listComPorts();

// Name of the lookup folder in force ("" when ZELK_PORT_DIR is unset).
std::string portDirectory();
// $XDG_CONFIG_HOME/zelk/ports, or ~/.config/zelk/ports.
std::string userPortDirectory();

// "COM7", "com7", "7" -> 7; anything else, or a number outside 1..255 -> 0.
int parseComPortName(std::string_view text);
std::string comPortName(int port);  // "COM7"

}  // namespace zelk::platform
