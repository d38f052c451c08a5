// The report-descriptor parser on descriptors of common devices, written out byte by byte from
// their published forms, and on broken ones. Lengths are the longest report of each kind plus
// the id byte, as hosts size their report buffers.
#include "zelk/platform/hid_descriptor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelk/platform/hid.h"

namespace zelk::platform {
namespace {

// HID 1.11 appendix B.1: the boot keyboard. 8 input bytes, 1 LED output byte.
const Bytes kBootKeyboard = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// HID 1.11 appendix B.2: the boot mouse, a pointer collection inside the application one.
const Bytes kBootMouse = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15,
    0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01,
    0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
};

// The FIDO U2F HID protocol's descriptor: vendor page 0xF1D0, 64-byte input and output
// reports without ids.
const Bytes kU2f = {
    0x06, 0xD0, 0xF1, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95,
    0x40, 0x81, 0x02, 0x09, 0x21, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0xC0,
};

// A keyboard with media keys on one interface: report 1 the keyboard (8 bytes in, 1 out), report
// 2 the consumer control (one 16-bit usage), and a vendor collection with report 3 (127 bytes in
// and as a feature) and report 4 (a 32-byte feature) under Push/Pop.
const Bytes kComposite = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75,
    0x01, 0x95, 0x08, 0x81, 0x02, 0x75, 0x08, 0x95, 0x07, 0x81, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x75, 0x01,
    0x95, 0x05, 0x91, 0x02, 0x95, 0x03, 0x91, 0x01, 0xC0,  //
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x03, 0x19, 0x00, 0x2A, 0xFF, 0x03, 0x75,
    0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,  //
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x7F, 0x09,
    0x02, 0x81, 0x02, 0x09, 0x03, 0xB1, 0x02, 0xA4, 0x85, 0x04, 0x95, 0x20, 0x09, 0x04, 0xB1, 0x02, 0xB4, 0xC0,
};

struct CollectionCase {
    const char* name;
    const Bytes* descriptor;
    std::size_t index;
    std::uint16_t usagePage, usage, input, output, feature;
};

constexpr CollectionCase kCases[] = {
    {"boot keyboard", &kBootKeyboard, 0, 0x01, 0x06, 9, 2, 0},
    {"boot mouse", &kBootMouse, 0, 0x01, 0x02, 4, 0, 0},
    {"U2F", &kU2f, 0, 0xF1D0, 0x01, 65, 65, 0},
    {"composite keyboard", &kComposite, 0, 0x01, 0x06, 9, 2, 0},
    {"composite consumer control", &kComposite, 1, 0x0C, 0x01, 3, 0, 0},
    {"composite vendor", &kComposite, 2, 0xFF00, 0x01, 128, 0, 128},
};

TEST(HidDescriptor, CommonDevicesGiveTheirCollectionsAndLengths)
{
    for (const CollectionCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto collections = parseReportDescriptor(*c.descriptor);
        ASSERT_TRUE(collections);
        ASSERT_GT(collections->size(), c.index);
        const HidCollection& col = (*collections)[c.index];
        EXPECT_EQ(col.usagePage, c.usagePage);
        EXPECT_EQ(col.usage, c.usage);
        EXPECT_EQ(col.inputLength(), c.input);
        EXPECT_EQ(col.outputLength(), c.output);
        EXPECT_EQ(col.featureLength(), c.feature);
    }
    EXPECT_EQ(parseReportDescriptor(kComposite)->size(), 3u);
    // Push/Pop: report 4 was counted apart from report 3, and the id came back to 3 after it.
    EXPECT_EQ((*parseReportDescriptor(kComposite))[2].reports.at(4).feature, 32u * 8);
}

TEST(HidDescriptor, CapsPickTheCollectionByUsage)
{
    const auto collections = *parseReportDescriptor(kComposite);
    const auto vendor = hidCaps(collections, 0xFF00, 1);
    ASSERT_TRUE(vendor);
    EXPECT_EQ(vendor->featureLength, 128);
    EXPECT_EQ(vendor->inputLength, 128);
    EXPECT_FALSE(hidCaps(collections, 0xFF00, 2));
    EXPECT_EQ(hidCaps(collections)->usagePage, 0x01);
    EXPECT_FALSE(hidCaps(*parseReportDescriptor(kBootKeyboard), 0xFF00, 1));
}

TEST(HidDescriptor, BrokenDescriptorsAreRefused)
{
    struct Bad {
        const char* why;
        Bytes bytes;
    };
    const Bad kBad[] = {
        {"item data past the end", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x26, 0xFF}},
        {"collection never closed", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01}},
        {"end without a collection", {0xC0}},
        {"report id 0", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x00, 0xC0}},
        {"pop without push", {0xB4}},
        {"long item cut short", {0xFE, 0x05, 0x00, 0x01}},
        {"report too long to buffer",
         {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
    };
    for (const Bad& b : kBad)
        EXPECT_FALSE(parseReportDescriptor(b.bytes)) << b.why;
    EXPECT_TRUE(parseReportDescriptor(Bytes{})->empty());
}

// Descriptors come from devices: whatever the bytes, the parser ends, and what it accepts
// gives lengths a report buffer can have. Seeded, so every run sees the same inputs.
TEST(HidDescriptor, RandomBytesNeverBreakTheParser)
{
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(state >> 16);
    };
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes d(next() % 64);
        for (auto& b : d)
            b = next();
        // Half the rounds start from a real descriptor with a few bytes spoilt.
        if (round % 2) {
            d = kComposite;
            for (int k = 0; k < 3; ++k)
                d[next() % d.size()] = next();
        }
        if (const auto c = parseReportDescriptor(d)) {
            ++accepted;
            for (const HidCollection& col : *c)
                EXPECT_LE(col.inputLength(), 0xFFFF);
        }
    }
    EXPECT_GT(accepted, 0);
}

TEST(HidPaths, NumbersInNamesSortAsNumbers)
{
    std::vector<std::string> names{"hidraw10", "hidraw2", "hidraw1", "hidraw0", "hidraw02x", "a"};
    sortNatural(names);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "hidraw0", "hidraw1", "hidraw2", "hidraw02x", "hidraw10"}));
}

// The machine's own devices: the real backend lists them (often none) without failing, and
// every one it cannot open is simply not opened.
TEST(HidrawBackend, EnumeratesWithoutError)
{
    auto system = makeHidrawSystem();
    for (const std::string& path : system->devicePaths()) {
        EXPECT_TRUE(path.starts_with("/dev/hidraw")) << path;
        if (auto h = system->open(path)) {
            EXPECT_TRUE(h->reportDescriptor());
        }
    }
}

}  // namespace
}  // namespace zelk::platform
