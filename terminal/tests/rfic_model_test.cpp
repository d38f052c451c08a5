// The RF chip tools: the EEPROM text, register sets, chip identification, presets, and the
// EEPROM operations against the simulated reader in process.
#include "zelk/terminal/rfic_model.h"

#include <gtest/gtest.h>

#include "fake_link.h"
#include "sim_link.h"

namespace zelk::terminal {
namespace {

// Byte i holds i, so any byte that is misplaced in the formatted or parsed text shows up by its
// value.
EepromImage counting()
{
    EepromImage e;
    for (std::size_t i = 0; i < e.size(); ++i)
        e[i] = static_cast<std::uint8_t>(i);
    return e;
}

TEST(RficText, EepromTextIsEightLinesOfSixteenBytes)
{
    const EepromImage e = counting();
    const std::string text = formatEeprom(e);
    // Each byte is written as two upper-case hex digits plus a space: 16 × 3 = 48 characters, with
    // a trailing space before the line break.
    EXPECT_EQ(text.substr(0, 48), "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ");
    // Seven line breaks mean eight lines and no break after the last one.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
    EXPECT_EQ(parseEepromText(text), e);
    EXPECT_EQ(parseEepromText(text + "\n\n"), e) << "blank lines at the end are no page";
    EXPECT_EQ(parseEepromText("\r\n" + text), e);

    // A line of sixteen bytes followed by "# page" still parses, because the '#' ends that line's
    // input.
    const std::string line = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";
    std::string eight;
    for (int i = 0; i < 8; ++i)
        eight += line + " # page\n";
    EXPECT_TRUE(parseEepromText(eight)) << "comments end a line's input";

    struct Bad {
        const char* why;
        std::string text;
    };
    std::string shortLast = text.substr(0, text.rfind(' '));  // last line: 15 bytes and a digit
    shortLast = shortLast.substr(0, shortLast.rfind(' '));
    // The parser needs exactly eight non-blank lines, each of exactly sixteen two-digit hex bytes.
    // Each case below breaks one of these rules and must give no image.
    const Bad bad[] = {
        {"seven lines", text.substr(0, text.rfind('\n'))},
        {"nine lines", text + "\n" + line},
        {"last line 15 bytes", shortLast},
        {"17 bytes on a line", line + " 00\n" + text.substr(text.find('\n') + 1)},
        {"a lone digit", text + " 1"},
        {"not hexadecimal", "ZZ" + text.substr(2)},
        {"empty", ""},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(parseEepromText(b.text)) << b.why;
}

TEST(RficText, RegisterSetFieldsRoundTrip)
{
    RegisterSet set;
    for (std::size_t i = 0; i < set.size(); ++i)
        set[i] = static_cast<std::uint8_t>(0xA0 + i);
    // The fields skip the bytes at indices 0, 8, 16 and 24. Field k is byte k + k/7 + 1, so field
    // 27 is byte 31, which holds 0xBF, and each text keeps a trailing space.
    const RegisterFieldTexts f = registerFieldTexts(set);
    EXPECT_EQ(f[0], "A1 ");
    EXPECT_EQ(f[7], "A9 ") << "byte 8 is a page select and has no field";
    EXPECT_EQ(f[27], "BF ");
    const auto back = parseRegisterFields(f);
    ASSERT_TRUE(back);
    // The skipped bytes have no field, so they come back as zero; every other byte comes back as
    // it was.
    for (std::size_t i = 0; i < set.size(); ++i)
        EXPECT_EQ((*back)[i], i % 8 == 0 ? 0 : set[i]) << i;

    RegisterFieldTexts bad = f;
    // A non-hex digit or an empty field makes the whole parse fail.
    bad[5] = "G1";
    EXPECT_FALSE(parseRegisterFields(bad));
    bad[5] = "";
    EXPECT_FALSE(parseRegisterFields(bad));

    EXPECT_EQ(parseRegisterSet(formatRegisterSet(set)), set);
    // A register set's text must hold exactly the set's size; one extra byte is refused, as is the
    // empty string.
    EXPECT_FALSE(parseRegisterSet(kPresets[0].sets[0] + std::string(" 00")));
    EXPECT_FALSE(parseRegisterSet(""));
    // Every non-empty preset string must parse; an empty string marks a set that is absent.
    for (const auto& tab : kPresets)
        for (const char* s : tab.sets)
            EXPECT_TRUE(!*s || parseRegisterSet(s)) << tab.name;
}

TEST(RficText, ChipIdentificationAndPresetChoice)
{
    struct Chip {
        Bytes page0;
        RficChip chip;
        const char* name;
    };
    // The last three entries show the rule: a change in the fourth byte of page 0 (0x0F to 0x0E),
    // or a page only three bytes long, gives `Unknown`, which is named "?".
    const Chip chips[] = {
        {{0x30, 0x88, 0xFE, 0x03, 0x07}, RficChip::MFRC530, "MFRC530"},
        {{0x30, 0xFF, 0xFF, 0x0F}, RficChip::CLRC632, "CLRC632"},
        {{0x30, 0x88, 0xF8, 0x00}, RficChip::MFRC500, "MFRC500"},
        {{0x30, 0x33, 0xF1, 0x00}, RficChip::SLRC400, "SLRC400"},
        {{0x30, 0xCC, 0xFF, 0x0F}, RficChip::MFRC531, "MFRC531"},
        {{0x30, 0xCC, 0xFF, 0x0E}, RficChip::Unknown, "?"},
        {{0x30, 0xCC, 0xFF}, RficChip::Unknown, "?"},
    };
    for (const auto& c : chips) {
        EXPECT_EQ(identifyChip(c.page0), c.chip) << c.name;
        EXPECT_STREQ(chipName(identifyChip(c.page0)), c.name);
    }

    using P = RficProtocol;
    struct Choice {
        P protocol;
        RficChip chip;
        std::optional<PresetRef> preset;
    };
    // In these cases the first `PresetRef` number follows the protocol (0 for ISO 14443A, 1 for
    // ISO 15693) and the second picks a set within it. A chip without a set for that protocol gets
    // `std::nullopt`.
    const Choice choices[] = {
        {P::Iso14443A, RficChip::MFRC530, PresetRef{0, 1}}, {P::Iso14443A, RficChip::CLRC632, PresetRef{0, 1}},
        {P::Iso14443A, RficChip::MFRC531, PresetRef{0, 1}}, {P::Iso14443A, RficChip::MFRC500, PresetRef{0, 0}},
        {P::Iso14443A, RficChip::SLRC400, std::nullopt},    {P::Iso15693, RficChip::MFRC530, PresetRef{1, 1}},
        {P::Iso15693, RficChip::CLRC632, PresetRef{1, 1}},  {P::Iso15693, RficChip::MFRC531, PresetRef{1, 1}},
        {P::Iso15693, RficChip::SLRC400, PresetRef{1, 0}},  {P::Iso15693, RficChip::MFRC500, std::nullopt},
        {P::Iso14443A, RficChip::Unknown, std::nullopt},
    };
    for (const auto& c : choices)
        EXPECT_EQ(presetFor(c.protocol, c.chip), c.preset) << int(c.protocol) << " " << chipName(c.chip);

    // Maps a list index to the MFOUT register code: 14 to 0xF4, 6 to 0x06, 8 to 0x96.
    EXPECT_EQ(mfoutCode(14), 0xF4) << "S Data";
    EXPECT_EQ(mfoutCode(6), 0x06) << "the first RFU";
    EXPECT_EQ(mfoutCode(8), 0x96);
}

// `ex` and `model` are declared after `link` and hold references to it, so this member order is
// needed. `SetUp` gives the simulated chip an eight-byte password and then sends command 0x01 with
// parameter 0x80 and the same eight bytes, so later EEPROM writes are authorised.
class RficModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.reader.rfChip().setPass({1, 2, 3, 4, 5, 6, 7, 8});
        const Bytes auth = {0x80, 1, 2, 3, 4, 5, 6, 7, 8};
        link.reader.handle(0x01, auth);
    }
    fakes::SimLink link;
    CommandExchange ex{link};
    RficModel model{ex};
};

TEST_F(RficModelTest, ReadEditWriteVerify)
{
    ASSERT_EQ(model.readEeprom().status, RficModel::Status::Ok);
    EXPECT_TRUE(std::equal(model.image.begin(), model.image.end(), link.reader.rfChip().eeprom().begin()));
    EXPECT_EQ(model.verifyEeprom(formatEeprom(model.image)).message(), "EEPROM Equal!");

    // Page 0 differs in the text: never written, never compared.
    EepromImage edited = model.image;
    // Page 0 is changed in the text as well, but it is never written; the chip keeps 0x30 there.
    edited[0] = 0x99;
    edited[3 * 16 + 5] = 0x77;
    std::vector<std::uint8_t> writtenPages;
    ASSERT_EQ(model.writeEeprom(formatEeprom(edited)).status, RficModel::Status::Ok);
    EXPECT_EQ(link.reader.rfChip().eeprom()[0], 0x30);
    EXPECT_EQ(link.reader.rfChip().eeprom()[3 * 16 + 5], 0x77);
    EXPECT_EQ(model.verifyEeprom(formatEeprom(edited)).message(), "EEPROM Equal!");

    // A chip that keeps its page 3: "Not equal! String 4 ".
    link.reader.rfChip().keepWrites(7);
    edited[3 * 16 + 5] = 0x66;
    EXPECT_EQ(model.writeEeprom(formatEeprom(edited)).status, RficModel::Status::Ok);
    EXPECT_EQ(model.verifyEeprom(formatEeprom(edited)).message(), "Not equal! String 4 ");

    // Text that does not parse gives "Retype data!", while a write the chip refuses gives "Write
    // Error!".
    EXPECT_EQ(model.writeEeprom("00 11").message(), "Retype data!");
    link.reader.rfChip().refuseWrites(1);
    EXPECT_EQ(model.writeEeprom(formatEeprom(edited)).message(), "Write Error!");
}

TEST(RficModel, ShortAnswerIsAReadErrorAndKeepsTheImage)
{
    fakes::FakeLink link;
    CommandExchange ex{link};
    RficModel model{ex};
    model.image.fill(0x11);
    // 15 bytes is one short of a page, so the read fails at page 0 (command 0x75 with data 0) and
    // the image keeps its 0x11 fill.
    link.answerData = Bytes(15, 0x22);
    EXPECT_EQ(model.readEeprom().message(), "Read Error!");
    EXPECT_EQ(model.image[0], 0x11);
    EXPECT_EQ(link.lastCommand, 0x75);
    EXPECT_EQ(link.sent, Bytes{0}) << "stops at the first page";

    // A verify whose reads come short is never "EEPROM Equal!".
    const std::string text = formatEeprom(model.image);
    link.answerData = Bytes(3, 0x11);
    EXPECT_EQ(model.verifyEeprom(text).message(), "Read Error!");
    // The fake answers every page with the same data, so 16 bytes of 0x11 match the 0x11-filled
    // image on every page.
    link.answerData = Bytes(16, 0x11);
    EXPECT_EQ(model.verifyEeprom(text).message(), "EEPROM Equal!");
}

TEST_F(RficModelTest, FieldsToBankAndBackKeepHandEdits)
{
    ASSERT_EQ(model.readEeprom().status, RficModel::Status::Ok);
    EepromImage edited = model.image;
    edited[7 * 16] = 0xEE;  // a hand edit in the memo, outside the bank
    RegisterSet set{};
    set[2] = 0x04;
    set[31] = 0x5A;
    // `storeFields` parses the whole memo and then lays the fields over bank 1. The hand edit in
    // page 7 survives, and field 1 lands at bank offset 2.
    ASSERT_EQ(model.storeFields(formatEeprom(edited), registerFieldTexts(set), 1), RficModel::Status::Ok);
    EXPECT_EQ(model.image[7 * 16], 0xEE);
    EXPECT_EQ(model.image[bankOffset(1) + 2], 0x04);
    const auto back = model.bankOfText(formatEeprom(model.image), 1);
    ASSERT_TRUE(back);
    // The set left its page-select bytes at zero, so the bank read back equals it exactly.
    EXPECT_EQ(*back, set);
    EXPECT_EQ(registerFieldTexts(*back), registerFieldTexts(set));

    const EepromImage before = model.image;
    RegisterFieldTexts bad = registerFieldTexts(set);
    bad[0] = "x";
    // A bad field or unparsable memo text returns `RetypeData`, and the image is left untouched in
    // both cases.
    EXPECT_EQ(model.storeFields(formatEeprom(before), bad, 0), RficModel::Status::RetypeData);
    EXPECT_EQ(model.storeFields("00", registerFieldTexts(set), 0), RficModel::Status::RetypeData);
    EXPECT_EQ(model.image, before);
}

TEST_F(RficModelTest, RegistersOutputsReset)
{
    ASSERT_EQ(model.writeRegister(0x20, "05"), RficModel::Status::Ok);
    // Registers read back as lower-case hex without a leading zero ("5", "ab"). An address of 64
    // or more gives "--".
    EXPECT_EQ(model.readRegister(0x20), "5");
    ASSERT_EQ(model.writeRegister(0x20, "AB"), RficModel::Status::Ok);
    EXPECT_EQ(model.readRegister(0x20), "ab");
    EXPECT_EQ(model.readRegister(64), "--");
    const unsigned sent = link.requests;
    EXPECT_EQ(model.writeRegister(0x20, "Q"), RficModel::Status::RetypeData);
    EXPECT_EQ(link.requests, sent) << "nothing sent";

    // Output index 14 is stored as its code 0xF4, and index 6 as 6.
    EXPECT_EQ(model.setOutputs(14, 6), 0);
    EXPECT_EQ(link.reader.rfChip().outputs(), std::make_pair(std::uint8_t{0xF4}, std::uint8_t{6}));
    EXPECT_EQ(model.writeAntPow(13), 0);
    EXPECT_EQ(link.reader.rfChip().reg(0x12), 13);
    // A chip reset reloads register 0x12 (Ant Pow) from EEPROM byte 16+2, that is page 1, byte 2.
    EXPECT_EQ(model.resetChip(), 0);
    EXPECT_EQ(link.reader.rfChip().reg(0x12), link.reader.rfChip().eeprom()[16 + 2]);
    EXPECT_EQ(model.identify(), RficChip::CLRC632);
}

// The configuration update, step by step: one command each, and nothing written when all is
// already right.
TEST_F(RficModelTest, UpdateWritesWhatDiffersAndReadsItBack)
{
    RficUpdateSettings s;
    s.pass = "01 02 03 04 05 06 07 08";
    s.today = {13, 12, 2026};
    RficUpdate update;
    // Each run starts the update afresh and steps it at most 50 times, checking that no step sends
    // more than one request, until the result is no longer `Busy`.
    auto run = [&] {
        EXPECT_EQ(update.begin(model, ex, s, RficChip::CLRC632), RficUpdate::Result::Busy);
        for (int i = 0; i < 50; ++i) {
            const unsigned before = link.requests;
            const RficUpdate::Result r = update.step();
            EXPECT_LE(link.requests, before + 1) << "one command a step";
            if (r != RficUpdate::Result::Busy)
                return r;
        }
        return RficUpdate::Result::Busy;
    };
    EXPECT_EQ(run(), RficUpdate::Result::Written);
    const auto& e = link.reader.rfChip().eeprom();
    EXPECT_EQ(e[16 + 2], 4) << "Ant Pow of bank 0";
    EXPECT_EQ(e[16 + 6], 0x3F) << "the CLRC632 preset";
    // The date from the settings goes to page 7, bytes 10 to 12, as 13, 12 and 26 (the year modulo
    // 100).
    EXPECT_EQ(e[7 * 16 + 10], 13);
    EXPECT_EQ(e[7 * 16 + 11], 12);
    EXPECT_EQ(e[7 * 16 + 12], 26);

    const unsigned before = link.requests;
    EXPECT_EQ(run(), RficUpdate::Result::NothingToWrite);
    // When everything already matches, the run reads the three pages and stops without writing or
    // authorising.
    EXPECT_EQ(link.requests, before + 3) << "three reads, no authorisation";

    // ISO 15693 on an MFRC500 leaves pages 1-2 alone.
    s.banks[0].protocol = RficProtocol::Iso15693;
    s.userParams = false;
    // ISO 15693 has no preset for the MFRC500, and with `userParams` off no page is planned at
    // all.
    EXPECT_EQ(update.begin(model, ex, s, RficChip::MFRC500), RficUpdate::Result::Busy);
    EXPECT_TRUE(update.pages().empty());

    // A chip that acknowledges and keeps its bytes fails the read-back.
    s.banks[0].protocol = RficProtocol::Iso14443A;
    s.banks[0].antPow = 9;
    link.reader.rfChip().keepWrites(1);
    EXPECT_EQ(run(), RficUpdate::Result::WriteError);
    link.reader.rfChip().refuseWrites(1);
    EXPECT_EQ(run(), RficUpdate::Result::WriteError);

    // A password that does not parse stops the run with `RetypeData`; a well-formed but wrong one
    // is refused by the chip, giving `WriteError`.
    s.pass = "01 02";
    EXPECT_EQ(run(), RficUpdate::Result::RetypeData);
    s.pass = "01 02 03 04 05 06 07 09";
    EXPECT_EQ(run(), RficUpdate::Result::WriteError) << "a wrong authorisation is refused";
    s.presets[0][1] = "00 58";
    // A malformed preset is caught by `begin` itself, before any step runs.
    EXPECT_EQ(update.begin(model, ex, s, RficChip::CLRC632), RficUpdate::Result::RetypeData);
}

// The chip page's buttons change the model's image while an update runs between the loop's
// ticks ("Read EEPROM", "<-"): the update writes what it set out to write all the same.
TEST_F(RficModelTest, UpdateKeepsItsOwnImage)
{
    RficUpdateSettings s;
    s.pass = "01 02 03 04 05 06 07 08";
    s.today = {13, 12, 2026};
    RficUpdate update;
    ASSERT_EQ(update.begin(model, ex, s, RficChip::CLRC632), RficUpdate::Result::Busy);
    const EepromImage wanted = model.image;
    RficUpdate::Result r = RficUpdate::Result::Busy;
    for (int i = 0; i < 50 && r == RficUpdate::Result::Busy; ++i) {
        // Re-reading the EEPROM before each step overwrites `model.image`, but the update writes
        // from its own image and still produces what it planned.
        ASSERT_EQ(model.readEeprom().status, RficModel::Status::Ok);
        r = update.step();
    }
    EXPECT_EQ(r, RficUpdate::Result::Written);
    const auto& e = link.reader.rfChip().eeprom();
    // Only pages 1, 2 and 7 are compared (bytes 16 to 47 and 112 to 127); pages 0 and 3 to 6 are
    // skipped.
    for (std::size_t i = kEepromPageBytes; i < kEepromBytes; ++i) {
        if (i < 3 * kEepromPageBytes || i >= 7 * kEepromPageBytes) {
            EXPECT_EQ(e[i], wanted[i]) << "byte " << i;
        }
    }
}

}  // namespace
}  // namespace zelk::terminal
