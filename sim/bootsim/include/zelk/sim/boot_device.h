#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelk/common/bytes.h"

namespace zelk::sim {

// What the simulated boot loader announces and how it behaves.
struct BootDeviceConfig {
    std::uint8_t version[4] = {0x00, 0x01, 0x00, 0x02};  // shown as "0200.01.00"
    std::uint8_t sectorExp = 10;
    bool fullWrite = false;             // flag bit 0: blank sectors come in full
    std::uint8_t checkKinds = 0x1;      // bit k: check kind k offered (flag bits 2-4)
    std::uint8_t finishTimeoutExp = 0;  // flag bits 16-19
    std::uint8_t sectorTimeoutExp = 0;  // flag bits 20-23
    bool finishVersion = false;         // flag bit 28: end of load carries the version
    bool wantsAuth = false;             // flag bit 30
    std::uint8_t authMode = 0;
    Bytes authRequest = {0x12, 0x34, 0x56, 0x78};
    Bytes authAnswer = {0xCA, 0xFE};
    std::string ident;  // flag bit 31 when not empty
    std::uint8_t segments = 1;
    std::uint32_t memorySize = 0x100000;

    // End of load: refused with finishStatus for the first finishRefusals attempts.
    std::uint8_t finishStatus = 0xF4;
    int finishRefusals = 0;

    // Faults.
    int silentRequests = 0;            // no answer to the first k requests
    std::uint8_t refuseStatus = 0xF3;  // refuse the first refuseCount requests
    int refuseCount = 0;
    int refuseSector = -1;  // refuse this sector ...
    std::uint8_t refuseSectorStatus = 0xF3;
    int refuseSectorCount = -1;  // ... this many times (-1: always)
    int wrongEchoCount = 0;      // first k answers echo another command
    // The first k refusals reach the loader with status 0x55 and the refusal's check, as a
    // line that hits the status byte would deliver them.
    int corruptRefusals = 0;
};

struct BootDeviceStats {
    int requests = 0;
    int sectorsWritten = 0;
    int sectorsErased = 0;
    int loads = 0;
    std::uint8_t segment = 0;
    std::string finishVersion;
};

// The device's boot loader: takes one unescaped request frame, gives the answer frame or none.
class BootDevice {
public:
    explicit BootDevice(BootDeviceConfig config);

    std::optional<Bytes> handle(const std::uint8_t* frame, std::size_t len);

    // The speed code the last accepted parameters asked for (0 when none since last taken).
    std::uint8_t takeSpeedCode();
    const std::vector<std::uint8_t>& memory() const { return memory_; }
    const BootDeviceStats& stats() const { return stats_; }
    const BootDeviceConfig& config() const { return config_; }
    // Its faults are switched here at run time.
    BootDeviceConfig& config() { return config_; }
    // Called for every end of load about to be accepted; false (the memory could not be kept)
    // refuses it with 0xF3, a failed write, and the load stays open for another try.
    std::function<bool(const BootDevice&)> onLoaded;

    Bytes cardBytes() const;
    std::uint32_t flags() const;

private:
    Bytes answer(std::uint8_t status, std::uint8_t command, std::uint16_t address, const Bytes& data = {});
    std::uint8_t checkParams(const std::uint8_t* data) const;

    BootDeviceConfig config_;
    std::vector<std::uint8_t> memory_;
    BootDeviceStats stats_;
    bool cardRead_ = false;
    bool authorised_ = false;
    bool paramsSet_ = false;
    std::uint8_t speedCode_ = 0;
    int finishAttempts_ = 0;
};

// Frame helpers of the simulated device, kept apart from the loader's on purpose. The frame
// check is common::crc16Xmodem, which its own tests hold to the catalogue's check value.
Bytes escape(const Bytes& frame);
Bytes unescape(const std::uint8_t* frame, std::size_t len);
std::uint32_t speedForCode(std::uint8_t code);

}  // namespace zelk::sim
