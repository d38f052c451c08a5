/*
 * Parses a HID report descriptor into its top-level collections. Each holds the usage that names
 * it and the bits of input, output and feature data per report id, and capability queries are
 * answered from these. Global items update a running state that push and pop save and restore;
 * local usages hold until the next main item. Main items open or close collections, or add fields
 * to the latest top-level collection. A malformed or oversized descriptor yields nothing rather
 * than a partial result.
 */
#include "zelk/platform/hid_descriptor.h"

#include <algorithm>

namespace zelk::platform {

namespace {

// Item tags, HID 1.11 section 6.2.2.4 to 6.2.2.8.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
constexpr std::uint8_t kInput = 0x8, kOutput = 0x9, kFeature = 0xB, kCollection = 0xA, kEndCollection = 0xC;
constexpr std::uint8_t kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA,
                       kPop = 0xB;
constexpr std::uint8_t kUsage = 0x0;
constexpr std::uint8_t kLongItem = 0xFE;

// Hosts keep report buffers well below this; a longer report is a broken descriptor.
constexpr std::uint64_t kMaxReportBits = 0xFFFEull * 8;
// Bounds on push depth and collection nesting, so that a broken descriptor fails instead of
// growing without limit.
constexpr std::size_t kMaxPushDepth = 16;
constexpr std::size_t kMaxNesting = 64;

// The global item state that Push copies onto the stack and Pop restores.
struct Globals {
    std::uint16_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

std::uint16_t lengthOf(const HidCollection& c, std::uint32_t HidReportBits::*kind)
{
    std::uint32_t bits = 0;
    for (const auto& [id, r] : c.reports)
        bits = std::max(bits, r.*kind);
    if (bits == 0)
        return 0;
    // The id byte comes first; hosts count it also where the device numbers no reports (id 0).
    return static_cast<std::uint16_t>((bits + 7) / 8 + 1);
}

}  // namespace

std::uint16_t HidCollection::inputLength() const
{
    return lengthOf(*this, &HidReportBits::input);
}
std::uint16_t HidCollection::outputLength() const
{
    return lengthOf(*this, &HidReportBits::output);
}
std::uint16_t HidCollection::featureLength() const
{
    return lengthOf(*this, &HidReportBits::feature);
}

std::optional<std::vector<HidCollection>> parseReportDescriptor(ByteView d)
{
    std::vector<HidCollection> out;
    Globals g;
    std::vector<Globals> stack;
    // The first usage since the last main item (a flag beside the value: GCC takes an optional
    // here for read before it is set).
    bool haveUsage = false;
    std::uint32_t firstUsage = 0;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < d.size()) {
        const std::uint8_t prefix = d[i++];
        // A long item has a data-size byte and a tag byte after the prefix, then the data.
        if (prefix == kLongItem) {
            // Long items carry vendor data only; skipped whole.
            if (i + 2 > d.size())
                return std::nullopt;
            const std::size_t size = d[i];
            i += 2;
            if (i + size > d.size())
                return std::nullopt;
            i += size;
            continue;
        }
        // Size code 3 stands for 4 bytes. E.g. prefix 0x05 has size 1, type 1 (global) and tag 0,
        // a usage page.
        const std::size_t size = (prefix & 3) == 3 ? 4 : prefix & 3;
        if (i + size > d.size())
            return std::nullopt;
        std::uint32_t value = 0;
        // Item data is little-endian.
        for (std::size_t b = 0; b < size; ++b)
            value |= static_cast<std::uint32_t>(d[i + b]) << (8 * b);
        i += size;
        const std::uint8_t type = prefix >> 2 & 3, tag = prefix >> 4;

        if (type == kGlobal) {
            switch (tag) {
            case kUsagePage: g.usagePage = static_cast<std::uint16_t>(value); break;
            case kReportSize: g.reportSize = value; break;
            case kReportCount: g.reportCount = value; break;
            case kReportId:
                // Report id 0 is reserved, and ids are one byte.
                if (value == 0 || value > 0xFF)
                    return std::nullopt;
                g.reportId = static_cast<std::uint8_t>(value);
                // An id set inside a collection marks that collection as numbered.
                if (!out.empty() && depth > 0)
                    out.back().numbered = true;
                break;
            case kPush:
                if (stack.size() == kMaxPushDepth)
                    return std::nullopt;
                stack.push_back(g);
                break;
            case kPop:
                if (stack.empty())
                    return std::nullopt;
                g = stack.back();
                stack.pop_back();
                break;
            default: break;
            }
            continue;
        }
        if (type == kLocal) {
            if (tag == kUsage && !haveUsage) {
                // A 4-byte usage carries its own page in the high half; a shorter one takes the
                // current page. E.g. page 0xFF00 and usage 0x01 give 0xFF000001.
                firstUsage = size == 4 ? value : (static_cast<std::uint32_t>(g.usagePage) << 16 | (value & 0xFFFF));
                haveUsage = true;
            }
            continue;
        }
        if (type != kMain)
            continue;
        switch (tag) {
        case kCollection:
            // Only top-level collections become entries; nested ones only deepen the count.
            if (depth == 0) {
                HidCollection c;
                // Without a usage, the collection gets usage 0 on the current page.
                const std::uint32_t u = haveUsage ? firstUsage : static_cast<std::uint32_t>(g.usagePage) << 16;
                c.usagePage = static_cast<std::uint16_t>(u >> 16);
                c.usage = static_cast<std::uint16_t>(u);
                c.numbered = g.reportId != 0;
                out.push_back(c);
            }
            if (++depth > kMaxNesting)
                return std::nullopt;
            break;
        case kEndCollection:
            if (depth == 0)
                return std::nullopt;
            --depth;
            break;
        case kInput:
        case kOutput:
        case kFeature: {
            // Fields outside every collection belong to no interface a host can open.
            if (depth == 0 || out.empty())
                break;
            HidCollection& c = out.back();
            if (g.reportId != 0)
                c.numbered = true;
            // Fields add up per report id; e.g. size 8 and count 64 add 512 bits.
            HidReportBits& r = c.reports[g.reportId];
            std::uint32_t& bits = tag == kInput ? r.input : tag == kOutput ? r.output : r.feature;
            const std::uint64_t total = bits + static_cast<std::uint64_t>(g.reportSize) * g.reportCount;
            if (total > kMaxReportBits)
                return std::nullopt;
            bits = static_cast<std::uint32_t>(total);
            break;
        }
        default: break;
        }
        // Local items hold for the next main item only.
        haveUsage = false;
    }
    // An unclosed collection makes the whole descriptor invalid.
    if (depth != 0)
        return std::nullopt;
    return out;
}

std::optional<HidCaps> hidCaps(const std::vector<HidCollection>& collections, std::optional<std::uint16_t> usagePage,
                               std::uint16_t usage)
{
    for (const HidCollection& c : collections) {
        // Without a usage page, the first collection is taken; otherwise the first that matches
        // both page and usage.
        if (usagePage && (c.usagePage != *usagePage || c.usage != usage))
            continue;
        return HidCaps{c.usagePage, c.usage, c.inputLength(), c.outputLength(), c.featureLength()};
    }
    return std::nullopt;
}

}  // namespace zelk::platform
