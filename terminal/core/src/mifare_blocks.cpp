#include "zelk/terminal/mifare_blocks.h"

#include <algorithm>
#include <cstdio>

#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

namespace classic = cards::classic;

const std::array<const char*, 8> kDataAccessItems = {
    "0: Transport *", "1: OneTime Ticket", "2: Rab", "3: RWb", "4: Rab, Wb", "5: Rb", "6: Ticket", "7: Blocked",
};
const std::array<const char*, 8> kTrailerAccessItems = {
    "0:[A][--][rA]", "1:[A][A][rA]Transport", "2:[--][--][r--]", "3:[B][B][-B]Reusable",
    "4:[B][--][-B]", "5:[--][B][-:-]",        "6:[--][--][-:-]", "7:[--][--][-:-]",
};

bool writeNeedsConfirmation(int a)
{
    // Every trailer of a small sector, and a few data blocks of the large ones: asking once
    // too often costs a click, a trailer written by mistake can lock its sector for good.
    return (a & 0x03) == 0x03;
}

std::array<std::uint8_t, 3> encodeAccessBits(const AccessConditions& conditions)
{
    // Only the three low bits of a number are condition bits, and they survive the narrowing.
    classic::AccessConditions c{};
    std::transform(conditions.begin(), conditions.end(), c.begin(), [](int n) { return static_cast<std::uint8_t>(n); });
    return classic::encodeAccessBits(c);
}

std::array<std::optional<int>, 4> decodeAccessBits(const std::uint8_t* bytes6to8)
{
    const auto groups = classic::decodeAccessGroups(bytes6to8);
    std::array<std::optional<int>, 4> out;
    for (std::size_t i = 0; i < 4; ++i)
        if (groups[i])
            out[i] = *groups[i];
    return out;
}

Block makeSectorTrailer(const std::uint8_t* keyA, const AccessConditions& conditions, const std::uint8_t* keyB)
{
    Key a{}, b{};
    std::copy_n(keyA, a.size(), a.begin());
    std::copy_n(keyB, b.size(), b.begin());
    classic::AccessConditions c{};
    std::transform(conditions.begin(), conditions.end(), c.begin(), [](int n) { return static_cast<std::uint8_t>(n); });
    return classic::makeTrailer(a, c, b);
}

BlockDecode decodeBlockText(const std::string& text)
{
    BlockDecode d;
    Block b{};
    if (ParseHexBytes(text, b.data(), 16) != ParseResult::Ok)
        return d;
    d.conditions = decodeAccessBits(b.data() + 6);
    for (std::size_t i = 0; i < 4; ++i)
        if (d.conditions[i])
            d.access[i] = std::to_string(*d.conditions[i]);

    const auto value = classic::parseValueBlock(b);
    if (!value)
        return d;
    // A negative value is shown as an overflow, not as a number.
    d.value = value->value < 0 ? "Ovf" : std::to_string(value->value);
    char addr[8];
    std::snprintf(addr, sizeof addr, "%x", value->address);
    d.address = addr;
    return d;
}

std::vector<std::string> dumpListing(const std::uint8_t* rx, std::int32_t len)
{
    std::vector<std::string> lines;
    std::int32_t off = 0;
    char buf[96];
    for (int k = 0; len - off >= 16; ++k, off += 16) {
        std::snprintf(buf, sizeof buf, "%03d: ", k);
        lines.push_back(buf + StrToHex(rx + off, 16));
    }
    if (len - off > 0) {
        // The tail carries the reader's return code in its first (up to) three bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::int32_t>(3, len - off));
        lines.push_back("Ret Code: " + StrToHex(rx + off, n));
    }
    return lines;
}

}  // namespace zelk::terminal
