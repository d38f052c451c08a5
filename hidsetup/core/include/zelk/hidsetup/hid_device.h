#pragma once
// The HID reader class: finds a device among the HID interfaces present by its match profile,
// holds it open, and exchanges feature and input reports. It knows nothing of what the reports
// hold. Written against the platform's HID operations, so that a simulated device serves as
// well as a real one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "zelk/platform/hid.h"
#include "zelk/platform/hid_descriptor.h"

namespace zelk::hidsetup {

// Result codes of the operations.
enum HidResult : std::uint8_t {
    kHidOk = 0,
    kHidNoDevice = 1,     // no matching device at the requested position
    kHidNotOpen = 2,      // no device is open
    kHidAlreadyOpen = 3,  // a device is already open
    kHidTimeout = 4,      // the read time-out expired (or the wait was cancelled)
    kHidSystemError = 5,  // the system call failed
    kHidBusy = 6,         // the matching device is there, but another program holds it
    kHidBadHandle = 7,    // close found the open flag set but no valid handle
    kHidBufferCheck = 8,  // the buffer is shorter than the report(s), a length of 0, or more
                          // reports asked for than the input buffer count
};

// A string test: 0 off, N compare the first N characters, kWholeString the whole string.
inline constexpr std::uint16_t kWholeString = 0xFFFF;
inline constexpr std::size_t kTemplateChars = 127;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;
// Interfaces at this position and beyond are never looked at.
inline constexpr int kMaxDeviceIndex = 64;
// Input reports the kernel queues per open hidraw file (HIDRAW_BUFFER_SIZE).
inline constexpr std::uint32_t kSystemInputQueue = 64;

class CHIDDevice {
public:
    explicit CHIDDevice(platform::HidSystem& system);
    virtual ~CHIDDevice();
    CHIDDevice(const CHIDDevice&) = delete;
    CHIDDevice& operator=(const CHIDDevice&) = delete;

    // The match profile, filled in by the caller before counting or opening.
    std::uint32_t VendorProductTest = 0;
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint16_t ProductCount = 0;
    std::string ProductTemplate;  // ASCII; at most 127 characters take part
    std::uint16_t ManufacturerCount = 0;
    std::string ManufacturerTemplate;
    std::uint16_t SerialCount = 0;
    std::string SerialTemplate;
    std::uint32_t UsageTest = 0;
    std::uint16_t UsagePage = 0;
    std::uint16_t Usage = 0;
    // Milliseconds a report read waits; kInfinite by default.
    std::uint32_t ReadTimeout = kInfinite;

    void Reset();
    // The index-th HID interface present (0..63); false when there is none.
    bool GetDevicePath(int index, std::string& path);
    // Opens the path and applies the match profile; nothing when it does not pass. A device
    // that passes but that another program holds also gives nothing, with `busy` set.
    std::unique_ptr<platform::HidHandle> OpenMatching(const std::string& path, bool* busy = nullptr);
    // The matching devices present, those another program holds among them.
    int CountDevices();
    // The position-th matching device (0 = the first); `buffers` input reports to queue, 0 to
    // leave the driver's number. 0, 1, 3, or 6 when another program holds that device.
    std::uint8_t Open(int position, std::uint32_t buffers);
    bool IsOpen();
    std::uint8_t Close();
    std::uint8_t SetFeature(std::span<const std::uint8_t> buffer, std::size_t length);
    // buffer[0] is the report id; the rest of `length` is cleared before the device fills it.
    std::uint8_t GetFeature(std::span<std::uint8_t> buffer, std::size_t length);
    // `count` queued input reports; on 0, `received` holds the bytes read.
    std::uint8_t ReadInput(std::span<std::uint8_t> buffer, std::size_t length, std::uint32_t count,
                           std::size_t& received);
    std::uint8_t GetInputReport(std::span<std::uint8_t> buffer, std::size_t length);

    std::uint16_t InputReportLength() const { return inputLength_; }
    std::uint16_t outputReportLength() const { return outputLength_; }
    std::uint16_t featureReportLength() const { return featureLength_; }
    std::uint32_t inputBufferCount() const { return inputBuffers_; }

    // Ends a ReadInput() waiting on another thread (it returns kHidTimeout). The caller must
    // still wait for that thread before closing the device.
    void cancelRead();
    // The last failed read found the device gone (unplugged): reading again is pointless.
    bool deviceGone() const { return gone_; }

private:
    bool passesProfile(platform::HidHandle& h);
    bool matchString(platform::HidHandle& h, platform::HidString which, std::uint16_t count, const std::string& templ);
    std::optional<platform::HidCaps> caps(platform::HidHandle& h);

    platform::HidSystem& system_;
    std::unique_ptr<platform::HidHandle> handle_;
    bool openFlag_ = false;
    std::uint16_t inputLength_ = 0;
    std::uint16_t outputLength_ = 0;
    std::uint16_t featureLength_ = 0;
    std::uint32_t inputBuffers_ = 0;
    std::atomic<bool> gone_{false};
};

// Text of a result code, for messages.
const char* hidResultText(std::uint8_t code);

}  // namespace zelk::hidsetup
