#include "zelk/terminal/mifare_blocks.h"

#include <cstdio>

#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

const std::array<const char*, 8> kDataAccessItems = {
    "0: Transport *", "1: OneTime Ticket", "2: Rab", "3: RWb", "4: Rab, Wb", "5: Rb", "6: Ticket", "7: Blocked",
};
const std::array<const char*, 8> kTrailerAccessItems = {
    "0:[A][--][rA]", "1:[A][A][rA]Transport", "2:[--][--][r--]", "3:[B][B][-B]Reusable",
    "4:[B][--][-B]", "5:[--][B][-:-]",        "6:[--][--][-:-]", "7:[--][--][-:-]",
};

int blockAddress(int sector, int offset)
{
    const int start = sector < 32 ? 4 * sector : 128 + 16 * (sector - 32);
    return start + offset;
}

bool isSectorTrailer(int a)
{
    return a < 128 ? (a & 0x03) == 0x03 : (a & 0x0F) == 0x0F;
}

bool writeNeedsConfirmation(int a)
{
    return (a & 0x03) == 0x03;
}

std::array<std::uint8_t, 3> encodeAccessBits(const AccessConditions& c)
{
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    for (int i = 0; i < 4; ++i) {
        c1 |= static_cast<std::uint8_t>(((c[i] >> 2) & 1) << i);
        c2 |= static_cast<std::uint8_t>(((c[i] >> 1) & 1) << i);
        c3 |= static_cast<std::uint8_t>((c[i] & 1) << i);
    }
    return {static_cast<std::uint8_t>((~c1 & 0x0F) | (~c2 & 0x0F) << 4),
            static_cast<std::uint8_t>((~c3 & 0x0F) | c1 << 4), static_cast<std::uint8_t>(c2 | c3 << 4)};
}

std::array<std::optional<int>, 4> decodeAccessBits(const std::uint8_t* b)
{
    std::array<std::optional<int>, 4> out;
    for (int i = 0; i < 4; ++i) {
        const int nc1 = (b[0] >> i) & 1, nc2 = (b[0] >> (4 + i)) & 1, nc3 = (b[1] >> i) & 1;
        const int c1 = (b[1] >> (4 + i)) & 1, c2 = (b[2] >> i) & 1, c3 = (b[2] >> (4 + i)) & 1;
        if (nc1 != c1 && nc2 != c2 && nc3 != c3)
            out[static_cast<std::size_t>(i)] = 4 * c1 + 2 * c2 + c3;
    }
    return out;
}

Block makeValueBlock(std::uint32_t value, std::uint8_t address)
{
    Block b{};
    for (int i = 0; i < 4; ++i) {
        const auto v = static_cast<std::uint8_t>(value >> (8 * i));
        b[static_cast<std::size_t>(i)] = v;
        b[static_cast<std::size_t>(i + 4)] = static_cast<std::uint8_t>(~v);
        b[static_cast<std::size_t>(i + 8)] = v;
    }
    b[12] = b[14] = address;
    b[13] = b[15] = static_cast<std::uint8_t>(~address);
    return b;
}

Block makeSectorTrailer(const std::uint8_t* keyA, const AccessConditions& conditions, const std::uint8_t* keyB)
{
    Block b{};
    const auto bits = encodeAccessBits(conditions);
    for (int i = 0; i < 6; ++i) {
        b[static_cast<std::size_t>(i)] = keyA[i];
        b[static_cast<std::size_t>(10 + i)] = keyB[i];
    }
    b[6] = bits[0];
    b[7] = bits[1];
    b[8] = bits[2];
    b[9] = 0x00;
    return b;
}

BlockDecode decodeBlockText(const std::string& text)
{
    BlockDecode d;
    Block b{};
    if (ParseHexBytes(text, b.data(), 16) != ParseResult::Ok)
        return d;
    const auto access = decodeAccessBits(b.data() + 6);
    d.conditions = access;
    for (std::size_t i = 0; i < 4; ++i)
        if (access[i])
            d.access[i] = std::to_string(*access[i]);

    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = b[static_cast<std::size_t>(i)] == b[static_cast<std::size_t>(i + 8)];
    for (int i = 0; i < 4 && ok; ++i)
        ok = b[static_cast<std::size_t>(i)] == static_cast<std::uint8_t>(~b[static_cast<std::size_t>(i + 4)]);
    ok = ok && b[12] == b[14] && b[13] == b[15] && b[12] == static_cast<std::uint8_t>(~b[13]);
    if (!ok)
        return d;
    if (b[3] & 0x80) {
        d.value = "Ovf";
    } else {
        const std::int32_t v = static_cast<std::int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24);
        d.value = std::to_string(v);
    }
    char addr[8];
    std::snprintf(addr, sizeof addr, "%x", b[12]);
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
