/*
 * Loads Intel HEX text into a fixed image of kSize bytes that starts as all 0xFF, and keeps the
 * lowest and highest written addresses. parse checks each record's colon, hex digits, length, CR
 * and checksum, and stops at the end-of-file record. Segment and linear address records set a base
 * that is added to later data addresses. sectorPlan then splits the written range into sectors of
 * the device's size, marking those still all 0xFF as blank.
 */
#include "zelk/loader/hex_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zelk/common/hex.h"

namespace zelk::loader {

namespace {

constexpr std::uint8_t kBad = 0xFF;

// A table rather than comparisons: the digits of a full image are millions of look-ups.
// Lower-case digits are read as well: they mean nothing else in a record.
constexpr std::array<std::uint8_t, 256> makeHexTable()
{
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const int v = common::hexValue(static_cast<char>(c));
        t[c] = v < 0 ? kBad : static_cast<std::uint8_t>(v);
    }
    return t;
}
constexpr auto kHex = makeHexTable();

// Two hexadecimal characters as a byte; false on any other character.
inline bool hexByte(const char* p, std::uint8_t& out)
{
    // out is filled even when a digit is bad, so only the return value tells whether it holds a
    // byte.
    const std::uint8_t hi = kHex[static_cast<unsigned char>(p[0])];
    const std::uint8_t lo = kHex[static_cast<unsigned char>(p[1])];
    out = static_cast<std::uint8_t>(hi << 4 | lo);
    return hi != kBad && lo != kBad;
}

}  // namespace

CHexImage::CHexImage() : image_(kSize, 0xFF) {}

bool CHexImage::parse(std::string_view text, const std::atomic<bool>* stop, std::string& message)
{
    // Every field is reset, so nothing from an earlier parse survives.
    std::memset(image_.data(), 0xFF, image_.size());
    lowest_ = kSize;
    highest_ = 0;
    base_ = 0;
    hasData_ = false;
    message.clear();
    const char* const s = text.data();
    const std::size_t n = text.size();
    std::size_t pos = 0;
    std::uint8_t bytes[255];

    // The stop flag is polled once per record.
    while (!(stop && stop->load(std::memory_order_relaxed))) {
        if (n - pos < 9) {
            // Fewer than a record header left: the records ran out before an end-of-file record.
            if (n - pos >= 1 && s[pos] != ':')
                message = hexmsg::kNoColon;
            else
                message = hexmsg::kPastEnd;
            return false;
        }
        const char* r = s + pos;
        if (r[0] != ':') {
            message = hexmsg::kNoColon;
            return false;
        }
        std::uint8_t ll, ahi, alo, tt;
        if (!hexByte(r + 1, ll) || !hexByte(r + 3, ahi) || !hexByte(r + 5, alo) || !hexByte(r + 7, tt)) {
            message = hexmsg::kChecksum;
            return false;
        }
        // A record is the colon, 8 header digits, two digits per data byte, 2 check digits and CR
        // LF: 16 data bytes give 45 characters.
        const std::size_t len = 13 + 2u * ll;
        if (n - pos < len - 2) {  // the end-of-file record may lack its CR LF at the very end
            message = hexmsg::kPastEnd;
            return false;
        }
        // Every record but end-of-file needs a CR right after its check digits. The LF is skipped
        // without being checked.
        if (tt != 0x01 && (n - pos < len - 1 || r[11 + 2 * ll] != '\r')) {
            message = hexmsg::kNoCr;
            return false;
        }
        // The bytes of a record, its check byte included, must add up to 0 modulo 256.
        std::uint8_t sum = static_cast<std::uint8_t>(ll + ahi + alo + tt);
        bool digitsOk = true;
        for (unsigned i = 0; i < ll; ++i) {
            digitsOk &= hexByte(r + 9 + 2 * i, bytes[i]);
            sum = static_cast<std::uint8_t>(sum + bytes[i]);
        }
        std::uint8_t cc;
        digitsOk &= hexByte(r + 9 + 2 * ll, cc);
        // A bad data digit is also reported as a checksum error.
        if (!digitsOk || static_cast<std::uint8_t>(sum + cc) != 0) {
            message = hexmsg::kChecksum;
            return false;
        }
        pos += len;

        switch (tt) {
        case 0x00: {
            // The base plus the 16-bit offset must stay within 0xFFFFF. After a type 04 record
            // with 0001, offset 0x2000 lands at 0x12000.
            const std::uint32_t address = base_ + (ahi << 8 | alo);
            if (address > 0xFFFFF) {
                message = hexmsg::kBadAddress;
                return false;
            }
            // A record that starts in range but runs past 0xFFFFF is refused too.
            if (ll > 0 && address + ll - 1 > 0xFFFFF) {
                message = hexmsg::kMaxAddress;
                return false;
            }
            std::copy(bytes, bytes + ll, image_.begin() + address);
            lowest_ = std::min(lowest_, address);
            if (ll > 0) {
                highest_ = std::max(highest_, address + ll - 1);
                hasData_ = true;
            }
            break;
        }
        case 0x02:
        case 0x04:
            // A short address record ends the parse with no message.
            if (ll < 2)
                return false;
            // Type 02 multiplies by 16 and type 04 by 65536: a type 02 value of 0x1000 sets the
            // base to 0x10000.
            base_ = static_cast<std::uint32_t>(bytes[0] << 8 | bytes[1]) * (tt == 0x02 ? 16u : 65536u);
            break;
        case 0x01: return true;
        case 0x03:
        // Start address records are read and ignored.
        case 0x05: break;
        default: return false;
        }
    }
    // Reached only after a stop, with the message left empty.
    return false;
}

std::vector<Sector> sectorPlan(const CHexImage& image, std::uint32_t sectorSize)
{
    std::vector<Sector> plan;
    // Empty data records move lowest, even to 0, yet leave nothing to send.
    if (sectorSize == 0 || !image.hasData())
        return plan;
    const std::uint8_t* data = image.data();
    // The sectors run from the one holding lowest to the one holding highest. With a size of 256,
    // lowest 0x100 and highest 0x2FF give sectors 1 and 2.
    for (std::uint32_t k = image.lowest() / sectorSize; k <= image.highest() / sectorSize; ++k) {
        const std::uint8_t* first = data + static_cast<std::size_t>(k) * sectorSize;
        // A last sector that runs past the image is cut at kSize.
        const std::uint8_t* last = std::min(first + sectorSize, data + CHexImage::kSize);
        const bool blank = std::all_of(first, last, [](std::uint8_t b) { return b == 0xFF; });
        plan.push_back({k, blank});
    }
    return plan;
}

}  // namespace zelk::loader
