#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "zelk/common/bytes.h"
#include "zelk/loader/loader_settings.h"

namespace zelk::loader {

// A per-user key/value store: the registry's current-user hive on Windows, a settings file
// elsewhere. Keys are paths with '/' between the groups ("Settings/CommNum").
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    virtual std::optional<long long> number(const std::string& key) const = 0;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual std::optional<Bytes> binary(const std::string& key) const = 0;
    // False when the value could not be kept; failure() then says why.
    virtual bool setNumber(const std::string& key, long long value) = 0;
    virtual bool setText(const std::string& key, const std::string& value) = 0;
    virtual bool setBinary(const std::string& key, const Bytes& value) = 0;
    virtual std::string failure() const { return {}; }
};

// Where a window stood, as the 44-byte placement record the monitor's position is kept in:
// length, flags, show command, minimised and maximised positions, then the normal rectangle
// (left, top, right, bottom), every field a 32-bit little-endian number.
struct WindowPlacement {
    static constexpr std::size_t kSize = 44;
    static constexpr int kShowNormal = 1;

    int left = 0, top = 0, right = 0, bottom = 0;
    int showCmd = kShowNormal;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    Bytes encode() const;
    // Nothing unless the record is whole: its size, its length field and a rectangle with room in it.
    static std::optional<WindowPlacement> decode(const Bytes& record);
};

// `Show` value of a shown monitor (the window style's visible bit).
inline constexpr long long kMonitorShown = 0x10000000;

// The loader's settings as kept between runs. Values are checked as they are read: what is
// out of range reads as its default, so a damaged store cannot hand the engine a wrong port,
// speed or address.
class StoredSettings {
public:
    explicit StoredSettings(SettingsStore& store) : store_(store) {}

    // The connection settings read at start-up; the load speed and the additional time-out
    // are not among them.
    void load(LoaderSettings& s) const;
    // Read at every refresh; at most six digits, as its field takes.
    std::uint32_t addTimeout() const;
    std::optional<WindowPlacement> monitorPosition() const;

    // Each false when the store could not keep the value; failure() says why.
    bool saveConnectType(ConnectType type);
    bool saveDefaultBaud(std::uint32_t baud);
    bool saveComPort(int port);
    bool saveStrIp(const std::string& reversed);
    bool saveIpPort(std::uint16_t port);
    bool saveProtocol(Protocol protocol);
    bool saveAddTimeout(std::uint32_t ms);
    bool saveMonitorShown(bool shown);
    bool saveMonitorPosition(const WindowPlacement& p);
    // What the last save could not do, once: a run of failed saves (a full disk) is reported
    // once, and again only after a save has worked in between. Nothing when all is well.
    std::optional<std::string> unreportedFailure();

private:
    bool saved(bool ok);

    SettingsStore& store_;
    bool failed_ = false;
    bool reported_ = false;
};

inline constexpr int kMaxComPort = 256;
inline constexpr std::uint32_t kMaxFieldNumber = 999999;  // six digits

}  // namespace zelk::loader
