// The host-side Mifare Classic model against NXP's public data sheets (MF1S50/MF1S70:
// "Memory organization", "Access conditions for data blocks", "... for the sector trailer").
#include "zelk/cards/mifare_classic.h"

#include <string>

#include <gtest/gtest.h>

namespace zelk::cards::classic {
namespace {

// Covers sector 0, the last 1K sector, the last 4-block sector and the first and last 16-block
// sectors, each checked forwards and back from its trailer.
TEST(MifareClassic, LayoutOf1KAnd4K)
{
    struct Case {
        int sector, firstBlock, blocks, trailer;
    } const cases[] = {{0, 0, 4, 3}, {15, 60, 4, 63}, {31, 124, 4, 127}, {32, 128, 16, 143}, {39, 240, 16, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(firstBlock(c.sector), c.firstBlock) << c.sector;
        EXPECT_EQ(blocksInSector(c.sector), c.blocks) << c.sector;
        EXPECT_EQ(trailerOf(c.sector), c.trailer) << c.sector;
        EXPECT_EQ(sectorOfBlock(c.trailer), c.sector);
        EXPECT_TRUE(isTrailer(c.trailer));
        EXPECT_EQ(accessGroup(c.trailer), 3);
    }
    // Sector 33 starts at 128 + 16 = 144, so offset 5 is block 149.
    EXPECT_EQ(blockAddress(33, 5), 149);
    // 131 & 0x0F is 3. The 4-block rule would call it a trailer, but the 16-block rule used above
    // block 127 does not.
    EXPECT_FALSE(isTrailer(131)) << "in the 16-block sectors only every 16th block is a trailer";
    // Groups of five blocks share a condition in the large sectors.
    for (int offset : {0, 4, 5, 9, 10, 14})
        EXPECT_EQ(accessGroup(128 + offset), offset / 5) << offset;
    // Blocks 4..6 are the data blocks of sector 1 and fall into groups 0, 1 and 2 by their place
    // in the sector.
    for (int block : {4, 5, 6})
        EXPECT_EQ(accessGroup(block), block % 4);
}

TEST(MifareClassic, AccessBitsEncodeAndDecode)
{
    // The data sheet's transport configuration: access bytes FF 07 80.
    EXPECT_EQ(encodeAccessBits(kTransportAccess), (std::array<std::uint8_t, 3>{0xFF, 0x07, 0x80}));
    // Every combination of the four conditions comes back as it went in.
    for (unsigned all = 0; all < 4096; ++all) {
        // all counts through 8^4 = 4096 combinations at three bits per group: bits 0..2 give group
        // 0, 3..5 group 1, 6..8 group 2 and 9..11 the trailer.
        const AccessConditions c{static_cast<std::uint8_t>(all & 7), static_cast<std::uint8_t>(all >> 3 & 7),
                                 static_cast<std::uint8_t>(all >> 6 & 7), static_cast<std::uint8_t>(all >> 9 & 7)};
        const auto bytes = encodeAccessBits(c);
        ASSERT_EQ(decodeAccessBits(bytes.data()), c) << all;
    }
    // One bit flipped spoils exactly the group it belongs to.
    std::array<std::uint8_t, 3> bad{0xFF, 0x07, 0x80};
    // Byte 8 goes from 80 to 90, so group 0's C3 becomes 1 while its complement, bit 0 of byte 7
    // (07), is still 1.
    bad[2] ^= 0x10;  // C3 of group 0
    const auto groups = decodeAccessGroups(bad.data());
    EXPECT_FALSE(groups[0]);
    // The trailer group still decodes to its transport condition 001, while the single bad group
    // is enough to empty decodeAccessBits.
    EXPECT_EQ(groups[3], 1);
    EXPECT_FALSE(decodeAccessBits(bad.data()));
}

// Who may: "AB", "A", "B" or "-" (never). Rows in the data sheet's C1 C2 C3 order.
bool permits(const char* who, KeyType k)
{
    // True when the key's letter appears in the string; "-" holds neither letter.
    return std::string(who).find(k == KeyType::A ? 'A' : 'B') != std::string::npos;
}

TEST(MifareClassic, DataBlockRightsFollowTheDataSheet)
{
    struct Row {
        int c1, c2, c3;
        const char *read, *write, *increment, *decrement;  // decrement covers transfer and restore
    } const table[] = {
        {0, 0, 0, "AB", "AB", "AB", "AB"}, {0, 1, 0, "AB", "-", "-", "-"},  {1, 0, 0, "AB", "B", "-", "-"},
        {1, 1, 0, "AB", "B", "B", "AB"},   {0, 0, 1, "AB", "-", "-", "AB"}, {0, 1, 1, "B", "B", "-", "-"},
        {1, 0, 1, "B", "-", "-", "-"},     {1, 1, 1, "-", "-", "-", "-"},
    };
    for (const auto& r : table) {
        // Built from the row's bits as 4*C1+2*C2+C3, so rows listed in the data sheet's order
        // still reach the table at their own indices; for example, 1,0,0 is condition 4.
        const auto cond = static_cast<std::uint8_t>(r.c1 << 2 | r.c2 << 1 | r.c3);
        for (KeyType k : {KeyType::A, KeyType::B}) {
            // Labels every failure in this pass with the row's C1 C2 C3.
            SCOPED_TRACE("C1C2C3=" + std::to_string(r.c1) + std::to_string(r.c2) + std::to_string(r.c3));
            EXPECT_EQ(dataAllowed(cond, DataOp::Read, k), permits(r.read, k));
            EXPECT_EQ(dataAllowed(cond, DataOp::Write, k), permits(r.write, k));
            EXPECT_EQ(dataAllowed(cond, DataOp::Increment, k), permits(r.increment, k));
            EXPECT_EQ(dataAllowed(cond, DataOp::Decrement, k), permits(r.decrement, k));
        }
    }
}

TEST(MifareClassic, TrailerRightsFollowTheDataSheet)
{
    struct Row {
        int c1, c2, c3;
        const char *readA, *writeA, *readBits, *writeBits, *readB, *writeB;
    } const table[] = {
        {0, 0, 0, "-", "A", "A", "-", "A", "A"},  {0, 1, 0, "-", "-", "A", "-", "A", "-"},
        {1, 0, 0, "-", "B", "AB", "-", "-", "B"}, {1, 1, 0, "-", "-", "AB", "-", "-", "-"},
        {0, 0, 1, "-", "A", "A", "A", "A", "A"},  {0, 1, 1, "-", "B", "AB", "B", "-", "B"},
        {1, 0, 1, "-", "-", "AB", "B", "-", "-"}, {1, 1, 1, "-", "-", "AB", "-", "-", "-"},
    };
    for (const auto& r : table) {
        const auto cond = static_cast<std::uint8_t>(r.c1 << 2 | r.c2 << 1 | r.c3);
        for (KeyType k : {KeyType::A, KeyType::B}) {
            SCOPED_TRACE("C1C2C3=" + std::to_string(r.c1) + std::to_string(r.c2) + std::to_string(r.c3));
            EXPECT_EQ(trailerReadAllowed(cond, TrailerPart::KeyA, k), permits(r.readA, k));
            EXPECT_EQ(trailerWriteAllowed(cond, TrailerPart::KeyA, k), permits(r.writeA, k));
            EXPECT_EQ(trailerReadAllowed(cond, TrailerPart::AccessBits, k), permits(r.readBits, k));
            EXPECT_EQ(trailerWriteAllowed(cond, TrailerPart::AccessBits, k), permits(r.writeBits, k));
            EXPECT_EQ(trailerReadAllowed(cond, TrailerPart::KeyB, k), permits(r.readB, k));
            EXPECT_EQ(trailerWriteAllowed(cond, TrailerPart::KeyB, k), permits(r.writeB, k));
        }
        // readB holds only "-" or "A" in every row, so whether key A may read key B is also
        // whether key B is readable at all.
        EXPECT_EQ(keyBReadable(cond), permits(r.readB, KeyType::A));
    }
    // The range test in dataAllowed turns it down before any table read.
    EXPECT_FALSE(dataAllowed(8, DataOp::Read, KeyType::A)) << "no ninth condition";
}

TEST(MifareClassic, ValueBlocksAndTrailers)
{
    // Worked example: value 100 at address 4.
    const Block v = makeValueBlock(100, 4);
    // 100 is 0x64 and its complement is 0x9B, and the zero high bytes complement to FF. Address 4
    // and its complement FB fill bytes 12..15.
    EXPECT_EQ(v, (Block{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x04, 0xFB, 0x04, 0xFB}));
    // -1 and 0x80000000 set the top byte, so they exercise the unsigned cast and the widened b[3]
    // in parseValueBlock.
    for (std::int32_t value : {0, 1, -1, 100, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000)}) {
        const auto parsed = parseValueBlock(makeValueBlock(value, 0x2A));
        ASSERT_TRUE(parsed) << value;
        EXPECT_EQ(parsed->value, value);
        EXPECT_EQ(parsed->address, 0x2A);
    }
    Block broken = v;
    // Value byte 1's complement no longer matches b[1].
    broken[5] ^= 1;
    EXPECT_FALSE(parseValueBlock(broken));
    broken = v;
    // b[13] no longer matches b[15] or complements b[12].
    broken[13] ^= 1;
    EXPECT_FALSE(parseValueBlock(broken));

    const Block t = makeTrailer(kTransportKey, kTransportAccess, Key{1, 2, 3, 4, 5, 6}, 0x69);
    // Key A as six FF bytes, the transport access bytes FF 07 80, user byte 69, then key B.
    EXPECT_EQ(t, (Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace zelk::cards::classic
