/*
 * Maps the loader's connection settings, the monitor's visibility and the monitor window's
 * placement onto keys of a settings file. load checks each stored number against its allowed range
 * and falls back to LoaderSettings defaults, so an edited or damaged file cannot yield an unusable
 * setting. Each save goes straight to the file. saved() records the result, so unreportedFailure
 * hands out a failure's reason once, and again only after a later save has succeeded.
 */
#include "zelk/loader/stored_settings.h"

namespace zelk::loader {

namespace {

constexpr const char* kConnectType = "Settings/ConnectType";
constexpr const char* kDefaultBaud = "Settings/DefaultBaudRate";
constexpr const char* kCommNum = "Settings/CommNum";
constexpr const char* kStrIp = "Settings/StrIp";
constexpr const char* kIpPort = "Settings/IpPort";
constexpr const char* kProtocol = "Settings/ProtocolType";
constexpr const char* kAddTout = "Settings/AddTout";
// Not one of the window's settings: the local UDP port, for a device simulated on this machine,
// which holds the device's port number itself.
constexpr const char* kUdpLocalPort = "Settings/UdpLocalPort";
constexpr const char* kShow = "Settings/View/IoMonitor/Show";
constexpr const char* kPosition = "Settings/Screen/IoMonitor/Position";

void putInt(Bytes& out, int v)
{
    putLe32(out, static_cast<std::uint32_t>(v));
}

// Reads four little-endian bytes at `at`; the caller must make sure they exist, as decode does by
// checking the size first.
int getInt(const Bytes& in, std::size_t at)
{
    return static_cast<int>(le32(in.data() + at));
}

}  // namespace

// Lays out 32-bit little-endian numbers at these offsets: 0 the record length, 4 flags, 8 showCmd,
// 12 to 27 the four -1 values, then 28 left, 32 top, 36 right and 40 bottom. decode reads the same
// offsets.
Bytes WindowPlacement::encode() const
{
    Bytes out;
    out.reserve(kSize);
    putInt(out, static_cast<int>(kSize));
    putInt(out, 0);  // flags
    putInt(out, showCmd);
    for (int i = 0; i < 4; ++i)
        putInt(out, -1);  // minimised and maximised positions: left to the system
    for (int v : {left, top, right, bottom})
        putInt(out, v);
    return out;
}

std::optional<WindowPlacement> WindowPlacement::decode(const Bytes& record)
{
    if (record.size() != kSize || getInt(record, 0) != static_cast<int>(kSize))
        return std::nullopt;
    WindowPlacement p;
    p.showCmd = getInt(record, 8);
    p.left = getInt(record, 28);
    p.top = getInt(record, 32);
    p.right = getInt(record, 36);
    p.bottom = getInt(record, 40);
    // In 64 bits: the file may hold any numbers, and their differences must not overflow.
    const long long w = static_cast<long long>(p.right) - p.left, h = static_cast<long long>(p.bottom) - p.top;
    // left 10 and right 5 give a width of -5 and are refused; a width or height above 100000 is
    // refused too. showCmd is not checked.
    if (w <= 0 || h <= 0 || w > 100000 || h > 100000)
        return std::nullopt;
    return p;
}

void StoredSettings::load(LoaderSettings& s) const
{
    const LoaderSettings defaults;
    // Only a stored 2 means Network; a missing value or any other number gives Direct.
    s.connectType = store_.number(kConnectType).value_or(0) == 2 ? ConnectType::Network : ConnectType::Direct;
    const auto baud = store_.number(kDefaultBaud);
    // A stored speed off the table is moved onto it by snapSpeed.
    s.defaultBaud = baud ? snapSpeed(*baud) : defaults.defaultBaud;
    const auto port = store_.number(kCommNum).value_or(defaults.comPort);
    s.comPort = port >= 1 && port <= kMaxComPort ? static_cast<int>(port) : defaults.comPort;
    std::string usual;
    const auto ip = store_.text(kStrIp);
    // reverseDottedIp only has to succeed here: s.strIp takes the stored text unchanged.
    s.strIp = ip && reverseDottedIp(*ip, usual) ? *ip : defaults.strIp;
    const auto ipPort = store_.number(kIpPort).value_or(defaults.ipPort);
    s.ipPort = ipPort >= 1 && ipPort <= 65535 ? static_cast<std::uint16_t>(ipPort) : defaults.ipPort;
    // Only a stored 1 means TCP; anything else gives UDP.
    s.protocol = store_.number(kProtocol).value_or(0) == 1 ? Protocol::Tcp : Protocol::Udp;
    const auto local = store_.number(kUdpLocalPort);
    s.udpLocalPort = local && *local >= 0 && *local <= 65535 ? static_cast<int>(*local) : defaults.udpLocalPort;
}

std::uint32_t StoredSettings::addTimeout() const
{
    const auto v = store_.number(kAddTout).value_or(0);
    // A missing, negative or too large value gives no extra time.
    return v >= 0 && v <= kMaxFieldNumber ? static_cast<std::uint32_t>(v) : 0;
}

std::optional<WindowPlacement> StoredSettings::monitorPosition() const
{
    const auto record = store_.binary(kPosition);
    // Nothing when the key is missing, is not a @ByteArray, or its record fails decode's checks.
    return record ? WindowPlacement::decode(*record) : std::nullopt;
}

bool StoredSettings::saveConnectType(ConnectType type)
{
    // Writes the enum's number, which load reads back as Network only when it is 2.
    return saved(store_.setNumber(kConnectType, static_cast<int>(type)));
}

bool StoredSettings::saveDefaultBaud(std::uint32_t baud)
{
    return saved(store_.setNumber(kDefaultBaud, baud));
}

bool StoredSettings::saveComPort(int port)
{
    return saved(store_.setNumber(kCommNum, port));
}

bool StoredSettings::saveStrIp(const std::string& reversed)
{
    return saved(store_.setText(kStrIp, reversed));
}

bool StoredSettings::saveIpPort(std::uint16_t port)
{
    return saved(store_.setNumber(kIpPort, port));
}

bool StoredSettings::saveProtocol(Protocol protocol)
{
    return saved(store_.setNumber(kProtocol, static_cast<int>(protocol)));
}

bool StoredSettings::saveAddTimeout(std::uint32_t ms)
{
    return saved(store_.setNumber(kAddTout, ms));
}

bool StoredSettings::saveMonitorShown(bool shown)
{
    // A shown monitor is stored as kMonitorShown and a hidden one as 0.
    return saved(store_.setNumber(kShow, shown ? kMonitorShown : 0));
}

bool StoredSettings::saveMonitorPosition(const WindowPlacement& p)
{
    return saved(store_.setBinary(kPosition, p.encode()));
}

// Every save passes through here, so failed_ reflects only the most recent save. A success re-arms
// reporting for the next failure.
bool StoredSettings::saved(bool ok)
{
    failed_ = !ok;
    if (ok)
        reported_ = false;
    return ok;
}

// Returns the reason once per run of failures; later calls give nothing until a save succeeds and
// another one fails.
std::optional<std::string> StoredSettings::unreportedFailure()
{
    if (!failed_ || reported_)
        return std::nullopt;
    reported_ = true;
    return store_.failure();
}

}  // namespace zelk::loader
