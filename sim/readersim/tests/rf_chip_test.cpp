// The RF chip behind commands 71..77: signatures, authorised EEPROM writes, registers loaded at
// reset, the write faults and the image file, whose failed saves are failed writes.
#include "zelk/readersim/rf_chip.h"

#include <gtest/gtest.h>

#include "zelk/readersim/reader.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::sim {
namespace {

// True only for a status answer whose single byte equals s, so a data answer that happens to hold
// the same byte never counts.
bool isStatus(const ReaderAnswer& a, std::uint8_t s)
{
    return a.isStatus && a.body == Bytes{s};
}

// Builds a write request for 0x76: the page number, then 16 bytes of fill; page(1, 0xAA) therefore
// reads back through 0x75 as sixteen 0xAA.
Bytes page(std::uint8_t n, std::uint8_t fill)
{
    Bytes d(17, fill);
    d[0] = n;
    return d;
}

TEST(RfChip, EachTypeCarriesItsSignatureInPage0)
{
    struct Case {
        RfChipType type;
        Bytes signature;
    };
    // The first four bytes that 0x75 returns for page 0, one row per chip type.
    const Case cases[] = {{RfChipType::Mfrc530, {0x30, 0x88, 0xFE, 0x03}},
                          {RfChipType::Clrc632, {0x30, 0xFF, 0xFF, 0x0F}},
                          {RfChipType::Mfrc500, {0x30, 0x88, 0xF8, 0x00}},
                          {RfChipType::Slrc400, {0x30, 0x33, 0xF1, 0x00}},
                          {RfChipType::Mfrc531, {0x30, 0xCC, 0xFF, 0x0F}}};
    for (const auto& c : cases) {
        RfChip chip(c.type);
        const ReaderAnswer a = chip.handle(0x75, Bytes{0});
        ASSERT_FALSE(a.isStatus);
        ASSERT_EQ(a.body.size(), 16u);
        EXPECT_EQ(Bytes(a.body.begin(), a.body.begin() + 4), c.signature) << rfChipTypeName(c.type);
        EXPECT_EQ(chip.type(), c.type);
        // Each type's name parses back to the same type; an unknown name such as "rc522" parses to
        // an empty result.
        EXPECT_EQ(parseRfChipType(rfChipTypeName(c.type)), c.type);
    }
    EXPECT_FALSE(parseRfChipType("rc522"));
}

// The chip belongs to the reader: 0x76 answers status 0x0C until a reader parameter write of 0x80
// carries the same eight bytes given to setPass.
TEST(RfChip, EepromWritesNeedTheAuthorisationOfTheReader)
{
    Reader r;
    RfChip& chip = r.rfChip();
    chip.setPass({1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(isStatus(r.handle(0x76, page(1, 0xAA)), 0x0C)) << "not authorised yet";

    // Differs from the pass only in its last byte, so the whole value is compared.
    Bytes wrong = {0x80, 1, 2, 3, 4, 5, 6, 7, 9};
    r.handle(0x01, wrong);
    EXPECT_TRUE(isStatus(r.handle(0x76, page(1, 0xAA)), 0x0C)) << "a wrong value opens nothing";

    r.handle(0x01, Bytes{0x80, 1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(isStatus(r.handle(0x76, page(1, 0xAA)), kAck));
    EXPECT_EQ(r.handle(0x75, Bytes{1}).body, Bytes(16, 0xAA));
    EXPECT_TRUE(isStatus(r.handle(0x76, page(0, 0xAA)), kNack3)) << "page 0 is read-only";
    // Pages 0 to 7 exist; page 8 is refused for both write and read.
    EXPECT_TRUE(isStatus(r.handle(0x76, page(8, 0xAA)), kNack3));
    EXPECT_TRUE(isStatus(r.handle(0x75, Bytes{8}), kNack3));

    // Faults: a refused write, then one acknowledged that leaves the page alone.
    chip.refuseWrites(1);
    // Each fault covers one write. Here the refused write comes first (Nack5), then an
    // acknowledged write that leaves page 2 as it was; the third write stores the data.
    chip.keepWrites(1);
    EXPECT_TRUE(isStatus(r.handle(0x76, page(2, 0x55)), kNack5));
    EXPECT_TRUE(isStatus(r.handle(0x76, page(2, 0x55)), kAck));
    EXPECT_NE(r.handle(0x75, Bytes{2}).body, Bytes(16, 0x55));
    EXPECT_TRUE(isStatus(r.handle(0x76, page(2, 0x55)), kAck));
    EXPECT_EQ(r.handle(0x75, Bytes{2}).body, Bytes(16, 0x55));
}

TEST(RfChip, RegistersOutputsAndReset)
{
    RfChip chip(RfChipType::Mfrc500);
    // Register 0x12 comes from byte 2 of the first register set.
    EXPECT_EQ(chip.handle(0x72, Bytes{0x12}).body, Bytes{chip.eeprom()[16 + 2]});
    // A register write changes only the live value; reset with 0x77 reloads it from EEPROM, as the
    // later check shows.
    EXPECT_TRUE(isStatus(chip.handle(0x73, Bytes{0x12, 0x05}), kAck));
    EXPECT_EQ(chip.handle(0x72, Bytes{0x12}).body, Bytes{0x05});
    // Register 64 is out of range, for reads and for writes.
    EXPECT_TRUE(isStatus(chip.handle(0x72, Bytes{64}), kNack3));
    EXPECT_TRUE(isStatus(chip.handle(0x73, Bytes{64, 0}), kNack3));

    // The pair is kept as given; 0x08 in the first byte or 0x10 in the second is refused.
    EXPECT_TRUE(isStatus(chip.handle(0x71, Bytes{0xF4, 0x0F}), kAck));
    EXPECT_EQ(chip.outputs(), std::make_pair(std::uint8_t{0xF4}, std::uint8_t{0x0F}));
    EXPECT_TRUE(isStatus(chip.handle(0x71, Bytes{0x08, 0x00}), kNack3)) << "no such MFOUT signal";
    EXPECT_TRUE(isStatus(chip.handle(0x71, Bytes{0x00, 0x10}), kNack3));

    EXPECT_TRUE(isStatus(chip.handle(0x77, {}), kAck));
    EXPECT_EQ(chip.handle(0x72, Bytes{0x12}).body, Bytes{chip.eeprom()[16 + 2]});
    // Reset takes no data; any byte makes the request Nack3.
    EXPECT_TRUE(isStatus(chip.handle(0x77, Bytes{0}), kNack3));
}

TEST(RfChip, ImageFileKeepsTheEeprom)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("chip.txt");
    {
        RfChip chip(RfChipType::Slrc400);
        // No file exists yet, and attaching still succeeds.
        ASSERT_TRUE(chip.attachImage(path, nullptr));
        chip.authorise(Bytes(8, 0));
        ASSERT_TRUE(isStatus(chip.handle(0x76, page(7, 0x42)), kAck));
    }
    // Starts as another type: attaching the saved image restores the type it holds as well as the
    // EEPROM.
    RfChip again(RfChipType::Clrc632);
    std::string why;
    ASSERT_TRUE(again.attachImage(path, &why)) << why;
    EXPECT_EQ(again.type(), RfChipType::Slrc400);
    // Page 7 begins at byte 7 * 16 = 112.
    EXPECT_EQ(again.eeprom()[7 * 16], 0x42);

    // An image that cannot be saved: the write is refused as a failed one and nothing changes.
    const std::string kept = dir.read("chip.txt");
    again.authorise(Bytes(8, 0));
    {
        // While the disk is full, every change that must be saved fails: 0x76 answers Nack5, and
        // setEeprom and setType return false with an error that begins with the image path.
        testsupport::ScopedFullDisk full;
        EXPECT_TRUE(isStatus(again.handle(0x76, page(7, 0x43)), kNack5));
        EXPECT_FALSE(again.setEeprom(Bytes(128, 0x44), &why));
        EXPECT_EQ(why.rfind(path + ": cannot write: ", 0), 0u) << why;
        EXPECT_FALSE(again.setType(RfChipType::Mfrc500, &why));
    }
    EXPECT_EQ(again.eeprom()[7 * 16], 0x42);
    EXPECT_EQ(again.type(), RfChipType::Slrc400);
    EXPECT_EQ(dir.read("chip.txt"), kept);
    EXPECT_TRUE(isStatus(again.handle(0x76, page(7, 0x43)), kAck)) << "with room again";

    RfChip::Eeprom e{};
    // A short rfic line and a comment-only text are both rejected; the output of formatImage
    // parses back to an equal EEPROM.
    EXPECT_FALSE(RfChip::parseImage("rfic: 00 11\n", e, &why));
    EXPECT_FALSE(RfChip::parseImage("# nothing\n", e, &why));
    EXPECT_TRUE(RfChip::parseImage(RfChip::formatImage(again.eeprom()), e, &why));
    EXPECT_EQ(e, again.eeprom());
}

}  // namespace
}  // namespace zelk::sim
