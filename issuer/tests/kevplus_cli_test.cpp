// kevplus-cli end to end against readersim on a virtual COM port, from a Mifare Plus card as the
// maker delivers it (security level 0). After each run the card is saved back from the
// simulator and its level, AES keys and blocks are compared with values written out by hand
// from the card layouts, not computed with the issuer's encoders. readersim keeps its own Plus
// card with its own secure messaging, so a mistake the two could share cannot hide.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "simulated_reader.h"
#include "zelk/common/hex.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::test {
namespace {

using testing::Lines;
using testing::RunProgram;
using testing::SimulatedReader;
using CliResult = testing::ProgramRun;

constexpr const char* kUid = "04A1B2C3";

// A system key of our own, and the programming key built into every copy of the issuer.
constexpr const char* kSystemKeyText = "00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE.FF";
constexpr const char* kSystemKey = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF";
constexpr const char* kProgrammingKey = "5C 21 9E 47 B3 0D 68 F2 14 A9 3E C7 70 8B 25 D6";
constexpr const char* kTransportKey = "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF";

// Trailers as personalisation writes them: level 3 (access bytes 0F 78 77 88, byte 9 69) and
// the service procedure's level 1 (FF 07 80, byte 9 00); both with the transport key.
constexpr const char* kLevel3Trailer = "FF FF FF FF FF 0F 78 77 88 69 FF FF FF FF FF FF";
constexpr const char* kLevel1Trailer = "FF FF FF FF FF FF FF 07 80 00 FF FF FF FF FF FF";

// An initialisation block for cell 3: the marker (code page 866), then the cell.
constexpr const char* kInitialisationCell3 = "8E 8E 8E 20 87 A5 AB AA AE 20 28 E1 29 44 44 03";
constexpr const char* kZeroBlock = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
// Wiegand 26 keeps 24 data bits: facility 1, code 2 is 0x010002, left-aligned in the block.
constexpr const char* kNumber1to2 = "01 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00";
// A programming card: block 4 cell 3, increment 1, flags 83, number mode 0, enabled cells 0, 2
// and 5 (25), 24 bits, the working sector's first block 8, Classic cards allowed (51); block 5
// the system key; block 6 the mask, facility 42 (2A) and code 4660 (34 12, low byte first).
constexpr const char* kProgrammingBlock4 = "03 01 83 00 25 18 08 51 00 00 00 00 00 00 00 00";
constexpr const char* kProgrammingBlock6 = "01 02 03 04 05 06 07 08 2A 34 12 00 00 00 00 00";
// The sum of those 48 bytes: 285 (block 4) + 17 x 120 (block 5) + 148 (block 6) = 2473.
constexpr const char* kProgrammingChecksum = "09A9";

const std::vector<std::string> kProgrammingOptions{
    "--system-key",     kSystemKeyText, "--cell", "3",    "--enabled-cells", "2,5",
    "--facility",       "42",           "--code", "4660", "--mask",          "01.02.03.04.05.06.07.08",
    "--classic-allowed"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct KeyText {
    unsigned number;  // 0x4000 + 2 x sector for key A, + 1 for key B
    const char* hex;
};
struct BlockText {
    int block;
    const char* hex;
};

class KevPlusCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(reader.Start({"--speed", "115200", "--new-card", std::string("plus4k:") + kUid}));
    }

    // kevplus-cli with `input` on its standard input.
    CliResult Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return RunProgram(dir, "kevplus-cli", args, input);
    }

    std::unique_ptr<sim::Card> Saved() { return reader.Saved(kUid); }

    // The saved card at `level` with these keys and blocks.
    void ExpectCard(unsigned level, const std::vector<KeyText>& keys, const std::vector<BlockText>& blocks)
    {
        const auto saved = Saved();
        const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
        ASSERT_TRUE(plus);
        EXPECT_EQ(plus->level(), level);
        for (const KeyText& k : keys) {
            ASSERT_TRUE(plus->keys().contains(k.number)) << std::hex << k.number;
            EXPECT_EQ(common::toHex(plus->keys().at(k.number)), k.hex) << "key " << std::hex << k.number;
        }
        for (const BlockText& b : blocks)
            EXPECT_EQ(common::toHex(saved->block(static_cast<std::size_t>(b.block))), b.hex) << "block " << b.block;
    }

    SimulatedReader reader;
    const testsupport::TempDir& dir = reader.dir;
};

// One card's life, each run on the card the one before left: the delivered card personalised,
// refused a second personalisation, made a work card, identified, deleted, made each
// initialisation card and deleted again, made a programming card, its sectors listed, its
// settings loaded back, and deleted again. Expected lines are the texts the window shows,
// "MESSAGE | CARD" (exit statuses: kevplus-cli --help).
struct Step {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* line;  // the output's only line, or one of its lines
    unsigned level;    // the card's security level afterwards
    std::vector<KeyText> keys;
    std::vector<BlockText> blocks;
    std::size_t lines = 1;
};

const Step kLife[] = {
    {"personalise",
     {"personalise"},
     0,
     "ОK!",
     3,
     {{0x4000, kTransportKey},
      {0x4001, kTransportKey},
      {0x404F, kTransportKey},
      {0x9000, kTransportKey},
      {0x9003, kTransportKey},
      {0x9004, kTransportKey}},
     {{3, kLevel3Trailer}, {7, kLevel3Trailer}, {127, kLevel3Trailer}, {143, kLevel3Trailer}, {255, kLevel3Trailer}}},
    {"personalise again", {"personalise"}, 6, "Уже SL3!", 3, {{0x4000, kTransportKey}}, {{7, kLevel3Trailer}}},
    {"work without a system key",
     {"--facility", "1", "work"},
     3,
     "Ключ Системы не задан (все нули)! Укажите Ключ Системы.",
     3,
     {{0x4004, kTransportKey}, {0x4005, kTransportKey}},
     {{8, kZeroBlock}}},
    {"work",
     {"--system-key", kSystemKeyText, "--facility", "1", "--code", "2", "work"},
     0,
     "OK | Рабочая карта 1:2",
     3,
     {{0x4004, kSystemKey}, {0x4005, kSystemKey}, {0x4002, kTransportKey}},
     {{8, kNumber1to2}}},
    {"identify",
     {"--system-key", kSystemKeyText, "identify"},
     0,
     "Рабочая карта 1:2, маска 00.00.00.00.00.00.00.00",
     3,
     {{0x4004, kSystemKey}},
     {{8, kNumber1to2}}},
    {"delete work card",
     {"--system-key", kSystemKeyText, "delete"},
     0,
     "OK | Clean card",
     3,
     {{0x4004, kTransportKey}, {0x4005, kTransportKey}},
     {{8, kZeroBlock}}},
    {"init-system",
     {"--system-key", kSystemKeyText, "--cell", "3", "init-system"},
     0,
     "OK | Инициализационная карта для Системных считывателей, Ячейка 3",
     3,
     {{0x4004, kSystemKey}, {0x4005, kSystemKey}},
     {{8, kInitialisationCell3}}},
    {"delete system readers' card",
     {"--system-key", kSystemKeyText, "delete"},
     0,
     "OK | Clean card",
     3,
     {{0x4004, kTransportKey}, {0x4005, kTransportKey}},
     {{8, kZeroBlock}}},
    {"init-new",
     {"--cell", "3", "init-new"},
     0,
     "OK | Инициализационная карта для новых считывателей, Ячейка 3",
     3,
     {{0x4002, kTransportKey}, {0x4003, kTransportKey}},
     {{4, kInitialisationCell3}}},
    {"delete new readers' card", {"delete"}, 0, "OK | Clean card", 3, {{0x4002, kTransportKey}}, {{4, kZeroBlock}}},
    {"programming",
     kProgrammingOptions + std::vector<std::string>{"programming"},
     0,
     "OK | Programming card",
     3,
     {{0x4002, kProgrammingKey}, {0x4003, kProgrammingKey}},
     {{4, kProgrammingBlock4}, {5, kSystemKey}, {6, kProgrammingBlock6}}},
    // The search line, the card line, a line per sector and the end line.
    {"test",
     {"--system-key", kSystemKeyText, "test"},
     0,
     "*  1: Key A Programming / Key B Programming",
     3,
     {{0x4002, kProgrammingKey}},
     {{4, kProgrammingBlock4}},
     43},
    {"load-settings",
     {"--show-key", "load-settings"},
     0,
     "--cell 3 --system-key 00.11.22.33-44.55.66.77-88.99.AA.BB-CC.DD.EE.FF --working-sector 2 --enabled-cells "
     "0,2,5 --format 1 --number-mode 0 --increment 1 --facility 42 --code 4660 --mask 01.02.03.04.05.06.07.08 "
     "--classic-allowed",
     3,
     {{0x4002, kProgrammingKey}},
     {{4, kProgrammingBlock4}}},
    {"delete programming card",
     {"--yes", "delete"},
     0,
     "OK | Clean card",
     3,
     {{0x4002, kTransportKey}, {0x4003, kTransportKey}},
     {{4, kZeroBlock}, {5, kZeroBlock}, {6, kZeroBlock}}},
};

TEST_F(KevPlusCli, CarriesACardThroughItsLife)
{
    for (const Step& step : kLife) {
        SCOPED_TRACE(step.name);
        const CliResult r = Run(step.args);
        EXPECT_EQ(r.status, step.status) << r.out << r.err;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(lines.size(), step.lines) << r.out << r.err;
        EXPECT_NE(std::find(lines.begin(), lines.end(), step.line), lines.end()) << r.out;
        ExpectCard(step.level, step.keys, step.blocks);
        if (std::string(step.name) == "load-settings") {
            EXPECT_NE(r.err.find(std::string("checksum ") + kProgrammingChecksum), std::string::npos) << r.err;
        }
    }
}

// The test keys are settings: a card personalised before whose sector 0 was later keyed with a
// key of the operator's is known for one ("Уже SL3!") once that key is given as test key 5.
TEST_F(KevPlusCli, TestKeyFromTheCommandLineServesTheFinalCheck)
{
    const std::string own = "70.71.72.73-74.75.76.77-78.79.7A.7B-7C.7D.7E.7F";
    ASSERT_EQ(Run({"personalise"}).status, 0);
    const CliResult keyed = Run({"--system-key", own, "--working-sector", "0", "work"});
    ASSERT_EQ(keyed.status, 0) << keyed.out << keyed.err;
    const CliResult unknown = Run({"personalise"});
    EXPECT_EQ(unknown.status, 7) << unknown.out << unknown.err;
    EXPECT_EQ(unknown.out, "Ошибка финальной проверки! Попробуйте повторить.\n");
    const CliResult known = Run({"--test-key", "5=" + own, "personalise"});
    EXPECT_EQ(known.status, 6) << known.out << known.err;
    EXPECT_EQ(known.out, "Уже SL3!\n");
}

TEST_F(KevPlusCli, PersonaliseWithoutACardSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(reader.Put(nullptr));
    const CliResult r = Run({"personalise"});
    EXPECT_EQ(r.status, 4) << r.out << r.err;
    EXPECT_EQ(r.out, "Нет карты\n");
}

// The service procedure, as an option: level-1 trailers and no switch to level 3.
TEST_F(KevPlusCli, PersonalisesToLevel1OnRequest)
{
    const CliResult r = Run({"personalise", "--level", "1"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "ОK!\n");
    ExpectCard(1, {{0x4000, kTransportKey}, {0x404F, kTransportKey}},
               {{3, kLevel1Trailer}, {7, kLevel1Trailer}, {255, kLevel1Trailer}});
}

// With -v every reader command shows as TX and RX lines, and yet neither the system key, given
// on standard input, nor the programming key, nor the transport key the personalisation writes
// appears anywhere.
TEST_F(KevPlusCli, VerboseTrafficShowsNoKeyBytes)
{
    const std::vector<CliResult> runs{
        Run({"-v", "personalise"}),
        Run(kProgrammingOptions + std::vector<std::string>{"--system-key", "-", "-v", "programming"},
            std::string(kSystemKeyText) + "\n"),
        Run({"-v", "load-settings"}),
    };
    for (const CliResult& r : runs) {
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.err.find("kevplus-cli: TX 4A: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("kevplus-cli: RX 00: "), std::string::npos) << r.err;
        const std::string text = r.out + r.err;
        for (const char* key : {kSystemKey, kProgrammingKey, kTransportKey}) {
            const std::string spaced = key;
            std::string lower = spaced;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            std::string compact;
            for (char c : lower)
                if (c != ' ')
                    compact += c;
            // The key's middle eight bytes in each form the lines could use.
            for (const std::string& form : {spaced.substr(12, 23), lower.substr(12, 23), compact.substr(8, 16)})
                EXPECT_EQ(text.find(form), std::string::npos) << form << "\n" << text;
        }
        EXPECT_EQ(text.find("00.11.22.33"), std::string::npos);
    }
}

// Bad command lines stop before the reader is asked anything and say why on standard error.
struct BadLine {
    std::vector<std::string> args;
    const char* why;
};
const BadLine kBadLines[] = {
    {{"--system-key", "11.22.33.44.55.66", "identify"}, "a Classic key of 6 bytes"},
    {{"--system-key", "00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE", "identify"}, "a key of 15 bytes"},
    {{"--system-key", "00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE.FF.10", "identify"}, "a key of 17 bytes"},
    {{"--programming-key", "FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF.FF", "identify"},
     "programming key equal to the transport key"},
    {{"--system-key", "00112233445566778899AABBCCDDEEF", "identify"}, "a key of 31 digits"},
    {{"--test-key", "6=00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE.FF", "identify"}, "no test key 6"},
    {{"--test-key", "00.11.22.33.44.55.66.77.88.99.AA.BB.CC.DD.EE.FF", "identify"}, "a test key without its number"},
    {{"--test-key", "5=00.11.22.33", "identify"}, "a test key of 4 bytes"},
    {{"--level", "2", "personalise"}, "no level 2"},
    {{"--level", "1", "work"}, "--level without personalise"},
    {{"personalise", "work"}, "two commands"},
};

TEST_F(KevPlusCli, RefusesBadCommandLines)
{
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.why);
        const CliResult r = Run(bad.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(r.err.starts_with("kevplus-cli: ")) << r.err;
    }
    ExpectCard(0, {}, {});
}

TEST_F(KevPlusCli, HelpListsPersonaliseAndTheSixteenByteKeys)
{
    const CliResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"Usage: kevplus-cli", "personalise", "--level 3|1", "--classic-allowed", "16 bytes",
                             "load-settings", "--programming-key", "\n  9  "})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace zelk::issuer::test
