/*
 * Tests the issuer's card model: how a work-card number is built from the facility, code and mask,
 * written into a 16-byte block, and read back for the check fields. It also tests how hex key and
 * mask text is parsed, which settings controls each format, number mode and lock state enables,
 * and the initialisation block and status texts. The programming card's two blocks are tested for
 * their byte layout, a full round trip, range refusals and the checksum. The tests are
 * table-driven, and each case's inputs go into the failure message so a failing row names itself.
 */
#include "zelk/issuer/card_model.h"

#include <gtest/gtest.h>

#include "zelk/common/hex.h"
#include "zelk/issuer/issuer_settings.h"

namespace zelk::issuer {
namespace {

// Expected strings throughout are upper-case byte pairs separated by spaces, as common::toHex
// produces them.
std::string Hex(const std::uint8_t* bytes, std::size_t n)
{
    return common::toHex(ByteView(bytes, n));
}

// Bytes the text does not reach stay zero, so a short hex string gives a block padded with zeros.
Block BlockOf(std::string_view hex)
{
    Block b{};
    ParseHex(hex, b.data(), b.size());
    return b;
}

// ---- Number ----

// Expected bytes worked out by hand from the number's definition: (facility << 16 | code) plus
// the mask, modulo 2^L, left-aligned in 64 bits (L = 48 for DS1990 emulation).
TEST(WorkCardNumber, EncodesFacilityCodeAndMask)
{
    // A bitLength of 0 selects DS1990 emulation, which uses 48 bits.
    struct Case {
        int bitLength;
        std::int32_t facility;
        int code;
        const char* mask;
        const char* bytes0to7;
    };
    // Traced for the 35-bit row: 5 << 16 | 1234 is 0x504D2, and adding mask 0x0000000100000000
    // gives 0x1000504D2, which is below 2^35. Shifted left by 64 - 35 = 29 bits, that is
    // 0x2000A09A40000000.
    const Case cases[] = {
        {24, 1, 2, "00.00.00.00.00.00.00.00", "01 00 02 00 00 00 00 00"},                // Wiegand 26
        {0, 0x12345678, 0x9ABC, "0", "12 34 56 78 9A BC 00 00"},                         // DS1990: 48 bits
        {24, 256, 0, "", "00 00 00 00 00 00 00 00"},                                     // the number keeps 24 bits
        {64, 0x12345678, 0x9ABC, "01.02.03.04.05.06.07.08", "01 02 15 38 5B 7E A1 C4"},  // all 64 bits stay
        {64, -1, 0xFFFF, "", "FF FF FF FF FF FF FF FF"},                                 // sign-extended facility
        {7, 0, 0x1FF, "", "FE 00 00 00 00 00 00 00"},                                    // 7 bits stay
        {32, -1, 0, "", "FF FF 00 00 00 00 00 00"},
        {24, 0, 0xFFFF, "00.00.00.00.00.00.00.01", "01 00 00 00 00 00 00 00"},  // the mask carries
        {35, 5, 1234, "00.00.00.01", "20 00 A0 9A 40 00 00 00"},                // a short mask is its high bytes
    };
    for (const Case& c : cases) {
        // Only bytes 0..7 carry the number, and the loop checks that bytes 8..15 stay zero for
        // every row.
        const Block block = EncodeNumber(NumberFromFields(c.facility, c.code, ParseMask(c.mask)), c.bitLength);
        EXPECT_EQ(Hex(block.data(), 8), c.bytes0to7) << c.bitLength << " " << c.facility << " " << c.code;
        EXPECT_EQ(Hex(block.data() + 8, 8), "00 00 00 00 00 00 00 00");
    }
}

TEST(WorkCardNumber, BitLength64IsNotCutToNothing)
{
    // The value taken modulo 2^64 must be the value itself: computing 2^64 by a shift of 64
    // is undefined and on x86 gives a mask of 0 or 1.
    const Block block = EncodeNumber(0x8000000000000001u, 64);
    EXPECT_EQ(Hex(block.data(), 8), "80 00 00 00 00 00 00 01");
}

TEST(WorkCardNumber, NumberModeOneTakesTheUid)
{
    IssuerSettings s;
    s.numberMode = nmUidOnAuthentication;
    s.facility = 99;  // not used in this mode
    const std::uint8_t uid[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // The first four UID bytes are read little-endian, so 11 22 33 44 gives 0x44332211 and bytes
    // 4..6 are ignored.
    EXPECT_EQ(NumberFromUid(uid), 0x44332211u);
    // Wiegand 26 keeps the low 24 bits of the UID number.
    EXPECT_EQ(Hex(WorkCardNumberBlock(s, uid).data(), 8), "33 22 11 00 00 00 00 00");
}

// Decoded as the check fields show it (worked out by hand: facility from bits 16..23, code from
// bits 0..15, the mask from the five bytes above them).
TEST(WorkCardNumber, DecodesAsTheCheckFieldsShowIt)
{
    struct Case {
        int bitLength;
        const char* bytes;
        ShownNumber shown;
    };
    // For the DS1990 row, the 48-bit value 0x123456789ABC splits into code 0x9ABC, facility 0x78,
    // and the five bytes above, 00 00 12 34 56, which fill mask bytes 0..4 with the most
    // significant first.
    const Case cases[] = {
        {24, "01 00 02 00 00 00 00 00", {1, 2, "00.00.00.00.00.00.00.00"}},
        {0, "12 34 56 78 9A BC 00 00", {0x78, 0x9ABC, "00.00.12.34.56.00.00.00"}},
        {24, "00 00 00 00 00 00 00 00", {0, 0, "00.00.00.00.00.00.00.00"}},  // facility 256 written
        {32,
         "12 34 00 00 00 00 00 00",
         {0x34, 0, "00.00.00.00.12.00.00.00"}},  // facility 0x1234: high byte in the mask
        {64, "01 02 15 38 5B 7E A1 C4", {0x7E, 0xA1C4, "01.02.15.38.5b.00.00.00"}},
        {7, "FE 00 00 00 00 00 00 00", {0, 0x7F, "00.00.00.00.00.00.00.00"}},
    };
    for (const Case& c : cases) {
        const Block block = BlockOf(c.bytes);
        const ShownNumber shown = DecodeNumber(block, c.bitLength);
        EXPECT_EQ(shown, c.shown) << c.bytes;
        // "^" and a new card: the same number again.
        IssuerSettings s = WithShownNumber(IssuerSettings{}, shown);
        EXPECT_EQ(EncodeNumber(NumberFromFields(s.facility, s.code, ParseMask(s.mask)), c.bitLength), block) << c.bytes;
    }
    // The status shows facility and code in decimal: 0x78 is 120 and 0x9ABC is 39612. An empty
    // mask string is allowed here.
    EXPECT_EQ(WorkCardStatus({0x78, 0x9ABC, ""}), "Рабочая карта 120:39612");
}

// ---- Hexadecimal text ----

TEST(ParseHex, GroupsSeparatorsAndEnds)
{
    struct Case {
        std::string text;
        // max is how many bytes ParseHex may write. Parsing stops there even if more groups
        // follow.
        std::size_t max;
        const char* bytes;  // the produced bytes
    };
    // '.', space, ',', '-', newline and CR all separate groups. A run of digits pairs from the
    // left, so "123" gives 12 03.
    const Case cases[] = {
        {"FF.FF.FF.FF.FF.FF    // Default Key", 6, "FF FF FF FF FF FF"},
        {"F5.C9.F5.F1.C9.C3     // Zivareva default Key", 6, "F5 C9 F5 F1 C9 C3"},
        {"1.2.3", 6, "01 02 03"},  // a single digit is a byte
        {"1.2.3.4.5.6", 6, "01 02 03 04 05 06"},
        {"11.22.33.44.55.66.77", 6, "11 22 33 44 55 66"},  // the seventh is not read
        {"123", 6, "12 03"},                               // digits pair from the left
        {"a,b-C\nd\re f", 8, "0A 0B 0C 0D 0E 0F"},
        {"12 G3", 6, "12"},           // anything else ends the text
        {"12 3G", 6, "12 03"},        // ...a lone digit before it still counts
        {"12:34", 6, "12"},           // ":" is no separator here
        {"AB \xD0\x9A 12", 6, "AB"},  // nor is any character from 0x80 up
        {"12 /34", 6, "12"},
        {std::string("12\0"
                     "34",
                     5),
         6, "12"},  // NUL ends the text
        {"11 22 33", 2, "11 22"},
        {"", 6, ""},
    };
    for (const Case& c : cases) {
        std::uint8_t out[8];
        // Pre-filling with 0xAA lets the loop below see that ParseHex zeroes every byte from n up
        // to max.
        std::fill(std::begin(out), std::end(out), 0xAA);
        const std::size_t n = ParseHex(c.text, out, c.max);
        EXPECT_EQ(Hex(out, n), c.bytes) << c.text;
        for (std::size_t i = n; i < c.max; ++i)
            EXPECT_EQ(out[i], 0) << "output is cleared: " << c.text;
    }
}

TEST(ParseHex, KeysNeedSixBytesMasksAreFilledWithZeros)
{
    // ParseKey yields nothing unless six bytes are read, so five groups or an all-zero five-group
    // text is refused.
    EXPECT_FALSE(ParseKey("11.22.33.44.55"));  // five groups
    EXPECT_FALSE(ParseKey("00.00.00.00.00    // No Key"));
    EXPECT_EQ(ParseKey("1.2.3.4.5.6"), (Key{1, 2, 3, 4, 5, 6}));
    // A mask takes as many bytes as are given and zeroes the rest.
    EXPECT_EQ(ParseMask("12.34"), (Mask{0x12, 0x34, 0, 0, 0, 0, 0, 0}));
    // Formatting uses lower-case digits, two per byte, joined by dots.
    EXPECT_EQ(FormatKey({0xA7, 0x3C, 0x51, 0xE9, 0x0B, 0x6D}), "a7.3c.51.e9.0b.6d");
    EXPECT_EQ(FormatMask({0, 0, 0x12, 0x34, 0x56, 0, 0, 0}), "00.00.12.34.56.00.00.00");
    for (const char* preset : kClassicKeyPresets)
        EXPECT_TRUE(ParseKey(preset)) << preset;
}

// ---- Settings ----

TEST(IssuerSettings, KeyBoxKeepsHexDigitsInUpperCase)
{
    struct Case {
        char typed, kept;
    };
    // The returned character is what the box keeps, and 0 means the keystroke is dropped. ',' is
    // dropped here even though ParseHex accepts it as a separator.
    const Case cases[] = {
        {'a', 'A'},   {'f', 'F'}, {'F', 'F'}, {'7', '7'}, {' ', ' '}, {'.', '.'}, {'-', '-'},
        {'\b', '\b'}, {'g', 0},   {'G', 0},   {'/', 0},   {',', 0},   {':', 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeyBoxCharacter(c.typed), c.kept) << c.typed;
}

TEST(IssuerSettings, StandardFormats)
{
    struct Case {
        int bitLength;
        std::uint8_t flags;
        std::optional<int> row;
    };
    // Rows 4 and 5 share 40 bits and differ only in flags, so both values are needed to find a
    // row. A pair that matches no row gives nullopt.
    const Case cases[] = {
        {0, 0x00, 0},
        {24, 0x83, 1},
        {35, 0x83, 2},
        {31, 0x83, 3},
        {40, 0x00, 4},
        {40, 0x83, 5},
        {32, 0x83, 6},
        {24, 0x81, std::nullopt},
        {26, 0x83, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindStandardFormat(c.bitLength, c.flags), c.row) << c.bitLength;

    IssuerSettings s;
    s.standardFormatIndex = 2;
    s.bitLength = 13;
    s.interfaceFlags = 0x41;
    // With a standard format chosen, the row's bit length and flags win over the custom fields.
    // Clearing standardFormat brings the custom values 13 and 0x41 back.
    EXPECT_EQ(InterfaceOf(s).bitLength, 35);
    EXPECT_EQ(InterfaceOf(s).flags, 0x83);
    s.standardFormat = false;
    EXPECT_EQ(InterfaceOf(s).bitLength, 13);
    EXPECT_EQ(InterfaceOf(s).flags, 0x41);
}

TEST(IssuerSettings, NumberModesEnableTheirControls)
{
    struct Case {
        int mode;
        bool workCardButton, numberFields;
    };
    // Mode 3 disables the work-card button and the number fields. Mode 1 takes the number from the
    // UID, so only the number fields are disabled there.
    const Case cases[] = {{0, true, true},   {1, true, false}, {2, true, true},
                          {3, false, false}, {4, true, true},  {5, true, true}};
    for (const Case& c : cases) {
        IssuerSettings s;
        s.numberMode = c.mode;
        EXPECT_EQ(ControlEnabled(IssuerControl::WorkCardButton, s, false), c.workCardButton) << c.mode;
        for (IssuerControl field :
             {IssuerControl::Facility, IssuerControl::Code, IssuerControl::Mask, IssuerControl::Increment})
            EXPECT_EQ(ControlEnabled(field, s, false), c.numberFields) << c.mode;
        // After WithNumberModeRules, increment is checked exactly where the number fields are
        // enabled.
        EXPECT_EQ(WithNumberModeRules(s).increment, c.numberFields) << "unchecked where disabled: " << c.mode;
    }
}

TEST(IssuerSettings, FormatChoiceAndLock)
{
    IssuerSettings s;
    // Default settings use the standard list. The custom bit length and the parity boxes stay
    // disabled until standardFormat is cleared.
    EXPECT_TRUE(ControlEnabled(IssuerControl::StandardFormatList, s, false));
    EXPECT_FALSE(ControlEnabled(IssuerControl::CustomBitLength, s, false));
    EXPECT_FALSE(ControlEnabled(IssuerControl::ParityBoxes, s, false));
    s.standardFormat = false;
    EXPECT_FALSE(ControlEnabled(IssuerControl::StandardFormatList, s, false));
    EXPECT_TRUE(ControlEnabled(IssuerControl::CustomBitLength, s, false));

    // With the lock on, every control in kLockedControls is disabled, while the work-card button
    // stays usable.
    for (IssuerControl c : kLockedControls)
        EXPECT_FALSE(ControlEnabled(c, s, true)) << static_cast<int>(c);
    EXPECT_FALSE(ControlEnabled(IssuerControl::CustomBitLength, s, true)) << "inside the locked format group";
    EXPECT_TRUE(ControlEnabled(IssuerControl::WorkCardButton, s, true)) << "issuing goes on when locked";
}

// ---- Initialisation block and card texts ----

TEST(CardModel, InitialisationBlock)
{
    // "ООО Зелко (с)" as `iconv -t CP866` gives it, then "DD".
    EXPECT_EQ(Hex(kInitialisationMarker.data(), kInitialisationMarker.size()),
              "8E 8E 8E 20 87 A5 AB AA AE 20 28 E1 29 44 44");
    // The 15-byte marker fills bytes 0..14, and the cell number goes into byte 15.
    const Block b = InitialisationBlock(5);
    EXPECT_EQ(b[15], 5);
    EXPECT_TRUE(IsInitialisationBlock(b));
    Block other = b;
    // Changing the marker's last byte from 0x44 to 0x45 is enough for the block to be refused.
    other[14] = 0x45;
    EXPECT_FALSE(IsInitialisationBlock(other));
    EXPECT_FALSE(IsInitialisationBlock(Block{}));
}

TEST(CardModel, StatusTexts)
{
    struct Case {
        CardKind kind;
        int cell;
        const char* text;
    };
    const Case cases[] = {
        {CardKind::NoCard, 0, "Нет карты"},
        {CardKind::Clean, 0, "Clean card"},
        {CardKind::Work, 0, "Рабочая карта"},
        {CardKind::SystemReadersInitialisation, 3, "Инициализационная карта для Системных считывателей, Ячейка 3"},
        {CardKind::NewReadersInitialisation, 7, "Инициализационная карта для новых считывателей, Ячейка 7"},
        {CardKind::NewReadersInitialisation, 0x1A, "Инициализационная карта для новых считывателей, Ячейка 1a"},
        {CardKind::Programming, 0, "Programming card"},
        {CardKind::Unknown, 0, "Unknown card"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardStatusText(c.kind, c.cell), c.text);
}

// ---- Programming card ----

IssuerSettings SampleSettings()
{
    IssuerSettings s;
    s.cell = 3;
    s.systemKey = "11.22.33.44.55.66";
    s.workingSector = 35;
    s.enabledCells = 0x8B;
    s.standardFormat = true;
    s.standardFormatIndex = 2;  // Wiegand 37
    s.bitLength = 35;
    s.interfaceFlags = 0x83;
    // nmDedazu is stored as 4 in byte 3 of the settings block, as the expected bytes below show.
    s.numberMode = nmDedazu;
    s.increment = true;
    s.facility = 200;
    s.code = 0x1234;
    s.mask = "01.02.03.04.05.06.07.08";
    return s;
}

TEST(ProgrammingCard, BlocksAsLaidOut)
{
    const IssuerSettings s = SampleSettings();
    // Byte 6: sector 35 starts at block 128 + 16 * 3 = 176 (0xB0).
    EXPECT_EQ(common::toHex(ProgrammingSettingsBlock(s, *ParseKey(s.systemKey))),
              "03 01 83 04 8B 23 B0 00 00 00 11 22 33 44 55 66");
    // The number block holds the mask in bytes 0..7, the facility's one byte in byte 8 (200 is
    // 0xC8), and the code little-endian in bytes 9..10.
    EXPECT_EQ(common::toHex(ProgrammingNumberBlock(s)), "01 02 03 04 05 06 07 08 C8 34 12 00 00 00 00 00");
    IssuerSettings s0 = s;
    s0.workingSector = 0;
    // Sector 0 is the exception to the start-block rule: its data starts at block 1.
    EXPECT_EQ(ProgrammingSettingsBlock(s0, {})[6], 1) << "sector 0 keeps its data from block 1";
}

TEST(ProgrammingCard, RoundTrip)
{
    struct Case {
        const char* what;
        bool standard;
        int row, bitLength;
        std::uint8_t flags;
        int numberMode;
        bool increment;
    };
    const Case cases[] = {
        {"standard row", true, 2, 35, 0x83, nmDedazu, true},
        {"DS1990", true, 0, 0, 0x00, nmProtectedMemory, false},
        {"custom", false, 1, 26, 0x81, nmNoCode, true},  // matches no row: stays custom
        {"UID mode unchecks increment", true, 1, 24, 0x83, nmUidOnAuthentication, false},
    };
    for (const Case& c : cases) {
        IssuerSettings s = SampleSettings();
        s.standardFormat = c.standard;
        s.standardFormatIndex = c.row;
        s.bitLength = c.bitLength;
        s.interfaceFlags = c.flags;
        s.numberMode = c.numberMode;
        s.increment = c.increment;
        // The system key is passed in already parsed, and its six bytes land in bytes 10..15.
        const Block b4 = ProgrammingSettingsBlock(s, *ParseKey(s.systemKey));
        const Block b5 = ProgrammingNumberBlock(s);

        // Loaded into settings that differ in every field the card carries.
        IssuerSettings other;
        other.standardFormatIndex = 5;
        const std::optional<IssuerSettings> loaded = ApplyProgrammingBlock(other, b4);
        ASSERT_TRUE(loaded) << c.what;
        IssuerSettings expected = s;
        expected.systemKey = "11.22.33.44.55.66";
        expected.mask = "01.02.03.04.05.06.07.08";
        if (!c.standard)
            expected.standardFormatIndex = other.standardFormatIndex;  // the list keeps its choice
        // Applying both blocks must rebuild every carried field, so any field left out of either
        // block shows up as a difference here.
        EXPECT_EQ(ApplyProgrammingNumberBlock(*loaded, b5), expected) << c.what;
    }
}

TEST(ProgrammingCard, ApplyingABlockTakesTheMatchingRowAndTheBoxes)
{
    Block b4 = ProgrammingSettingsBlock(SampleSettings(), {1, 2, 3, 4, 5, 6});
    // Flags 0x00 with 40 bits match row 4, so loading switches to the standard list even though
    // the block came from other settings.
    b4[0] = 9;     // a cell above 7 becomes 0
    b4[2] = 0x00;  // Wiegand 40
    b4[5] = 40;
    b4[4] = 0x40;  // bit 0 is always set
    const IssuerSettings s = *ApplyProgrammingBlock(IssuerSettings{}, b4);
    EXPECT_EQ(s.cell, 0);
    EXPECT_TRUE(s.standardFormat);
    EXPECT_EQ(s.standardFormatIndex, 4);
    EXPECT_EQ(s.bitLength, 40);
    EXPECT_EQ(s.interfaceFlags, 0x00);
    // Enabled cells 0x40 come back as 0x41 because bit 0 is forced on.
    EXPECT_EQ(s.enabledCells, 0x41);
    EXPECT_EQ(s.systemKey, "01.02.03.04.05.06");
    EXPECT_EQ(s.workingSector, 35);
}

// Bad inputs, each with its reason: values no reader has must change no setting.
TEST(ProgrammingCard, RefusesValuesOutOfRange)
{
    struct Case {
        const char* reason;
        int byte;
        std::uint8_t value;
    };
    // Byte 5 holds the bit length and byte 3 the number mode. Lengths 1..6, lengths above 64 and
    // modes 6 and above are refused.
    const Case cases[] = {
        {"bit length 65 is beyond 64 bits", 5, 65}, {"bit lengths 1..6 do not exist", 5, 6}, {"bit length 255", 5, 255},
        {"number mode 6 does not exist", 3, 6},     {"number mode 0xFF", 3, 0xFF},
    };
    const Block good = ProgrammingSettingsBlock(SampleSettings(), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(ApplyProgrammingBlock(IssuerSettings{}, good));
    for (const Case& c : cases) {
        Block b = good;
        // Each case changes one byte of a block that applies cleanly, so the refusal can only come
        // from that byte.
        b[static_cast<std::size_t>(c.byte)] = c.value;
        EXPECT_FALSE(ApplyProgrammingBlock(IssuerSettings{}, b)) << c.reason;
    }
}

TEST(ProgrammingCard, MifarePlusByteSevenSetsClassicAllowed)
{
    struct Case {
        std::uint8_t byte7;
        bool before, after;
    };
    // Within 0x50..0x5F, bit 0 sets classicAllowed, so 0x51 and 0x5F allow it and 0x50 clears it.
    // Any other value leaves the earlier setting alone.
    const Case cases[] = {
        {0x51, false, true}, {0x50, true, false},  {0x5F, false, true},
        {0x00, true, true},  {0x41, false, false}, {0x61, true, true},  // outside 0x50..0x5F: left as it was
    };
    for (const Case& c : cases) {
        Block b4 = ProgrammingSettingsBlock(SampleSettings(), {1, 2, 3, 4, 5, 6});
        b4[7] = c.byte7;
        IssuerSettings s;
        s.classicAllowed = c.before;
        EXPECT_EQ(ApplyProgrammingBlock(s, b4)->classicAllowed, c.after) << int(c.byte7);
    }
}

TEST(ProgrammingCard, FacilityMustFitItsByte)
{
    EXPECT_TRUE(FacilityFitsProgrammingCard(0));
    EXPECT_TRUE(FacilityFitsProgrammingCard(255));
    EXPECT_FALSE(FacilityFitsProgrammingCard(256));
    // The facility is stored in one byte, so it must lie in 0..255.
    EXPECT_FALSE(FacilityFitsProgrammingCard(-1));
}

TEST(ProgrammingCard, ChecksumIsTheByteSumInFourDigits)
{
    Block a{}, b{};
    a.fill(0xFF);
    b[0] = 0x12;
    // Traced: 16 × 255 + 0x12 is 4098, which is 0x1002. A block of 0xFF alone gives 4080, which is
    // 0x0FF0, zero-padded to four digits.
    EXPECT_EQ(ProgrammingChecksum(std::array{a, b}), "1002");  // 16 * 255 + 18
    EXPECT_EQ(ProgrammingChecksum(std::array{Block{}, Block{}}), "0000");
    EXPECT_EQ(ProgrammingChecksum(std::array{a, Block{}}), "0FF0") << "hexadecimal text is upper case";
}

}  // namespace
}  // namespace zelk::issuer
