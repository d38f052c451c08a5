#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelk::loader {

enum class ConnectType { Direct = 0, Network = 2 };
enum class Protocol { Udp = 0, Tcp = 1 };

// Settings a session runs with; a front end fills them, the firmware file's setting tags
// override them.
struct LoaderSettings {
    ConnectType connectType = ConnectType::Direct;
    int comPort = 1;
    std::uint32_t defaultBaud = 1200;  // connection speed
    std::uint32_t loadBaud = 115200;
    std::string strIp = "0.0.0.0";  // octets reversed, as the settings store keeps them
    std::uint16_t ipPort = 5001;
    Protocol protocol = Protocol::Udp;
    std::uint32_t addTimeoutMs = 0;
    // Local UDP port; -1 binds the device's port number as the devices expect, 0 any free port.
    int udpLocalPort = -1;
    unsigned autoPauseMs = 3000;
};

inline constexpr std::array<std::uint32_t, 8> kSpeeds = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Listed speeds stay; below 2400 gives 1200, above 115199 gives 115200, others the largest
// listed speed not above them.
std::uint32_t snapSpeed(long long speed);
// Wire code 1..8 of a listed speed; 0 for others.
std::uint8_t speedCode(std::uint32_t speed);

// The integer at the start of a text: optional blanks and sign, then digits; 0 without digits.
long parseLeadingInt(std::string_view text);

// "192.168.0.7" <-> "7.0.168.192"; false when the text is not a dotted IPv4 address.
bool reverseDottedIp(std::string_view text, std::string& reversed);

}  // namespace zelk::loader
