#pragma once
// Raw HID devices: the interfaces present, their identity, their report descriptor, feature
// and input reports. The kernel's hidraw nodes are the real backend; a folder of simulated
// devices (ZELK_HID_SIM) stands in for them in tests and demonstrations.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk/common/bytes.h"

namespace zelk::platform {

struct HidAttributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

enum class HidString { Manufacturer, Product, Serial };

enum class HidRead {
    Ok,         // one report in the buffer
    TimedOut,   // nothing came within the time-out
    Cancelled,  // cancelRead() woke the wait
    Failed,     // the system refused the read
    Gone,       // the device has left (unplugged, simulator ended)
};

// One open device. Reports carry their id in the first byte (0 where the device numbers
// none). readInput() may run on one thread while another sends feature reports or asks for
// the current input report; cancelRead() may be called from any thread.
class HidHandle {
public:
    virtual ~HidHandle() = default;

    virtual std::optional<HidAttributes> attributes() = 0;
    // UTF-16 code units, at most 127; nothing when the device has no such string.
    virtual std::optional<std::u16string> string(HidString which) = 0;
    virtual std::optional<Bytes> reportDescriptor() = 0;

    virtual bool setFeature(const std::uint8_t* report, std::size_t length) = 0;
    // `report[0]` names the report; on success `length` bytes are filled in.
    virtual bool getFeature(std::uint8_t* report, std::size_t length) = 0;
    virtual bool getInputReport(std::uint8_t* report, std::size_t length) = 0;

    // Waits up to timeoutMs (negative: without end) for one queued input report.
    virtual HidRead readInput(std::uint8_t* buffer, std::size_t length, int timeoutMs, std::size_t* received) = 0;
    // Ends a waiting readInput() with Cancelled; a call made while no read waits ends the next.
    virtual void cancelRead() = 0;

    // Input reports the driver queues for this handle, and a request to change that number
    // (false where the driver has a fixed queue).
    virtual std::size_t inputQueueLength() const = 0;
    virtual bool setInputQueueLength(std::size_t reports) = 0;
};

// Why a device could not be opened.
enum class HidOpenFailure {
    None,
    Busy,    // another program holds it
    Failed,  // anything else: gone, no permission, not a device
};

class HidSystem {
public:
    virtual ~HidSystem() = default;
    // The HID interfaces present, in a fixed order (the position is the device's index).
    virtual std::vector<std::string> devicePaths() = 0;
    // Opens a device for exclusive use; nothing when it cannot be opened or is in use, and
    // then `why` (when given) tells which.
    std::unique_ptr<HidHandle> open(const std::string& path, HidOpenFailure* why = nullptr)
    {
        HidOpenFailure failure = HidOpenFailure::None;
        auto handle = openDevice(path, failure);
        if (why)
            *why = handle ? HidOpenFailure::None : failure == HidOpenFailure::None ? HidOpenFailure::Failed : failure;
        return handle;
    }
    // A device another program holds, opened only to tell what it is: its identity and its
    // report descriptor answer, its reports are refused and left to the holder.
    virtual std::unique_ptr<HidHandle> peek(const std::string& path) = 0;

protected:
    virtual std::unique_ptr<HidHandle> openDevice(const std::string& path, HidOpenFailure& why) = 0;
};

// The simulated devices in the folder named by ZELK_HID_SIM when it is set, else the
// kernel's hidraw devices.
std::unique_ptr<HidSystem> makeHidSystem();
std::unique_ptr<HidSystem> makeHidrawSystem();
std::unique_ptr<HidSystem> makeSimulatedHidSystem(const std::string& folder);

// The environment variable that selects the simulated devices.
inline constexpr const char* kHidSimEnv = "ZELK_HID_SIM";

// Sorts names so that a number inside them counts as a number: hidraw2 before hidraw10.
void sortNatural(std::vector<std::string>& names);

}  // namespace zelk::platform
