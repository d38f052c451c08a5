/*
 * Reads the fields of a device card: its version as hexadecimal text, the identification string
 * when the flags say it has one, and which check-kind bit applies.
 */
#include "zelk/loader/device_card.h"

#include <algorithm>
#include <cstdio>

namespace zelk::loader {

void DeviceCard::assign(const std::uint8_t* data, std::size_t len)
{
    // Cleared first, so a shorter card leaves no bytes of an earlier one. A longer one is cut at
    // kSize.
    clear();
    std::copy(data, data + std::min(len, kSize), bytes.begin());
}

std::string DeviceCard::identification() const
{
    if (!(flags() & kHasIdent))
        return {};
    const auto* first = reinterpret_cast<const char*>(bytes.data() + kIdOffset);
    return std::string(first, std::find(first, first + kIdSize, '\0'));
}

std::string DeviceCard::versionText() const
{
    char text[16];
    // The bytes go from highest to lowest: bytes 0 to 3 holding 01 02 03 04 give "0403.02.01".
    std::snprintf(text, sizeof text, "%.2X%.2X.%.2X.%.2X", bytes[3], bytes[2], bytes[1], bytes[0]);
    return text;
}

std::uint8_t DeviceCard::checkKindBit() const
{
    const std::uint32_t f = flags();
    if (f & kCheckKind0)
        return 0x04;
    if (f & kCheckKind1)
        return 0x08;
    if (f & kCheckKind2)
        return 0x10;
    // The flags are tested in a fixed order and the first one set wins. With none set, the result
    // is the same as with kCheckKind0.
    return 0x04;
}

}  // namespace zelk::loader
