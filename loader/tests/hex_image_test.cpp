/*
 * Tests for CHexImage, which reads Intel HEX record text into a memory image whose unwritten bytes
 * read 0xFF. They also cover its error messages, its stop flag, and sectorPlan. sectorPlan splits
 * the written span of an image into numbered sectors and marks those nothing wrote as blank.
 */
#include "zelk/loader/hex_image.h"

#include <atomic>

#include <gtest/gtest.h>

namespace zelk::loader {
namespace {

// lowest and highest are checked only after a successful parse. An image with no data byte reports
// kSize and 0.
struct ParseCase {
    const char* what;
    std::string records;
    bool ok;
    const char* message;  // "" when no message is shown
    std::uint32_t lowest, highest;
};

// Checksums worked out by hand: the bytes of a record add up to 0 modulo 256.
TEST(HexImage, ParsesRecordsAndReportsEveryError)
{
    const std::string eof = ":00000001FF\r\n";
    // The extended segment base 0x1000 is shifted left four bits, so offset 0x0010 lands at
    // 0x10010. The linear base 0x000F puts offset 0xFFFF at 0xFFFFF, the last usable address. Base
    // 0x0010 therefore fails with kBadAddress, and two bytes at 0xFFFFF fail with kMaxAddress.
    const ParseCase cases[] = {
        {"data then end", ":020010001234A8\r\n" + eof, true, "", 0x10, 0x11},
        {"end without CR LF at the very end", ":0100000011EE\r\n:00000001FF", true, "", 0, 0},
        {"extended segment base", ":020000021000EC\r\n:01001000559A\r\n" + eof, true, "", 0x10010, 0x10010},
        {"one byte at 0xFFFFF after an extended linear base", ":02000004000FEB\r\n:01FFFF00AA57\r\n" + eof, true, "",
         0xFFFFF, 0xFFFFF},
        {"start address records are accepted", ":040000030000800079\r\n:0400000500001000E7\r\n" + eof, true, "",
         CHexImage::kSize, 0},
        {"an empty data record moves lowest only", ":00000500FB\r\n" + eof, true, "", 5, 0},
        {"records after the end are not read", eof + ":0100000011EF\r\n", true, "", CHexImage::kSize, 0},
        {"lower-case digits", ":020010001234a8\r\n" + eof, true, "", 0x10, 0x11},
        {"no end record", ":0100000011EE\r\n", false, hexmsg::kPastEnd, 0, 0},
        {"no records at all", "", false, hexmsg::kPastEnd, CHexImage::kSize, 0},
        {"no colon", ":0100000011EE\r\nX0100000011EE\r\n" + eof, false, hexmsg::kNoColon, 0, 0},
        {"LF where CR belongs", ":0100000011EE\n\r" + eof, false, hexmsg::kNoCr, 0, 0},
        {"wrong checksum", ":0100000011EF\r\n" + eof, false, hexmsg::kChecksum, CHexImage::kSize, 0},
        {"not a hex digit", ":01000000G1EE\r\n" + eof, false, hexmsg::kChecksum, CHexImage::kSize, 0},
        {"address past 0xFFFFF", ":020000040010EA\r\n:0100000011EE\r\n" + eof, false, hexmsg::kBadAddress,
         CHexImage::kSize, 0},
        {"two bytes at 0xFFFFF", ":02000004000FEB\r\n:02FFFF00AABB9B\r\n" + eof, false, hexmsg::kMaxAddress,
         CHexImage::kSize, 0},
        {"unknown type fails silently", ":00000006FA\r\n" + eof, false, "", CHexImage::kSize, 0},
    };
    for (const auto& c : cases) {
        CHexImage image;
        std::string message;
        // With a null stop flag, nothing can end the parse early.
        EXPECT_EQ(image.parse(c.records, nullptr, message), c.ok) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        if (c.ok) {
            EXPECT_EQ(image.lowest(), c.lowest) << c.what;
            EXPECT_EQ(image.highest(), c.highest) << c.what;
        }
    }
}

TEST(HexImage, PlacesBytesAtBasePlusOffset)
{
    CHexImage image;
    std::string message;
    ASSERT_TRUE(image.parse(":020000021000EC\r\n:020010001234A8\r\n:00000001FF\r\n", nullptr, message)) << message;
    // Bytes that no record wrote read 0xFF, both past the data and at the offset taken without the
    // base.
    EXPECT_EQ(image.base(), 0x10000u);
    EXPECT_EQ(image.data()[0x10010], 0x12);
    EXPECT_EQ(image.data()[0x10011], 0x34);
    EXPECT_EQ(image.data()[0x10012], 0xFF);
    EXPECT_EQ(image.data()[0x00010], 0xFF);
}

TEST(HexImage, StopEndsTheParse)
{
    // The flag is already set, so even a valid end record fails, and with no message.
    std::atomic<bool> stop{true};
    CHexImage image;
    std::string message;
    EXPECT_FALSE(image.parse(":00000001FF\r\n", &stop, message));
    EXPECT_EQ(message, "");
}

// Keeps only the sector numbers of a plan, for comparison.
std::vector<std::uint32_t> numbers(const std::vector<Sector>& plan)
{
    std::vector<std::uint32_t> out;
    for (const auto& s : plan)
        out.push_back(s.number);
    return out;
}

TEST(HexImage, SectorPlan)
{
    CHexImage image;
    std::string message;
    // Data at 0x0000 and 0x0100: S = 256 gives sectors 0 and 1.
    ASSERT_TRUE(image.parse(":0100000011EE\r\n:0101000022DC\r\n:00000001FF\r\n", nullptr, message));
    EXPECT_EQ(numbers(sectorPlan(image, 256)), (std::vector<std::uint32_t>{0, 1}));
    // With S = 1024, both bytes fall in sector 0.
    EXPECT_EQ(numbers(sectorPlan(image, 1024)), (std::vector<std::uint32_t>{0}));
    // Sectors 1 and 2 lie between the two bytes and nothing wrote them: blank.
    ASSERT_TRUE(image.parse(":0100000011EE\r\n:01030000AA52\r\n:00000001FF\r\n", nullptr, message));
    const auto plan = sectorPlan(image, 256);
    ASSERT_EQ(numbers(plan), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_FALSE(plan[0].blank);
    EXPECT_TRUE(plan[1].blank);
    EXPECT_TRUE(plan[2].blank);
    EXPECT_FALSE(plan[3].blank);
    // A single byte yields one sector; no data record yields none.
    ASSERT_TRUE(image.parse(":01123400AA0F\r\n:00000001FF\r\n", nullptr, message));
    // 0x1234 / 1024 is 4.
    EXPECT_EQ(numbers(sectorPlan(image, 1024)), (std::vector<std::uint32_t>{0x1234 / 1024}));
    ASSERT_TRUE(image.parse(":00000001FF\r\n", nullptr, message));
    EXPECT_TRUE(sectorPlan(image, 1024).empty());
    // An end record alone writes no byte.
    EXPECT_FALSE(image.hasData());
    // Empty data records set lowest, even to 0, but write nothing: still no sector.
    ASSERT_TRUE(image.parse(":0000000000\r\n:00001000F0\r\n:00000001FF\r\n", nullptr, message));
    EXPECT_TRUE(sectorPlan(image, 1024).empty());
    EXPECT_FALSE(image.hasData());
}

}  // namespace
}  // namespace zelk::loader
