// The configuration record, the template items and the saved templates. Expected bytes are
// written out from the record layout (identifier at 3, autorepeat 11, flags 12, template 16),
// not computed with the code under test.
#include "zelk/hidsetup/config_record.h"

#include <algorithm>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "zelk/common/code_page.h"
#include "zelk/hidsetup/record_file.h"
#include "zelk/hidsetup/template_builder.h"
#include "zelk/platform/ini_file.h"
#include "zelk/testsupport/fakes.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::hidsetup {
namespace {

std::string bytesAt(const ConfigRecord& r, std::size_t at, std::size_t n)
{
    return std::string(r.begin() + static_cast<std::ptrdiff_t>(at), r.begin() + static_cast<std::ptrdiff_t>(at + n));
}

TEST(ConfigRecord, FieldsGoToTheirBytes)
{
    ConfigFields f;
    f.identifier = "ABCDEFGH";  // 8 characters: no terminator
    f.autorepeat = 200;
    f.wakeTimeout = 15;
    f.noRs232 = f.noKeyboard = f.noWakeup = f.lowPower = true;
    f.templateText = std::string(112, 'x');
    const auto r = BuildConfigRecord(f).record;
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[0], 3);
    EXPECT_EQ((*r)[1], 0);
    EXPECT_EQ((*r)[2], 0);
    EXPECT_EQ(bytesAt(*r, 3, 8), "ABCDEFGH");
    EXPECT_EQ((*r)[11], 200);
    EXPECT_EQ((*r)[12], 0xFF);
    EXPECT_EQ(bytesAt(*r, 13, 3), std::string(3, '\0'));
    EXPECT_EQ(bytesAt(*r, 16, 112), std::string(112, 'x'));

    const ConfigFields back = ShowConfigRecord(*r);
    EXPECT_EQ(back.identifier, "ABCDEFGH");
    EXPECT_EQ(back.autorepeat, 200);
    EXPECT_EQ(back.wakeTimeout, 15);
    EXPECT_TRUE(back.noRs232 && back.noKeyboard && back.noWakeup && back.lowPower);
    EXPECT_EQ(back.templateText, std::string(112, 'x'));
}

TEST(ConfigRecord, NumbersAreClampedToTheirFields)
{
    struct Case {
        int autorepeat, wake;
        std::uint8_t byte11, byte12;
    };
    // A wake-up time-out of 16 must not set the RS-232 bit; -1 must not set all of them.
    constexpr Case kCases[] = {{256, 16, 255, 0x0F}, {-1, -1, 0, 0x00}, {1000, 6, 255, 0x06}, {7, 0, 7, 0x00}};
    for (const Case& c : kCases) {
        ConfigFields f;
        f.autorepeat = c.autorepeat;
        f.wakeTimeout = c.wake;
        const auto r = BuildConfigRecord(f).record;
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)[11], c.byte11) << c.autorepeat;
        EXPECT_EQ((*r)[12], c.byte12) << c.wake;
    }
}

TEST(ConfigRecord, LengthsCountRecordBytesNotUtf8Bytes)
{
    ConfigFields f;
    // 112 Cyrillic letters: 224 UTF-8 bytes, 112 record bytes.
    std::string cyr;
    for (int i = 0; i < 112; ++i)
        cyr += "Ж";
    f.templateText = cyr;
    f.identifier = "ДВЕРЬ-12";
    const BuildResult ok = BuildConfigRecord(f);
    ASSERT_TRUE(ok.record) << ok.error;
    EXPECT_EQ(bytesAt(*ok.record, 16, 112), std::string(112, '\xC6'));
    EXPECT_EQ(common::cp1251ToUtf8(bytesAt(*ok.record, 3, 8)), "ДВЕРЬ-12");

    f.templateText = cyr + "Ж";  // 113: refused with a message, not cut
    BuildResult tooLong = BuildConfigRecord(f);
    EXPECT_FALSE(tooLong.record);
    EXPECT_NE(tooLong.error.find("112"), std::string::npos);

    f.templateText = "ok";
    f.identifier = "ДВЕРЬ-123";
    EXPECT_FALSE(BuildConfigRecord(f).record);
    f.identifier = "漢";
    EXPECT_FALSE(BuildConfigRecord(f).record);
}

TEST(ConfigRecord, UneditedBytesWithoutACharacterGoBackAsRead)
{
    ConfigRecord r{};
    r[0] = 3;
    r[1] = 0x80;
    r[2] = 0xFF;
    const std::string tmpl = "A\x98\xC1";  // A, a byte without a character, Б
    std::copy(tmpl.begin(), tmpl.end(), r.begin() + 16);
    ConfigFields f = ShowConfigRecord(r);
    EXPECT_EQ(f.templateText,
              "A\xEF\xBF\xBD"
              "Б");
    // Version and jumpers of 0x80 and above are two digits, never eight.
    EXPECT_EQ(hexByte(f.version), "80");
    EXPECT_EQ(hexByte(f.jumpers), "FF");
    const auto same = BuildConfigRecord(f).record;
    ASSERT_TRUE(same);
    EXPECT_EQ(bytesAt(*same, 16, 3), tmpl);
    // Once edited, the text must be one the code page can carry.
    f.templateText += "x";
    EXPECT_FALSE(BuildConfigRecord(f).record);
}

TEST(ConfigRecord, VersionAndJumpersStayTheReadersWhateverTheRecordCarries)
{
    ConfigRecord fromReader{};
    fromReader[1] = 0x12;
    fromReader[2] = 0x01;
    const ConfigFields reader = ShowConfigRecord(fromReader);
    ConfigFields edited = reader;
    edited.templateText = "%01.D";
    const auto built = BuildConfigRecord(edited).record;
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)[1], 0) << "a host writes 0: the reader supplies them";
    const ConfigRecord held = withReaderBytes(*built, reader);
    EXPECT_EQ(held[1], 0x12);
    EXPECT_EQ(held[2], 0x01);
    EXPECT_TRUE(std::equal(held.begin() + 3, held.end(), built->begin() + 3)) << "nothing else moves";
}

TEST(ConfigRecord, AnyExtraAwayFromItsDefaultIsCustom)
{
    const std::function<void(ConfigFields&)> changes[] = {
        [](ConfigFields& f) { f.identifier = "DOOR-1"; },
        [](ConfigFields& f) { f.autorepeat = kDefaultAutorepeat + 1; },
        [](ConfigFields& f) { f.wakeTimeout = kDefaultWakeTimeout - 1; },
        [](ConfigFields& f) { f.noRs232 = true; },
        [](ConfigFields& f) { f.noKeyboard = true; },
        [](ConfigFields& f) { f.noWakeup = true; },
        [](ConfigFields& f) { f.lowPower = true; },
    };
    ConfigFields f;
    f.templateText = "%01.D";  // not an extra
    f.version = 0x12;
    EXPECT_FALSE(hasCustomExtras(f));
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        ConfigFields changed = f;
        changes[i](changed);
        EXPECT_TRUE(hasCustomExtras(changed)) << "change " << i;
    }
}

TEST(TemplateItem, BuildsTheConstructorsItems)
{
    using R = Representation;
    struct Case {
        TemplateItem item;
        const char* text;
    };
    // The first three are the worked examples of the item syntax; "." marks the width for
    // hexadecimal without leading zeros and for decimal with them, and nowhere else.
    const Case kCases[] = {
        {{0, 2, R::Hex, false, false, true}, "%01D"},
        {{0, 2, R::Hex, false, false, false}, "%01.D"},
        {{3, 4, R::Decimal, false, true, true}, "%33fc.D"},
        {{3, 4, R::Decimal, false, false, false}, "%33fD"},
        {{9, 10, R::Octal, true, false, true}, "%99ibD"},
        {{9, 10, R::Octal, true, false, false}, "%99ibD"},
        {{1, 1, R::Text, true, true, false}, "%10gdD"},
        {{1, 1, R::Raw, false, false, true}, "%10hD"},
        {{1, 1, R::Hidden, false, false, false}, "%10lD"},
        // Out of range: each part stays one digit.
        {{12, 0, R::Hex, false, false, true}, "%90D"},
        {{-3, 11, R::Hex, false, false, true}, "%09D"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(BuildTemplateItem(c.item), c.text);
}

TEST(TemplateItem, AnItemThatDoesNotFitIsNotAdded)
{
    EXPECT_EQ(AppendTemplateItem("No ", "%01D"), "No %01D");
    std::string full;
    for (int i = 0; i < 108; ++i)
        full += "Ж";
    EXPECT_EQ(AppendTemplateItem(full, "%01D")->size(), 108u * 2 + 4);
    EXPECT_FALSE(AppendTemplateItem(full + "Ж", "%01D"));
}

TEST(SavedTemplates, KeysWithoutGaps)
{
    testsupport::MemoryIni ini;
    EXPECT_EQ(LoadSavedTemplates(ini), std::vector<std::string>{""});
    ini.write("FStrings", "0", "%01D");
    ini.write("FStrings", "1", "Карта %33fc.D");
    ini.write("FStrings", "3", "lost");
    EXPECT_EQ(LoadSavedTemplates(ini), (std::vector<std::string>{"%01D", "Карта %33fc.D"}));
    // A file from the Windows program keeps its values in windows-1251.
    ini.write("FStrings", "1", "\xCA\xE0\xF0\xF2\xE0 %01D");
    EXPECT_EQ(LoadSavedTemplates(ini)[1], "Карта %01D");
    EXPECT_EQ(SaveTemplate(ini, "%01D"), 2);
    EXPECT_EQ(ini.read("FStrings", "2"), "%01D");
    EXPECT_EQ(SaveTemplate(ini, "%01D"), 4);
    ini.makeReadOnly();
    EXPECT_FALSE(SaveTemplate(ini, "x"));
}

// What a template holds comes back from the INI file byte for byte, whatever a profile file
// would trim or break; plain ones stay plain in the file, for the Windows program.
TEST(SavedTemplates, ComeBackFromTheFileByteForByte)
{
    testsupport::TempDir dir;
    const platform::IniFile ini(dir.file("lvd_um.ini"));
    const std::vector<std::string> kTemplates = {
        "%01D",       " %01D",    "%01D ",    "\t%01D\t", "%01D\r",   "a\r\nb\n",       "\"%01D\"",
        "\"",         "back\\",  "\\r",      "\"\\n\"",  "Карта %01D", "  \"x\" \\n  \r",
    };
    for (const auto& t : kTemplates)
        ASSERT_TRUE(SaveTemplate(ini, t)) << t;
    EXPECT_EQ(LoadSavedTemplates(ini), kTemplates);
    const std::string file = dir.read("lvd_um.ini");
    EXPECT_NE(file.find("\r\n0=%01D\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\n11=Карта %01D\r\n"), std::string::npos) << file;
}

TEST(RecordFile, FormatsAndParsesBack)
{
    ConfigRecord r{};
    r[0] = 3;
    r[1] = 0x12;
    r[2] = 0x01;
    const std::string id = "\xC4\x22\\\x01";  // "Д", a quote, a backslash, a control byte
    std::copy(id.begin(), id.end(), r.begin() + 3);
    r[11] = 25;
    r[12] = 0x46;
    const std::string tmpl = "No %01.D\x0D\x98";
    std::copy(tmpl.begin(), tmpl.end(), r.begin() + 16);
    const std::string text = formatRecordFile(r);
    EXPECT_NE(text.find("identifier \"Д\\\"\\\\\\x01\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("template \"No %01.D\\x0D\\x98\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("wakeup-timeout 6\nno-rs232 no\nno-keyboard no\nno-wakeup yes\n"), std::string::npos);
    RecordFileError error;
    const auto back = parseRecordFile(text, error);
    ASSERT_TRUE(back) << error.line << ": " << error.reason;
    ConfigRecord expected = r;
    expected[1] = expected[2] = 0;  // a host writes them as 0
    EXPECT_EQ(*back, expected);
}

TEST(RecordFile, MissingKeysTakeTheDefaults)
{
    RecordFileError error;
    const auto r = parseRecordFile("# only a template\r\ntemplate \"%01D\"   # the card number\r\n", error);
    ASSERT_TRUE(r) << error.reason;
    EXPECT_EQ((*r)[12], 6);
    EXPECT_EQ((*r)[11], 0);
    EXPECT_EQ(bytesAt(*r, 16, 5), std::string("%01D\0", 5));
}

// A file our writer made proves it is whole: cut at any line, it is refused, where a file a
// person wrote may leave keys out. Copies of older files (without the writer's lines) load.
TEST(RecordFile, AFileOfOursCutOnItsWayIsRefused)
{
    ConfigRecord r{};
    r[0] = 3;
    r[16] = '%';
    const std::string text = formatRecordFile(r);
    RecordFileError error;
    ASSERT_TRUE(parseRecordFile(text, error)) << error.reason;
    ASSERT_TRUE(parseRecordFile(text.substr(0, text.size() - 1), error)) << "no line end after the closing line";
    for (std::size_t nl = text.find('\n'); nl + 1 < text.size(); nl = text.find('\n', nl + 1)) {
        const std::string cut = text.substr(0, nl + 1);
        EXPECT_FALSE(parseRecordFile(cut, error)) << cut;
        EXPECT_NE(error.reason.find("closing line"), std::string::npos) << cut << " -> " << error.reason;
    }
    EXPECT_TRUE(parseRecordFile("# lvd_um configuration record\nversion 12\ntemplate \"%01D\"\n", error))
        << error.reason;
}

TEST(RecordFile, BadFilesAreRefusedWithLineAndReason)
{
    using namespace std::literals;
    struct Bad {
        std::string_view text;
        int line;
        const char* reason;  // a part of the reason
    };
    const Bad kBad[] = {
        {"autorepeat 256\n", 1, "0..255"},
        {"\nwakeup-timeout 16\n", 2, "0..15"},
        {"low-power maybe\n", 1, "yes or no"},
        {"colour red\n", 1, "unknown key"},
        {"autorepeat 1\nautorepeat 2\n", 2, "twice"},
        {"template %01D\n", 1, "double quotes"},
        {"identifier \"123456789\"\n", 1, "at most 8"},
        {"identifier \"漢\"\n", 1, "windows-1251"},
        {"template \"a\\qb\"\n", 1, "escape"},
        {"template \"a\\x00\"\n", 1, "end the text"},
        // A NUL typed into the file itself: accepted, it would cut the text short on the reader.
        {"identifier \"e\0f\"\n"sv, 1, "end the text"},
        {"autorepeat\n", 1, "no value"},
        {"version 1FF\n", 1, "hexadecimal byte"},
        // Nothing to write: the reader's template and identifier would be wiped.
        {"", 1, "no setting"},
        {"# a comment\n\n", 2, "no setting"},
        // Outside bytes in a reason are shown escaped, not sent to the terminal.
        {"col\x1b[2Jour red\n", 1, "'col\\x1B[2Jour'"},
        {"a\0b 1\n"sv, 1, "'a\\x00b'"},
    };
    for (const Bad& b : kBad) {
        RecordFileError error;
        EXPECT_FALSE(parseRecordFile(b.text, error)) << b.text;
        EXPECT_EQ(error.line, b.line) << b.text;
        EXPECT_NE(error.reason.find(b.reason), std::string::npos) << b.text << " -> " << error.reason;
    }
}

// Record files come from users: any text is parsed or refused with a line inside it, never
// anything else. Seeded lines from the file's own words and characters.
TEST(RecordFile, RandomTextIsParsedOrRefusedCleanly)
{
    const char* pieces[] = {"template ", "identifier ", "autorepeat ", "no-rs232 ", "\"", "\\", "\\x", "#",
                            "yes",       "1",           "99999",       "\n",        "Ж",  " ",  "\r",  "\x98"};
    std::uint32_t state = 777;
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        int lines = 1;
        for (int k = 0; k < 12; ++k) {
            state = state * 1103515245u + 12345u;
            const char* p = pieces[(state >> 16) % std::size(pieces)];
            text += p;
            lines += p[0] == '\n';
        }
        RecordFileError error;
        if (!parseRecordFile(text, error)) {
            EXPECT_GE(error.line, 1) << text;
            EXPECT_LE(error.line, lines) << text;
            EXPECT_FALSE(error.reason.empty());
        }
    }
}

}  // namespace
}  // namespace zelk::hidsetup
