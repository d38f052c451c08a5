/*
 * These tests cover the text card image: saving and loading it back, parsing it, and the rules for
 * which files are accepted. A saved image of each card type must load back with the same type,
 * UID, blocks and formatted text. Blocks left out of an image keep their factory content. A bad
 * image is refused with a readable reason. Loading takes only regular files up to
 * kMaxCardImageBytes. Saving refuses a target that is not a regular file, never opens a FIFO, and
 * keeps the old image when the write fails.
 */
#include "zelk/readersim/card_image.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "card_fixture.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::sim {
namespace {

TEST(CardImage, SavedImageLoadsBackIdenticalForEveryType)
{
    testsupport::TempDir dir;
    struct Case {
        CardType type;
        Bytes uid;
    };
    // Ultralight takes only 7-byte UIDs; the Classic types take 4 or 7 bytes.
    const Case cases[] = {
        {CardType::Classic1K, {0x04, 0xA1, 0xB2, 0xC3}},
        {CardType::Classic4K, {0x04, 1, 2, 3, 4, 5, 6}},
        {CardType::Ultralight, {0x04, 1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(cardTypeName(c.type));
        auto card = makeCard(c.type, c.uid);
        ASSERT_TRUE(card);
        // Every block different, including bytes that need care in text (00, FF).
        // Past the UID blocks, which must keep agreeing with the uid line.
        for (std::size_t b = c.type == CardType::Ultralight ? 2 : 1; b < card->blockCount(); ++b) {
            Bytes content(card->blockSize());
            // The pattern wraps in uint8_t, so it produces bytes such as 0xFF: block 1, byte 8
            // gives 7 + 248 = 255.
            for (std::size_t i = 0; i < content.size(); ++i)
                content[i] = static_cast<std::uint8_t>(b * 7 + i * 31);
            card->setBlock(b, content);
        }
        std::string error;
        ASSERT_TRUE(saveCardImage(*card, dir.file("card.txt"), &error)) << error;
        auto back = loadCardImage(dir.file("card.txt"), &error);
        ASSERT_TRUE(back) << error;
        EXPECT_EQ(back->type(), c.type);
        EXPECT_EQ(back->uid(), c.uid);
        ASSERT_EQ(back->blockCount(), card->blockCount());
        for (std::size_t b = 0; b < card->blockCount(); ++b)
            ASSERT_EQ(Bytes(back->block(b).begin(), back->block(b).end()),
                      Bytes(card->block(b).begin(), card->block(b).end()))
                << "block " << b;
        // Comparing the formatted text as well checks that formatting depends only on the card's
        // content.
        EXPECT_EQ(formatCardImage(*back), formatCardImage(*card));
    }
}

TEST(CardImage, ShortImageKeepsFactoryContentForBlocksLeftOut)
{
    std::string error;
    // Lines may be comments, block numbers may carry leading zeros, bytes may be spaced or packed,
    // and a trailing # comment is ignored.
    auto card = parseCardImage(
        "# two blocks only\n"
        "type classic1k\n"
        "uid 04A1B2C3\n"
        "4: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10   # data\n"
        "007: A0A1A2A3A4A5 FF0780 69 B0B1B2B3B4B5\n",
        &error);
    ASSERT_TRUE(card) << error;
    EXPECT_EQ(card->block(4)[15], 0x10);
    EXPECT_EQ(card->block(7)[0], 0xA0);
    // Block 11 is sector 2's trailer; byte 6 is the first byte of the transport access bytes
    // FF0780.
    EXPECT_EQ(card->block(11)[6], 0xFF) << "untouched trailers stay transport";
    // Byte 4 of block 0 is the BCC: 04 ^ A1 ^ B2 ^ C3 = D4.
    EXPECT_EQ(card->block(0)[4], 0xD4) << "block 0 built from the UID";
}

TEST(CardImage, BadImagesAreRejectedWithTheReason)
{
    struct Case {
        const char* text;
        const char* reason;  // part of the message
    };
    // Each reason only has to appear somewhere in the error text.
    const Case cases[] = {
        {"uid 04A1B2C3\n", "type line must come before"},
        {"type classic2k\nuid 04A1B2C3\n", "unknown card type"},
        {"type classic1k\n", "no uid line"},
        {"type classic1k\nuid 04A1B2\n", "4 or 7 bytes"},
        {"type ultralight\nuid 04A1B2C3\n", "7 bytes"},
        {"type classic1k\nuid 04A1B2C3\n64: 00000000000000000000000000000000\n", "beyond the card"},
        {"type classic1k\nuid 04A1B2C3\n4: 00 00\n", "16 hexadecimal bytes"},
        {"type classic1k\nuid 04A1B2C3\n4: 0000000000000000000000000000000G\n", "16 hexadecimal bytes"},
        {"type classic1k\nuid 04A1B2C3\n4: 00000000000000000000000000000000\n4: 00000000000000000000000000000000\n",
         "given twice"},
        {"type classic1k\nuid 04A1B2C3\n0: 01020304000000000000000000000000\n", "block 0 does not start with the UID"},
        {"type ultralight\nuid 04112233445566\n1: 00000000\n", "pages 0 and 1"},
        {"type classic1k\nuid 04A1B2C3\nblock 4 00\n", "expected"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseCardImage(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " gave: " << error;
    }
}

// The simulator loads files on its only thread, so a file that never ends or never opens
// would stop it.
TEST(CardImage, LoadsOnlyRegularFilesUpToTheSizeLimit)
{
    testsupport::TempDir dir;
    // The # turns the padding into one comment line. Resizing to the limit minus one and adding
    // the newline makes the file exactly kMaxCardImageBytes long; over.txt is one byte longer.
    std::string atLimit = "type classic1k\nuid 04A1B2C3\n#";
    atLimit.resize(kMaxCardImageBytes - 1, 'x');
    atLimit += '\n';
    dir.write("limit.txt", atLimit);
    dir.write("over.txt", atLimit + "\n");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.mkdir("folder");

    std::string error;
    EXPECT_TRUE(loadCardImage(dir.file("limit.txt"), &error)) << error;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir.file("over.txt"), "larger than a card image may be (1048576 bytes)"},
        {dir.file("fifo"), "not a regular file"},  // no writer: a blocking open would wait for ever
        {"/dev/zero", "not a regular file"},       // endless
        {dir.file("folder"), "not a regular file"},
        {dir.file("missing.txt"), "No such file"},
    };
    for (const auto& c : cases) {
        error.clear();
        EXPECT_FALSE(loadCardImage(c.path, &error)) << c.path;
        // Every load error starts with the path followed by ": ".
        EXPECT_EQ(error.find(c.path + ": "), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.path << " gave: " << error;
    }
}

TEST(CardImage, SavingNeverOpensAFifoAndRefusesATargetThatIsNotAFile)
{
    testsupport::TempDir dir;
    auto card = makeCard(CardType::Classic1K, Bytes{0x04, 0xA1, 0xB2, 0xC3});
    ASSERT_TRUE(card);
    // A FIFO under the obvious temporary name beside the target is left alone.
    ASSERT_EQ(::mkfifo(dir.file("card.txt.tmp").c_str(), 0600), 0);
    std::string error;
    // The save still succeeds, and the target ends up holding exactly the formatted text.
    ASSERT_TRUE(saveCardImage(*card, dir.file("card.txt"), &error)) << error;
    EXPECT_EQ(dir.read("card.txt"), formatCardImage(*card));

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    dir.mkdir("folder");
    for (const char* name : {"fifo", "folder"}) {
        EXPECT_FALSE(saveCardImage(*card, dir.file(name), &error)) << name;
        EXPECT_EQ(error, dir.file(name) + ": not a regular file");
    }
    struct stat st {};
    // lstat is used so that the node itself is inspected and nothing is followed.
    ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is not replaced";
}

TEST(CardImage, AFailedSaveSaysSoAndLeavesTheOldImage)
{
    testsupport::TempDir dir;
    auto card = makeCard(CardType::Classic1K, Bytes{0x04, 0xA1, 0xB2, 0xC3});
    ASSERT_TRUE(card);
    dir.write("card.txt", "the old image\n");
    std::string error;
    {
        // The disk is full only inside this scope; the error string is checked after it ends.
        testsupport::ScopedFullDisk full;
        EXPECT_FALSE(saveCardImage(*card, dir.file("card.txt"), &error));
    }
    EXPECT_EQ(error.rfind(dir.file("card.txt") + ": cannot write: ", 0), 0u) << error;
    EXPECT_EQ(dir.read("card.txt"), "the old image\n");
    // Only card.txt remains in the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";
}

}  // namespace
}  // namespace zelk::sim
