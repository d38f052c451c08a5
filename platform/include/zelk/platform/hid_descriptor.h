#pragma once
// The parts of a HID report descriptor (USB Device Class Definition for HID 1.11, section 6.2.2)
// that a host needs to talk to a device: its top-level collections with their usage, and the
// length of each report the collection owns.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "zelk/common/bytes.h"

namespace zelk::platform {

struct HidReportBits {
    std::uint32_t input = 0;
    std::uint32_t output = 0;
    std::uint32_t feature = 0;
};

struct HidCollection {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    bool numbered = false;  // its reports carry an id byte
    // Bits per report id (0 when the device numbers no reports).
    std::map<std::uint8_t, HidReportBits> reports;

    // Longest report of each kind in bytes, with the id byte: what a host's read, write or
    // feature buffer must hold; 0 when the collection has no such report.
    std::uint16_t inputLength() const;
    std::uint16_t outputLength() const;
    std::uint16_t featureLength() const;
};

struct HidCaps {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t inputLength = 0;
    std::uint16_t outputLength = 0;
    std::uint16_t featureLength = 0;
};

// Nothing for a descriptor that is malformed (an item running past the end, a collection
// never closed or closed twice, a report longer than a report can be).
std::optional<std::vector<HidCollection>> parseReportDescriptor(ByteView descriptor);

// The capabilities as a host sees them through one collection: the first whose usage page and
// usage match, or the first of all when `usagePage` is not given.
std::optional<HidCaps> hidCaps(const std::vector<HidCollection>& collections,
                               std::optional<std::uint16_t> usagePage = std::nullopt, std::uint16_t usage = 0);

}  // namespace zelk::platform
