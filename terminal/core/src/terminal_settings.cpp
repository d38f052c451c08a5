/*
 * Moves the communication settings kept in Reg into the reader link and the COM setup form, and
 * back from the form into Reg. LoadSettings applies port, network and protocol parameters to the
 * link, and then reads the main keys and service access flags only when the stored access code
 * parses. loadComSetupForm turns stored values into list indices and strings. saveComSetupForm
 * checks every field before saving any of them and returns the first problem as a message.
 */
#include "zelk/terminal/terminal_settings.h"

#include <algorithm>

#include "zelk/common/numbers.h"
#include "zelk/platform/config_dir.h"
#include "zelk/platform/socket.h"
#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

std::string defaultSettingsPath(const std::string& programPath)
{
    // The settings file takes the program's base name with its last extension replaced by ".ini":
    // "bin/term.exe" gives directory "bin" and "term.ini". A name whose only dot is its first
    // character, like ".term", keeps it, and a bare name uses directory ".".
    const auto slash = programPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : programPath.substr(0, slash);
    std::string base = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    if (const auto dot = base.rfind('.'); dot != std::string::npos && dot > 0)
        base.resize(dot);
    return platform::programSettingsPath(dir, base + ".ini");
}

TComInfo TComCfg::portRecord() const
{
    // Timeout3 becomes the wait-for-port time-out, Timeout1 the total read time-out and Timeout2
    // the next-byte time-out. The port number is cut to eight bits.
    TComInfo c{};
    c.Size = sizeof c;
    c.Port = static_cast<std::uint8_t>(ReadPort());
    c.BaudRate = ReadBaud();
    c.WaitPortTimeout = GetTimeout3();
    c.ReadTotalTimeout = GetTimeout1();
    c.ReadNextByteTimeout = GetTimeout2();
    return c;
}

std::optional<NetworkSettings> TComCfg::networkRecord() const
{
    // Network settings are returned only when ReadAccessMethod is true.
    if (!ReadAccessMethod())
        return std::nullopt;
    return NetworkSettings{ReadIPProto(), socketAddress(ReadIPAddr(), ReadIPPort())};
}

ServiceAccess checkServiceAccess(const std::array<std::uint8_t, 8>& code)
{
    ServiceAccess a;
    // The first four bytes unlock RFIC access and the last four unlock debug access, each on its
    // own.
    a.rfic = std::equal(code.begin(), code.begin() + 4, ServiceAccess::kRficUnlock.begin());
    a.debug = std::equal(code.begin() + 4, code.end(), ServiceAccess::kDebugUnlock.begin());
    return a;
}

sockaddr_in socketAddress(const std::string& dotted, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port is stored in network byte order.
    a.sin_port = htons(port);
    a.sin_addr.s_addr = ::inet_addr(dotted.c_str());  // INADDR_NONE (255.255.255.255) when invalid
    return a;
}

LoadedSettings LoadSettings(const Reg& reg, ReaderLink& link)
{
    LoadedSettings out;
    const TComCfg com(reg);
    const TComInfo record = com.portRecord();
    link.setPortParams(record);
    // Network parameters reach the link only when the stored access method chooses the network.
    if (const auto network = com.networkRecord())
        link.setIPParams(network->proto, network->addr);
    const TProtCfg prot(reg);
    TProtocolInfo p{};
    p.DisableAddress = prot.GetAddrState() ? 1 : 0;
    p.CheckMode = static_cast<std::uint32_t>(prot.GetCheckMode());
    link.setProtocolParams(p);

    out.statusPort = "COM" + std::to_string(record.Port);
    out.statusBaud = std::to_string(record.BaudRate);

    std::array<std::uint8_t, 8> code{};
    // When the stored access code is not eight valid hex bytes, the main keys stay unread and
    // access keeps its defaults, but the link settings above are already applied.
    if (ParseHexBytes(reg.RegRead("Main", "Access", ""), code.data(), code.size()) != ParseResult::Ok)
        return out;
    out.mainKeysRead = true;
    out.eepAutoUpdate = reg.RegRead("Main", "EEPAutoUpdate", "");
    out.eepGPass = reg.RegRead("Main", "EEPGPass", "");
    out.debugMemo = reg.RegRead("Main", "DebugMemo", "");
    out.access = checkServiceAccess(code);
    return out;
}

bool saveDebugMemo(const Reg& reg, const std::string& text)
{
    return reg.RegWrite("Main", "DebugMemo", text);
}

void releasePortForScan(const Reg& reg, ReaderLink& link)
{
    TComInfo parked{};
    parked.Size = sizeof parked;
    // Port 255 at 115200 baud, with all three time-outs set to 1, replaces the stored port record.
    // The stored network parameters are applied whatever the access method.
    parked.Port = 255;
    parked.BaudRate = 115200;
    parked.WaitPortTimeout = parked.ReadTotalTimeout = parked.ReadNextByteTimeout = 1;
    link.setPortParams(parked);
    const TComCfg com(reg);
    link.setIPParams(com.ReadIPProto(), socketAddress(com.ReadIPAddr(), com.ReadIPPort()));
}

// Index 6, "9600", is the form's fallback when the stored baud rate is not in this list.
const std::vector<std::string> kBaudRates = {"110",    "300",    "600",    "1200",  "2400",  "4800",
                                             "9600",   "14400",  "19200",  "38400", "56000", "57600",
                                             "115200", "230400", "460800", "921600"};

ComSetupForm loadComSetupForm(const Reg& reg, const std::vector<int>& scannedPorts)
{
    ComSetupForm f;
    const TComCfg com(reg);
    for (int p : scannedPorts)
        f.ports.push_back("COM" + std::to_string(p));
    f.bauds = kBaudRates;
    f.lan = com.ReadAccessMethod();
    // Index 0 is chosen first and then replaced by the entry matching the stored port, the last
    // one if several match. With no ports, the index keeps its default.
    if (!f.ports.empty())
        f.portIndex = 0;
    const std::string configured = "COM" + std::to_string(com.ReadPort());
    for (std::size_t i = 0; i < f.ports.size(); ++i)
        if (f.ports[i] == configured)
            f.portIndex = static_cast<int>(i);
    const std::string baud = std::to_string(com.ReadBaud());
    f.baudIndex = 6;
    for (std::size_t i = 0; i < f.bauds.size(); ++i)
        if (f.bauds[i] == baud)
            f.baudIndex = static_cast<int>(i);
    const int proto = com.ReadIPProto();
    // Stored protocol 2 shows as index 1, and any other value as index 0. Saving maps index 1 back
    // to 2 and any other index to 1, so an unknown stored value would be saved as 1; protoWarning
    // flags such a value while LAN is chosen.
    f.protoIndex = proto == 2 ? 1 : 0;
    f.protoWarning = proto != 1 && proto != 2 && f.lan;
    f.ipAddr = com.ReadIPAddr();
    f.ipPort = std::to_string(com.ReadIPPort());
    f.timeout1 = std::to_string(com.GetTimeout1());
    f.timeout2 = std::to_string(com.GetTimeout2());
    f.timeout3 = std::to_string(com.GetTimeout3());
    return f;
}

std::optional<std::string> saveComSetupForm(const Reg& reg, const ComSetupForm& f)
{
    const TComCfg com(reg);
    // Nothing is saved until the baud rate, all three time-outs and the IP port parse, and the
    // first failure is returned as the message.
    const auto baud = f.baudIndex >= 0 && f.baudIndex < static_cast<int>(f.bauds.size())
                          ? parseUnsigned32(f.bauds[static_cast<std::size_t>(f.baudIndex)])
                          : std::nullopt;
    if (!baud)
        return std::string("Некорректно задана скорость порта.");
    const auto t1 = parseUnsigned32(f.timeout1), t2 = parseUnsigned32(f.timeout2), t3 = parseUnsigned32(f.timeout3);
    if (!t1 || !t2 || !t3)
        return std::string("Некорректно заданы таймауты.");
    const auto ipPort = parseUnsigned32(f.ipPort);
    if (!ipPort)
        return "'" + f.ipPort + "' is not a valid integer value.";

    com.SaveAccessMethod(f.lan);
    // With no port found there is nothing to choose: the stored port stays.
    if (f.portIndex >= 0 && f.portIndex < static_cast<int>(f.ports.size())) {
        const std::string_view name = f.ports[static_cast<std::size_t>(f.portIndex)];
        // The part after "COM" must parse as a number for the port to be saved.
        if (const auto n = common::parseUnsigned(name.substr(3), 10, 255))  // "COM<n>"
            com.SavePort(static_cast<int>(*n));
    }
    com.SaveBaud(*baud);
    com.SaveIPProto(f.protoIndex == 1 ? 2 : 1);
    com.SaveIPAddr(f.ipAddr);
    com.SaveIPPort(static_cast<std::uint16_t>(*ipPort));
    com.SaveTimeout1(*t1);
    com.SaveTimeout2(*t2);
    com.SaveTimeout3(*t3);
    // No message means every field was saved.
    return std::nullopt;
}

}  // namespace zelk::terminal
