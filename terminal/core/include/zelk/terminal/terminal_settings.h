#pragma once
// The terminal's INI settings, how they reach the link library, and the service access code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelk/platform/ini_file.h"
#include "zelk/terminal/reader_link.h"

namespace zelk::terminal {

// Next to the program (its path with ".ini") when it runs from a writable folder of its own (the
// build tree, an unpacked copy); for an installed program, or an unwritable folder,
// $XDG_CONFIG_HOME/zelk/rfterm.ini (~/.config/zelk/rfterm.ini).
std::string defaultSettingsPath(const std::string& programPath);

// Typed access to the settings file; every call opens, reads or writes one key, and closes.
class Reg {
public:
    explicit Reg(std::string path) : ini_(std::move(path)) {}
    const std::string& path() const { return ini_.path(); }
    // A value that does not fit in 32 bits, signed or unsigned, is unreadable: the default.
    long long RegRead(const std::string& section, const std::string& key, long long def) const
    {
        const long long v = ini_.readInt(section, key, def);
        return v >= -2147483648LL && v <= 4294967295LL ? v : def;
    }
    std::string RegRead(const std::string& section, const std::string& key, const std::string& def) const
    {
        return ini_.readString(section, key, def);
    }
    std::string RegRead(const std::string& section, const std::string& key, const char* def) const
    {
        return ini_.readString(section, key, def);
    }
    bool RegReadBool(const std::string& section, const std::string& key, bool def) const
    {
        return ini_.readBool(section, key, def);
    }
    bool RegWrite(const std::string& section, const std::string& key, long long v) const
    {
        return ini_.writeInt(section, key, v);
    }
    bool RegWrite(const std::string& section, const std::string& key, const std::string& v) const
    {
        return ini_.write(section, key, v);
    }
    bool RegWriteBool(const std::string& section, const std::string& key, bool v) const
    {
        return ini_.writeBool(section, key, v);
    }

private:
    platform::IniFile ini_;
};

class TComCfg {
public:
    TComCfg(const Reg& reg, std::string section = "Port") : reg_(reg), section_(std::move(section)) {}
    bool ReadAccessMethod() const { return reg_.RegReadBool(section_, "AccessMethod", false); }
    int ReadPort() const { return static_cast<int>(reg_.RegRead(section_, "ComPort", 1LL)); }
    std::uint32_t ReadBaud() const { return static_cast<std::uint32_t>(reg_.RegRead(section_, "BaudRate", 9600LL)); }
    int ReadIPProto() const { return static_cast<int>(reg_.RegRead(section_, "IPProto", 2LL)); }
    std::string ReadIPAddr() const { return reg_.RegRead(section_, "IPAddr", "192.168.0.100"); }
    std::uint16_t ReadIPPort() const { return static_cast<std::uint16_t>(reg_.RegRead(section_, "IPPort", 5001LL)); }
    std::uint32_t GetTimeout1() const { return timeout("ReadTotalTimeout"); }
    std::uint32_t GetTimeout2() const { return timeout("ReadNextByteTimeout"); }
    std::uint32_t GetTimeout3() const { return timeout("WaitPortTimeout"); }

    bool SaveAccessMethod(bool lan) const { return reg_.RegWriteBool(section_, "AccessMethod", lan); }
    bool SavePort(int port) const { return reg_.RegWrite(section_, "ComPort", port); }
    bool SaveBaud(std::uint32_t baud) const { return reg_.RegWrite(section_, "BaudRate", baud); }
    bool SaveIPProto(int proto) const { return reg_.RegWrite(section_, "IPProto", proto); }
    bool SaveIPAddr(const std::string& a) const { return reg_.RegWrite(section_, "IPAddr", a); }
    bool SaveIPPort(std::uint16_t p) const { return reg_.RegWrite(section_, "IPPort", p); }
    bool SaveTimeout1(std::uint32_t v) const { return reg_.RegWrite(section_, "ReadTotalTimeout", v); }
    bool SaveTimeout2(std::uint32_t v) const { return reg_.RegWrite(section_, "ReadNextByteTimeout", v); }
    bool SaveTimeout3(std::uint32_t v) const { return reg_.RegWrite(section_, "WaitPortTimeout", v); }

    // The library's port record from these settings.
    TComInfo portRecord() const;
    // The network end when the network is the access method, else nothing.
    std::optional<NetworkSettings> networkRecord() const;

private:
    std::uint32_t timeout(const char* key) const
    {
        return static_cast<std::uint32_t>(reg_.RegRead(section_, key, 300LL));
    }
    const Reg& reg_;
    std::string section_;
};

class TProtCfg {
public:
    TProtCfg(const Reg& reg, std::string section = "Protokol") : reg_(reg), section_(std::move(section)) {}
    int GetCheckMode() const { return static_cast<int>(reg_.RegRead(section_, "CheckMode", 3LL)); }
    bool GetAddrState() const { return reg_.RegReadBool(section_, "DisableAddress", true); }
    bool SetCheckMode(int mode) const { return reg_.RegWrite(section_, "CheckMode", mode); }
    bool SetAddrState(bool disable) const { return reg_.RegWriteBool(section_, "DisableAddress", disable); }

private:
    const Reg& reg_;
    std::string section_;
};

// The service access code: 8 bytes in "Main"/"Access", whose halves unlock the two service
// functions. These values are the only place the codes live.
struct ServiceAccess {
    // First half: the RF chip setup.
    static constexpr std::array<std::uint8_t, 4> kRficUnlock = {0x52, 0x46, 0x49, 0x43};
    // Second half: the ticket simulation and its chip tools.
    static constexpr std::array<std::uint8_t, 4> kDebugUnlock = {0x44, 0x42, 0x47, 0x4D};
    bool rfic = false;
    bool debug = false;
};
ServiceAccess checkServiceAccess(const std::array<std::uint8_t, 8>& code);

// What LoadSettings found: the link in use, and the "Main" keys when the access code parsed.
struct LoadedSettings {
    std::string statusPort;  // "COM<n>", also when the network is in use
    std::string statusBaud;  // the line speed in decimal
    bool mainKeysRead = false;
    std::string eepAutoUpdate, eepGPass, debugMemo;
    ServiceAccess access;
};
// Pushes port, network address and protocol into the library, then reads "Main".
LoadedSettings LoadSettings(const Reg& reg, ReaderLink& link);
// Keeps the ticket simulation's notes as "Main"/"DebugMemo", read back by LoadSettings.
bool saveDebugMemo(const Reg& reg, const std::string& text);
// Before a scan of the COM ports: leaves no COM port open in the library.
void releasePortForScan(const Reg& reg, ReaderLink& link);

// Dotted text to a socket address; text that is not an address gives 255.255.255.255.
sockaddr_in socketAddress(const std::string& dotted, std::uint16_t port);

// The port settings as edited: texts and list positions, loaded from the settings and stored
// back after their checks.
struct ComSetupForm {
    bool lan = false;
    std::vector<std::string> ports;  // "COM<n>" of the ports the scan found
    int portIndex = -1;
    std::vector<std::string> bauds;
    int baudIndex = 6;
    int protoIndex = 1;         // 0 "TCP", 1 "UDP"
    bool protoWarning = false;  // the network is chosen with an IP protocol that is neither TCP nor UDP
    std::string ipAddr, ipPort, timeout1, timeout2, timeout3;
};
extern const std::vector<std::string> kBaudRates;
ComSetupForm loadComSetupForm(const Reg& reg, const std::vector<int>& scannedPorts);
// Stores the settings; an error text when a value does not convert (then nothing is stored).
std::optional<std::string> saveComSetupForm(const Reg& reg, const ComSetupForm& form);

}  // namespace zelk::terminal
