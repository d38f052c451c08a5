/*
 * Checks the Mifare Classic block helpers. It covers addressing across small and large sectors,
 * encoding and decoding a trailer's access bits, building value blocks and trailers, decoding
 * block text for display, and listing a card dump with its return-code tail.
 */
#include "zelk/terminal/mifare_blocks.h"

#include <gtest/gtest.h>

#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {
namespace {

TEST(MifareBlocks, Addressing)
{
    struct Case {
        int sector, offset, address;
        bool trailer, confirm;
    };
    // Sectors 0 to 31 hold four blocks, so 31/3 is 31*4+3 = 127. Later sectors hold sixteen, so
    // 32/15 is 128+15 = 143 and 39/15 is 128+7*16+15 = 255. Confirmation follows address % 4 == 3,
    // so 131 asks though it is no trailer.
    const Case cases[] = {
        {1, 0, 4, false, false},    {31, 3, 127, true, true},  {32, 15, 143, true, true},   {39, 15, 255, true, true},
        {40, 0, 256, false, false}, {32, 3, 131, false, true}, {32, 12, 140, false, false},
    };
    for (const auto& c : cases) {
        const int a = blockAddress(c.sector, c.offset);
        EXPECT_EQ(a, c.address);
        EXPECT_EQ(isTrailer(a), c.trailer) << a;
        EXPECT_EQ(writeNeedsConfirmation(a), c.confirm) << a;
    }
    EXPECT_EQ(blockAddress(40, 0) % 256, 0) << "sent modulo 256";
}

TEST(MifareBlocks, AccessBitsRoundTripForEveryCondition)
{
    // The four positions take c, c+1, c+5 and 7-c modulo 8, so across the loop every condition 0
    // to 7 appears in every position.
    for (int c = 0; c < 8; ++c) {
        const AccessConditions conds{c, (c + 1) % 8, (c + 5) % 8, 7 - c};
        const auto bytes = encodeAccessBits(conds);
        const auto back = decodeAccessBits(bytes.data());
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(back[i], conds[i]);
    }
    // Transport configuration of NXP's data sheet: FF 07 80.
    EXPECT_EQ(encodeAccessBits({0, 0, 0, 1}), (std::array<std::uint8_t, 3>{0xFF, 0x07, 0x80}));
    const std::uint8_t broken[] = {0xFE, 0x07, 0x80};  // block 0: NOT C1 disagrees
    // A broken pair empties only that block's condition; the other blocks still decode.
    const auto d = decodeAccessBits(broken);
    EXPECT_FALSE(d[0].has_value());
    EXPECT_EQ(d[1], 0);
    EXPECT_EQ(d[3], 1);
}

TEST(MifareBlocks, CreateExamples)
{
    // Value 100 is 64 00 00 00, stored, then inverted (9B FF FF FF), then stored again. The
    // address byte 05 is followed by its inverse FA, and that pair is written twice.
    EXPECT_EQ(StrToHex(makeValueBlock(100, 5).data(), 16), "64 00 00 00 9B FF FF FF 64 00 00 00 05 FA 05 FA");
    const std::uint8_t ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(StrToHex(makeSectorTrailer(ff, {0, 0, 0, 1}, ff).data(), 16),
              "FF FF FF FF FF FF FF 07 80 00 FF FF FF FF FF FF");
}

TEST(MifareBlocks, Decoder)
{
    struct Case {
        std::string text, value, address;
        std::array<std::string, 4> access;
    };
    const auto value = [](std::int64_t v, std::uint8_t a) {
        return StrToHex(makeValueBlock(static_cast<std::uint32_t>(v), a).data(), 16);
    };
    // The address is shown in lower-case hex without padding. Value -1 shows as "Ovf". In the last
    // case the final inverse address byte FE becomes FB, which breaks the value pattern, so the
    // value shows "-" and the address is empty.
    const Case cases[] = {
        {value(2147483647, 0x1F),
         "2147483647",
         "1f",
         {"Error", "Error", "Error", "7"}},  // 00 80 FF read as access bits
        {value(-1, 0), "Ovf", "0", {"Error", "Error", "Error", "Error"}},
        {"FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF", "-", "", {"0", "0", "0", "1"}},
        {"00 11", "-", "", {"Error", "Error", "Error", "Error"}},
        {value(7, 1).substr(0, 45) + "FB", "-", "", {"Error", "Error", "Error", "Error"}},
    };
    for (const auto& c : cases) {
        const BlockDecode d = decodeBlockText(c.text);
        EXPECT_EQ(d.value, c.value) << c.text;
        EXPECT_EQ(d.address, c.address) << c.text;
        EXPECT_EQ(d.access, c.access) << c.text;
    }
}

TEST(MifareBlocks, DumpListing)
{
    Bytes rx(67, 0xAB);
    rx[64] = 1;
    rx[65] = 2;
    rx[66] = 3;
    // 64 bytes are exactly four 16-byte blocks and leave no tail. Any bytes past the last whole
    // block form the "Ret Code" line.
    auto lines = dumpListing(rx.data(), 64);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "003: AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB");
    lines = dumpListing(rx.data(), 67);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Ret Code: 01 02 03");
    lines = dumpListing(rx.data() + 64, 3);
    EXPECT_EQ(lines, std::vector<std::string>{"Ret Code: 01 02 03"});
    EXPECT_EQ(dumpListing(rx.data() + 64, 1), std::vector<std::string>{"Ret Code: 01"}) << "only what came";
}

}  // namespace
}  // namespace zelk::terminal
