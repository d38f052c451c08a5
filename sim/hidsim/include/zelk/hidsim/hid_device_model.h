#pragma once
// A simulated HID device: its identity, its report descriptor, and what it does with feature
// and input reports. The keyboard-emulation reader is one; plain keyboards and mice stand
// beside it so that hosts must tell them apart.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "zelk/common/bytes.h"

namespace zelk::hidsim {

// The reader's vendor collection: feature report 3 holds its configuration, input report 3
// the text it would type for the card just read. Both 128 bytes with the id byte.
inline constexpr std::uint8_t kReaderReportId = 3;
inline constexpr std::size_t kReaderReportLength = 128;

// Failures a host can be made to meet; each counts down by one per request it spoils.
struct HidFaults {
    unsigned getFeature = 0;  // the next feature reads are refused
    unsigned setFeature = 0;  // the next feature writes are refused
    unsigned getInput = 0;    // the next current-input requests are refused
    unsigned open = 0;        // the next opens are refused, as for a device held elsewhere
    unsigned shortFeature = 0;  // the next feature reads answer with half the report
};

struct HidDeviceModel {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::optional<std::string> manufacturer;  // UTF-8; nothing: the device has no such string
    std::optional<std::string> product;
    std::optional<std::string> serial;
    Bytes descriptor;
    bool isReader = false;

    // The reader's memory: the configuration record and the last test text.
    std::array<std::uint8_t, kReaderReportLength> record{};
    std::string lastReport;
    HidFaults faults;

    // Answers to the host's requests; nothing when the device refuses (a stalled pipe).
    std::optional<Bytes> getFeature(std::uint8_t id, std::size_t length);
    bool setFeature(ByteView report);
    std::optional<Bytes> getInput(std::uint8_t id, std::size_t length);
    // The input report the reader sends for a card read: id, then the text (cut to 127 bytes).
    static Bytes testReport(std::uint8_t id, const std::string& text);
};

// The reader as it leaves the factory: the maker's strings, a keyboard collection beside the
// vendor collection, and a record with version 0x12, jumpers 0x01, wake-up time-out 6 and the
// template "%01.D".
HidDeviceModel makeReaderModel();
// A boot keyboard (HID 1.11, appendix B.1) and a three-button mouse (appendix B.2), with the
// manufacturer string given.
HidDeviceModel makeKeyboardModel(const std::string& manufacturer);
HidDeviceModel makeMouseModel(const std::string& manufacturer);

// The maker's manufacturer string, as the reader firmware reports it.
inline constexpr const char* kReaderManufacturer = "ZELK (www.zelk.ru)";

}  // namespace zelk::hidsim
