/*
 * Tests for the firmware file reader. They cover how text splits into blocks of tag lines and
 * record text, which paths read() accepts, tag lookup, the limits on tags, blocks and record text,
 * the block listing, and how setting tags fill LoaderSettings. Each parse() replaces what the
 * previous call left, so one FirmwareFile is reused for several inputs. Stored record text has
 * every line end turned into CR LF.
 */
#include "zelk/loader/firmware_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"

namespace zelk::loader {
namespace {

const char kEof[] = ":00000001FF\r\n";

// records holds the record text expected in each block; tagCounts holds the expected count of tag
// names, and of tag values, per block.
struct BlockCase {
    const char* what;
    std::string text;
    std::vector<std::string> records;  // record text of each block
    std::vector<int> tagCounts;
};

// Block and tag rules of the firmware file format.
TEST(FirmwareFile, SplitsIntoBlocks)
{
    const std::string rec1 = ":0100000011EE\r\n";
    const std::string rec2 = ":0100010022DC\r\n";
    // A tag line after record text starts a new block, so tags trailing the last records form a
    // block with empty record text. Records that follow records stay in the same block.
    const BlockCase cases[] = {
        {"tags only make one block", ";NAME=A\r\n;VER=1\r\n", {""}, {2}},
        {"no tags", rec1 + kEof, {rec1 + kEof}, {0}},
        {"tags, records, tags, records", ";NAME=A\r\n" + rec1 + ";NAME=B\r\n" + rec2, {rec1, rec2}, {1, 1}},
        {"tags after the last records begin a third block",
         ";NAME=A\r\n" + rec1 + ";NAME=B\r\n" + rec2 + ";NAME=C\r\n",
         {rec1, rec2, ""},
         {1, 1, 1}},
        {"blank lines, stray LFs and leading blanks are ignored", "\r\n  ;NAME=A\r\n\n   " + rec1, {rec1}, {1}},
        {"a bare LF reads as CR LF", ";NAME=A\n:0100000011EE\n:00000001FF\n", {rec1 + kEof}, {1}},
        {"a bare CR reads as CR LF",
         ";NAME=A\r;VER=1\r:0100000011EE\r:0100010022DC\r:00000001FF\r",
         {rec1 + rec2 + kEof},
         {2}},
        {"line ends mixed",
         ";NAME=A\r;VER=1\n;HWD=2\r\n:0100000011EE\r:0100010022DC\n:00000001FF\r\n",
         {rec1 + rec2 + kEof},
         {3}},
        {"a final record without line end", ":00000001FF", {":00000001FF"}, {0}},
    };
    for (const auto& c : cases) {
        FirmwareFile f;
        ASSERT_EQ(f.parse(c.text), FirmwareFile::Result::Ok) << c.what;
        ASSERT_EQ(f.blockCount(), static_cast<int>(c.records.size())) << c.what;
        for (int k = 0; k < f.blockCount(); ++k) {
            EXPECT_EQ(f.blocks()[k].records, c.records[k]) << c.what << " block " << k;
            EXPECT_EQ(f.blocks()[k].nameCount, c.tagCounts[k]) << c.what << " block " << k;
            // Names and values are kept in two counts, which must agree for every block here.
            EXPECT_EQ(f.blocks()[k].valueCount, c.tagCounts[k]) << c.what << " block " << k;
        }
    }
}

TEST(FirmwareFile, ReadsOnlyARegularFileOfAFirmwaresSize)
{
    zelk::testsupport::TempDir dir;
    dir.write("fw.hex", ";NAME=A\r\n:00000001FF\r\n");
    dir.mkdir("folder");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
#endif
    // Sparse files: their size is all that matters here.
    for (const auto& [name, size] :
         {std::pair{"largest", kMaxFirmwareFileBytes}, {"larger", kMaxFirmwareFileBytes + 1}}) {
        // An empty file lets truncate grow it to the size without writing data.
        dir.write(name, "");
        ASSERT_EQ(::truncate(dir.file(name).c_str(), static_cast<off_t>(size)), 0);
    }
    struct Case {
        const char* what;
        std::string path;
        FirmwareFile::Result result;
    };
    // Anything that is not a regular file, or is larger than kMaxFirmwareFileBytes, gives
    // CannotOpen. A FIFO or /dev/zero is thus refused before a read could block or never end.
    const Case cases[] = {
        {"a firmware file", dir.file("fw.hex"), FirmwareFile::Result::Ok},
        {"a file of the largest size", dir.file("largest"), FirmwareFile::Result::Ok},
        {"a file one byte larger", dir.file("larger"), FirmwareFile::Result::CannotOpen},
        {"a folder", dir.file("folder"), FirmwareFile::Result::CannotOpen},
#ifndef _WIN32
        {"a FIFO without a writer (must not block)", dir.file("fifo"), FirmwareFile::Result::CannotOpen},
        {"a device that never ends", "/dev/zero", FirmwareFile::Result::CannotOpen},
#endif
        {"no such file", dir.file("missing"), FirmwareFile::Result::CannotOpen},
    };
    for (const auto& c : cases) {
        FirmwareFile f;
        std::string why;
        EXPECT_EQ(f.read(c.path, &why), c.result) << c.what;
        // The reason is filled on each failure and left empty on success.
        EXPECT_EQ(why.empty(), c.result == FirmwareFile::Result::Ok) << c.what << ": " << why;
    }
    FirmwareFile f;
    // The reason pointer may be left out.
    ASSERT_EQ(f.read(dir.file("fw.hex")), FirmwareFile::Result::Ok);
    EXPECT_EQ(f.blocks()[0].tag("NAME"), "A");
}

TEST(FirmwareFile, TagValuesAndLookup)
{
    FirmwareFile f;
    ASSERT_EQ(f.parse(";NAME=RD-01\r\n;EMPTY=\r\n;name=lower\r\n;NAME=second\r\n:00000001FF\r\n"),
              FirmwareFile::Result::Ok);
    const FirmwareBlock& b = f.blocks()[0];
    std::string value;
    // findTag returns the tag's index within the block and copies its value. Indexes 1 and 2 show
    // that ;EMPTY= and ;name= are stored as tags of their own.
    EXPECT_EQ(b.findTag("NAME", &value), 0);
    EXPECT_EQ(value, "RD-01");  // the first of two equal names wins
    EXPECT_EQ(b.findTag("EMPTY", &value), 1);
    EXPECT_EQ(value, "");
    EXPECT_EQ(b.findTag("name", &value), 2);  // case matters
    EXPECT_EQ(value, "lower");
    // A missing tag gives -1 and clears the value left by the previous lookup.
    EXPECT_EQ(b.findTag("HWD", &value), -1);
    EXPECT_EQ(value, "");
}

TEST(FirmwareFile, Limits)
{
    std::string tags;
    for (int i = 0; i < 105; ++i)
        tags += ";T" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
    FirmwareFile f;
    ASSERT_EQ(f.parse(tags + kEof), FirmwareFile::Result::Ok);
    // Of the 105 tags T0 to T104, only the first 100 are kept.
    EXPECT_EQ(f.blocks()[0].nameCount, 100);
    EXPECT_EQ(f.blocks()[0].tag("T99"), "99");
    EXPECT_FALSE(f.blocks()[0].tag("T100"));
    EXPECT_EQ(f.blocks()[0].records, kEof);  // records after the ignored tags still count

    std::string blocks;
    for (int i = 0; i < 100; ++i)
        blocks += ";NAME=x\r\n" + std::string(kEof);
    // A tag line after the last records would open block 101, which is refused.
    ASSERT_EQ(f.parse(blocks), FirmwareFile::Result::Ok);
    EXPECT_EQ(f.blockCount(), 100);
    EXPECT_EQ(f.parse(blocks + ";NAME=y\r\n"), FirmwareFile::Result::TooManyBlocks);

    // Record text beyond 10,000,000 characters is dropped.
    const std::string line = ":10000000000102030405060708090A0B0C0D0E0F78\r\n";
    std::string big;
    // Each line is 45 characters with its CR LF. The loop stops once the text passes
    // kMaxRecordChars, so the stored text is cut shorter than what was given.
    while (big.size() <= kMaxRecordChars)
        big += line;
    ASSERT_EQ(f.parse(big), FirmwareFile::Result::Ok);
    EXPECT_EQ(f.blocks()[0].records.size(), kMaxRecordChars);
}

TEST(FirmwareFile, Listing)
{
    FirmwareFile f;
    ASSERT_EQ(f.parse(";SEG=1\r\n;VER=2.3\r\n;NAME=RD\r\n;HWD=1.0\r\n:00000001FF\r\n"
                      ";NAME=Other\r\n:00000001FF\r\n"
                      ":00000001FF\r\n"),
              FirmwareFile::Result::Ok);
    // Tags are listed in a fixed order whatever their order in the file, and absent ones are left
    // out. The third end record follows records with no tag between, so it stays in block 2.
    EXPECT_EQ(f.listing(),
              "ПРОШИВКА №1\r\n  - Имя: RD\r\n  - Аппаратная версия: 1.0\r\n  - Версия прошивки: 2.3\r\n"
              "  - Сегмент памяти: 1\r\nПРОШИВКА №2\r\n  - Имя: Other\r\n");
    ASSERT_EQ(f.parse(":00000001FF\r\n"), FirmwareFile::Result::Ok);
    EXPECT_EQ(f.listing(), "ПРОШИВКА №1\r\n");
}

TEST(FirmwareFile, SettingTags)
{
    FirmwareFile f;
    ASSERT_EQ(f.parse(";NAME=A\r\n;LOAD_BAUD_RATE=100000\r\n:00000001FF\r\n"
                      ";DEFAULT_BAUD_RATE=20000\r\n;LOAD_BAUD_RATE=1200\r\n;COMM_NUM= 12x\r\n"
                      ";IP_ADDRESS=192.168.0.7\r\n;IP_PORT=6000\r\n;AUTO_WORK=2\r\n;SOCKET=1\r\n"
                      ";CONNECT_TYPE=2\r\n:00000001FF\r\n"),
              FirmwareFile::Result::Ok);
    LoaderSettings s;
    bool autoMode = false;
    f.applySettingTags(s, autoMode);
    EXPECT_EQ(s.loadBaud, 57600u);     // the first block that holds the tag wins, snapped
    EXPECT_EQ(s.defaultBaud, 19200u);  // only the second block holds it
    // COM_NUM " 12x" reads its leading integer, skipping the blank and stopping at the x.
    EXPECT_EQ(s.comPort, 12);
    EXPECT_EQ(s.strIp, "7.0.168.192");
    EXPECT_EQ(s.ipPort, 6000);
    // AUTO_WORK=2 turns auto mode on, SOCKET=1 picks TCP, and CONNECT_TYPE=2 picks the network
    // link.
    EXPECT_TRUE(autoMode);
    EXPECT_EQ(s.protocol, Protocol::Tcp);
    EXPECT_EQ(s.connectType, ConnectType::Network);

    // The same settings object is reused, and these tags overwrite the values set above.
    ASSERT_EQ(f.parse(";CONNECT_TYPE=1\r\n;AUTO_WORK=off\r\n;SOCKET=0\r\n"), FirmwareFile::Result::Ok);
    f.applySettingTags(s, autoMode);
    EXPECT_EQ(s.connectType, ConnectType::Direct);  // anything but 2 is the direct link
    EXPECT_FALSE(autoMode);                         // no digits read as 0
    EXPECT_EQ(s.protocol, Protocol::Udp);
}

}  // namespace
}  // namespace zelk::loader
