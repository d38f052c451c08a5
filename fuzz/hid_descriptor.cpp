// A HID report descriptor as the raw HID backend reads it from a device: its top-level
// collections with their report lengths, and the reader's vendor collection picked from them.
#include "zelk/platform/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto collections = zelk::platform::parseReportDescriptor(zelk::ByteView(data, size));
    if (!collections)
        return 0;
    zelk::platform::hidCaps(*collections);
    zelk::platform::hidCaps(*collections, 0xFF00, 1);
    for (const auto& c : *collections) {
        c.inputLength();
        c.outputLength();
        c.featureLength();
    }
    return 0;
}
