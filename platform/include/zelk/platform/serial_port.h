#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelk::platform {

class StopSignal;

// Result of SerialPort::read besides a byte count >= 0.
inline constexpr long kReadError = -1;
inline constexpr long kReadStopped = -2;

// A serial line opened for exclusive use, raw 8N1.
class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens COM<port> through the port resolver. Fails when the port does not exist or any
    // program (of any user, root included) holds it open.
    virtual bool open(int comPort, std::uint32_t baud) = 0;
    virtual bool openPath(const std::string& devicePath, std::uint32_t baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // Speed in bit/s: any speed the device can make, not only the standard termios ones.
    virtual bool setBaud(std::uint32_t baud) = 0;
    // Modem lines; a pseudo-terminal has none and reports success.
    virtual bool setDtr(bool on) = 0;
    virtual bool setRts(bool on) = 0;
    // Drops everything pending in both directions.
    virtual bool purge() = 0;
    // Writes every byte or fails.
    virtual bool writeAll(const std::uint8_t* data, std::size_t len) = 0;
    // Returns at once with the bytes waiting (up to max); otherwise waits up to timeoutMs for
    // the first one. Returns the count (0 on time-out), kReadError, or kReadStopped when
    // `stop` was raised before or during the wait.
    virtual long read(std::uint8_t* buf, std::size_t max, unsigned timeoutMs, const StopSignal* stop = nullptr) = 0;

    // errno of the last failure, for messages.
    virtual int lastError() const = 0;
};

std::unique_ptr<SerialPort> makeSerialPort();

// The ports 1..255 that exist and that nobody holds now: each is opened exclusively and
// closed again, leaving its line settings as they were.
std::vector<int> scanFreeComPorts();

// Who holds COM<port> open, where the system tells: "lvd_um-cli, pid 4242"; empty where it does
// not (another user's program, a system without the lock table).
std::string comPortHolder(int comPort);

}  // namespace zelk::platform
