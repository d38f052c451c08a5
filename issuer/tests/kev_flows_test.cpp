// kev's issuing flows end to end: IssuerLink and ClassicIssuer, then kev-cli, against readersim
// on a virtual COM port. Every card is read back from the simulator as an image and compared
// block by block. readersim keeps its own Mifare Classic model, and the expected blocks below
// are written out by hand from the card layouts (trailer: key A, access bytes FF 07 80, byte 9,
// key B), not computed with the issuer's encoders, so a mistake the two share cannot hide.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recording_view.h"
#include "simulated_reader.h"
#include "zelk/common/hex.h"
#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/issuer_texts.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/readersim/card_image.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::test {
namespace {

namespace protocol = link::protocol;
using issuer::testing::RecordingView;
using sim::Card;
using sim::CardType;
using CardPtr = std::unique_ptr<Card>;

const Bytes kUid{0x04, 0xA1, 0xB2, 0xC3};
const Bytes kUid7{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr const char* kSystemKeyText = "11.22.33.44.55.66";

// Sector trailers as the issuer writes them.
constexpr const char* kSystemTrailer = "11 22 33 44 55 66 FF 07 80 DD 11 22 33 44 55 66";
constexpr const char* kNewReadersTrailer = "FF FF FF FF FF FF FF 07 80 DD FF FF FF FF FF FF";
constexpr const char* kReturnedTrailer = "FF FF FF FF FF FF FF 07 80 00 00 00 00 00 00 00";
// The programming key every copy of the issuer carries, and one given on the command line.
constexpr const char* kProgrammingTrailer = "A7 3C 51 E9 0B 6D FF 07 80 DD 00 00 00 00 00 00";
constexpr const char* kOwnProgrammingTrailer = "5A 5B 5C 5D 5E 5F FF 07 80 DD 00 00 00 00 00 00";
// A key none of the issuer's, on sectors it must not open.
constexpr const char* kForeignTrailer = "A0 A1 A2 A3 A4 A5 FF 07 80 69 B0 B1 B2 B3 B4 B5";

constexpr const char* kZeroBlock = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
constexpr const char* kJunkBlock = "5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A";
// Wiegand 26 keeps 24 data bits: facility 1, code 2 is 0x010002, left-aligned in the block.
constexpr const char* kNumber1to2 = "01 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00";
constexpr const char* kNumber1to7 = "01 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00";
// "ООО Зелко (с)" in code page 866, "DD", then the cell, 3.
constexpr const char* kInitialisationCell3 = "8E 8E 8E 20 87 A5 AB AA AE 20 28 E1 29 44 44 03";

// The settings of the programming card tests, and their blocks: block 4 holds cell 3,
// increment 1, flags 83 and bit length 24 (Wiegand 26), number mode 0, enabled cells 0, 2 and
// 5 (25), the working sector's first block 8, three zeros and the system key; block 5 the mask
// as typed, facility 42 (2A) and code 4660 (34 12, low byte first).
constexpr const char* kProgrammingBlock4 = "03 01 83 00 25 18 08 00 00 00 11 22 33 44 55 66";
constexpr const char* kProgrammingBlock5 = "01 02 03 04 05 06 07 08 2A 34 12 00 00 00 00 00";
// The sum of those 32 bytes: 0x231 + 0x94.
constexpr const char* kProgrammingChecksum = "02C5";

IssuerSettings ProgrammingSettings()
{
    IssuerSettings s;
    s.systemKey = kSystemKeyText;
    s.cell = 3;
    s.enabledCells = 0x25;
    s.facility = 42;
    s.code = 4660;
    s.mask = "01.02.03.04.05.06.07.08";
    return s;
}

// ---- Cards ----

Bytes HexBytes(const char* text)
{
    Bytes b;
    EXPECT_TRUE(sim::parseHexBytes(text, b)) << text;
    return b;
}

struct BlockText {
    int block;
    const char* hex;
};

CardPtr Fresh(CardType type = CardType::Classic1K, const Bytes& uid = kUid)
{
    return sim::makeCard(type, uid);
}

CardPtr With(CardPtr card, const std::vector<BlockText>& blocks)
{
    for (const BlockText& b : blocks)
        card->setBlock(static_cast<std::size_t>(b.block), HexBytes(b.hex));
    return card;
}

CardPtr Clone(const Card& card)
{
    return sim::parseCardImage(sim::formatCardImage(card), nullptr);
}

// The cards the flows start from; sector 2 is the working sector.
CardPtr CleanCard()
{
    return Fresh();
}
// Something in the working sector of a clean card, for the delete to clear.
CardPtr CleanCardWithData()
{
    return With(Fresh(), {{8, kJunkBlock}, {9, kJunkBlock}});
}
CardPtr WorkCard()
{
    return With(Fresh(), {{11, kSystemTrailer}, {8, kNumber1to2}});
}
// Sector 1 under the system key, as some earlier use of the card left it.
CardPtr SystemKeyedSector1()
{
    return With(Fresh(), {{7, kSystemTrailer}});
}
CardPtr ProgrammingCard()
{
    return With(Fresh(), {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}});
}
// Sector 1 keyed for a programming card, its blocks never written.
CardPtr HalfWrittenProgrammingCard()
{
    return With(Fresh(), {{7, kProgrammingTrailer}});
}
// Sector 1 a clean card's, the working sector under a key none of the issuer's.
CardPtr ForeignWorkingSector()
{
    return With(Fresh(), {{11, kForeignTrailer}});
}
CardPtr ForeignCard()
{
    return With(Fresh(), {{7, kForeignTrailer}, {11, kForeignTrailer}});
}

// ---- readersim on COM1 ----

class SimulatedReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(reader.Start({"--speed", "115200"})); }

    std::string Ctl(const std::string& line) { return reader.Ctl(line); }
    // `card` alone in the field (none when null).
    void Put(const Card* card) { reader.Put(card); }
    CardPtr Saved(const Bytes& uid) { return reader.Saved(common::toHex(uid, "")); }

    // Block for block, the card in the field against `expected`.
    void ExpectCard(const Card& expected)
    {
        const CardPtr saved = Saved(expected.uid());
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->blockCount(), expected.blockCount());
        for (std::size_t b = 0; b < expected.blockCount(); ++b)
            EXPECT_EQ(common::toHex(saved->block(b)), common::toHex(expected.block(b))) << "block " << b;
    }

    testing::SimulatedReader reader;
    const testsupport::TempDir& dir = reader.dir;
};

// ---- The issuer in this process ----

class IssuerOnSimulatedReader : public SimulatedReader {
protected:
    void SetUp() override
    {
        SimulatedReader::SetUp();
        view.settings.systemKey = kSystemKeyText;
        view.settings.cell = 3;
        view.settings.facility = 1;
        view.settings.code = 2;
    }

    RecordingView view;
    IssuerLink link;  // goes before the simulator does
    ClassicIssuer issuer{link, view};
};

struct FlowCase {
    const char* name;
    CardPtr (*card)();
    void (*settings)(IssuerSettings&);  // changes to the fixture's settings, or null
    Outcome (*run)(ClassicIssuer&);
    Outcome outcome;
    const char* message;  // the last message shown
    const char* status;   // what the card is afterwards
    std::vector<BlockText> written;
};

Outcome MakeWork(ClassicIssuer& i)
{
    return i.MakeWorkCard();
}
Outcome Delete(ClassicIssuer& i)
{
    return i.DeleteCard();
}
Outcome InitSystem(ClassicIssuer& i)
{
    return i.MakeInitialisationCard(InitialisationCard::SystemReaders);
}
Outcome InitNew(ClassicIssuer& i)
{
    return i.MakeInitialisationCard(InitialisationCard::NewReaders);
}
Outcome Programming(ClassicIssuer& i)
{
    return i.MakeProgrammingCard();
}

const FlowCase kFlows[] = {
    {"CleanCardBecomesWorkCard",
     CleanCard,
     nullptr,
     MakeWork,
     Outcome::Done,
     texts::kOk,
     "Рабочая карта 1:2",
     {{11, kSystemTrailer}, {8, kNumber1to2}}},
    {"WorkCardIsRenumbered",
     WorkCard,
     [](IssuerSettings& s) { s.code = 7; },
     MakeWork,
     Outcome::Done,
     texts::kOk,
     "Рабочая карта 1:7",
     {{8, kNumber1to7}}},
    {"NoKeyIsRefusedAndNothingWritten",
     CleanCard,
     [](IssuerSettings& s) { s.systemKey = kClassicKeyPresets[0]; },
     MakeWork,
     Outcome::Failed,
     texts::kWriteError,
     "Clean card",
     {}},
    {"WorkCardOnAProgrammingCardIsRefused",
     ProgrammingCard,
     nullptr,
     MakeWork,
     Outcome::Failed,
     texts::kProgrammingCard,
     "Programming card",
     {}},
    {"ForeignCardIsUnknown", ForeignCard, nullptr, MakeWork, Outcome::Failed, texts::kUnknownCard, "Unknown card", {}},
    {"SystemKeyedCardIsDeleted",
     WorkCard,
     nullptr,
     Delete,
     Outcome::Done,
     texts::kOk,
     "Clean card",
     {{8, kZeroBlock}, {11, kReturnedTrailer}}},
    {"CleanCardIsClearedOnDelete",
     CleanCardWithData,
     nullptr,
     Delete,
     Outcome::Done,
     texts::kAlreadyClean,
     "Clean card",
     {{8, kZeroBlock}, {9, kZeroBlock}}},
    {"SystemReadersInitialisationCard",
     CleanCard,
     nullptr,
     InitSystem,
     Outcome::Done,
     texts::kOk,
     "Инициализационная карта для Системных считывателей, Ячейка 3",
     {{11, kSystemTrailer}, {8, kInitialisationCell3}}},
    {"NewReadersInitialisationCard",
     CleanCard,
     nullptr,
     InitNew,
     Outcome::Done,
     texts::kOk,
     "Инициализационная карта для новых считывателей, Ячейка 3",
     {{4, kInitialisationCell3}}},
    {"NewReadersInitialisationCardFromASystemKeyedSector",
     SystemKeyedSector1,
     nullptr,
     InitNew,
     Outcome::Done,
     texts::kOk,
     "Инициализационная карта для новых считывателей, Ячейка 3",
     {{7, kNewReadersTrailer}, {4, kInitialisationCell3}}},
    {"ProgrammingCardFromACleanCard",
     CleanCard,
     [](IssuerSettings& s) { s = ProgrammingSettings(); },
     Programming,
     Outcome::Done,
     texts::kOk,
     "Programming card",
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
    {"ProgrammingCardFromAWorkCard",
     WorkCard,
     [](IssuerSettings& s) { s = ProgrammingSettings(); },
     Programming,
     Outcome::Done,
     texts::kOk,
     "Programming card",
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
};

void PrintTo(const FlowCase& c, std::ostream* os)
{
    *os << c.name;
}

class Flows : public IssuerOnSimulatedReader, public ::testing::WithParamInterface<FlowCase> {};

TEST_P(Flows, WriteTheCardByteForByte)
{
    const FlowCase& c = GetParam();
    const CardPtr before = c.card();
    ASSERT_NO_FATAL_FAILURE(Put(before.get()));
    if (c.settings)
        c.settings(view.settings);

    EXPECT_EQ(c.run(issuer), c.outcome);
    ASSERT_FALSE(view.messages.empty());
    EXPECT_EQ(view.messages.back().text, c.message);
    EXPECT_EQ(view.Status(), c.status);
    ExpectCard(*With(Clone(*before), c.written));
}

INSTANTIATE_TEST_SUITE_P(KevFlows, Flows, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<FlowCase>& p) { return std::string(p.param.name); });

TEST_F(IssuerOnSimulatedReader, ProgrammingCardLoadsItsSettingsBack)
{
    ASSERT_NO_FATAL_FAILURE(Put(CleanCard().get()));
    view.settings = ProgrammingSettings();
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);

    // Another desk: every setting at its default but the programming key, which all share.
    view.settings = IssuerSettings{};
    view.Clear();
    EXPECT_EQ(issuer.LoadSettings(), Outcome::Done);
    EXPECT_EQ(view.checksum, kProgrammingChecksum);
    IssuerSettings expected = ProgrammingSettings();
    expected.systemKey = "11.22.33.44.55.66";
    EXPECT_EQ(view.settings, expected);
    EXPECT_EQ(view.messages.back().text, texts::kOk);
    // Loading reads only.
    ExpectCard(*ProgrammingCard());
}

TEST_F(IssuerOnSimulatedReader, ProgrammingCardIsDeletedOnlyAfterTwoOks)
{
    ASSERT_NO_FATAL_FAILURE(Put(ProgrammingCard().get()));
    view.answers = {true, false};
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Cancelled);
    EXPECT_EQ(view.questions.size(), 2u);
    ExpectCard(*ProgrammingCard());

    view.answers = {true, true};
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(view.Status(), "Clean card");
    ExpectCard(*With(ProgrammingCard(), {{4, kZeroBlock}, {5, kZeroBlock}, {7, kReturnedTrailer}}));
}

// ---- The card test listing ----

struct ListingCase {
    const char* name;
    CardPtr (*card)();
    std::vector<std::string> lines;  // "*  s: ..." lines that are not "Transport Key"
    std::size_t sectors;
    const char* found;
};

// A 1K card with every kind of sector the listing names.
CardPtr MixedCard1K()
{
    return With(Fresh(), {{7, kProgrammingTrailer},
                          {4, kProgrammingBlock4},
                          {11, kSystemTrailer},
                          {8, kNumber1to2},
                          {15, kSystemTrailer},
                          {19, kForeignTrailer},
                          {23, kProgrammingTrailer}});
}
// A 4K card with a 7-byte UID: sector 0 under the system key, both initialisation blocks, a
// 16-block sector (33: blocks 144..159) under the system key and the last one under a foreign key.
CardPtr MixedCard4K()
{
    return With(Fresh(CardType::Classic4K, kUid7), {{3, kSystemTrailer},
                                                    {4, kInitialisationCell3},
                                                    {11, kSystemTrailer},
                                                    {8, kInitialisationCell3},
                                                    {159, kSystemTrailer},
                                                    {255, kForeignTrailer}});
}

const ListingCase kListings[] = {
    {"Classic1K",
     MixedCard1K,
     {"*  1: Programming Card", "*  2: Рабочая карта", "*  3: Work Key", "*  4: ?", "*  5: Key Programming"},
     16,
     "Found Mifare Standard 4-byte UID card 04a1b2c3"},
    {"Classic4K",
     MixedCard4K,
     {"*  0: Work Key", "*  1: Инициализационная карта для Новых считывателей, Ячейка 3",
      "*  2: Инициализационная карта для Системных считывателей, Ячейка 3", "* 33: Work Key", "* 39: ?"},
     40,
     "Found Mifare Standard 7-byte UID card 04112233445566"},
};

// The whole listing: the search line, the card, one line per sector, the end line.
std::vector<std::string> Listing(const ListingCase& c)
{
    std::vector<std::string> lines{texts::kListSearching, c.found};
    for (std::size_t s = 0; s < c.sectors; ++s) {
        char head[32];
        std::snprintf(head, sizeof head, "*%3zu: ", s);
        const auto given =
            std::find_if(c.lines.begin(), c.lines.end(), [&head](const std::string& l) { return l.starts_with(head); });
        lines.push_back(given != c.lines.end() ? *given : std::string(head) + "Transport Key");
    }
    lines.push_back(texts::kListEnd);
    return lines;
}

void PrintTo(const ListingCase& c, std::ostream* os)
{
    *os << c.name;
}

class Listings : public IssuerOnSimulatedReader, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(Listings, NameEverySector)
{
    const ListingCase& c = GetParam();
    const CardPtr card = c.card();
    ASSERT_NO_FATAL_FAILURE(Put(card.get()));
    EXPECT_EQ(issuer.ListCard(), Outcome::Done);
    EXPECT_EQ(view.listing, Listing(c));
    ExpectCard(*card);
}

INSTANTIATE_TEST_SUITE_P(KevFlows, Listings, ::testing::ValuesIn(kListings),
                         [](const ::testing::TestParamInfo<ListingCase>& p) { return std::string(p.param.name); });

// ---- A card taken off the reader half-way ----

// The link with a hand over the reader: just before the n-th block write goes out, the card
// is taken out of the field, so that write and everything after it meet no card.
class HandOverReader : public Transactor {
public:
    HandOverReader(Transactor& link, int write, std::function<void()> takeCard)
        : link_(link), write_(write), takeCard_(std::move(takeCard))
    {
    }

    std::uint8_t Transact(std::uint8_t command, std::size_t length) override
    {
        if (command == protocol::cmdWriteBlock && ++writes_ == write_)
            takeCard_();
        std::copy_n(TxData.begin(), std::min(length, TxData.size()), link_.TxData.begin());
        const std::uint8_t r = link_.Transact(command, length);
        RxData = link_.RxData;
        RxLength = link_.RxLength;
        return r;
    }

private:
    Transactor& link_;
    int write_;
    int writes_ = 0;
    std::function<void()> takeCard_;
};

struct RemovalCase {
    const char* name;
    CardPtr (*card)();
    Outcome (*run)(ClassicIssuer&);
    int write;                           // the write that finds no card
    std::vector<BlockText> halfWritten;  // what the card holds when it is taken
    std::vector<BlockText> written;      // what it holds after a second run
};

const RemovalCase kRemovals[] = {
    // The trailer is in, the number is not: the card now opens with the system key and the
    // second run writes the number onto it as onto any work card.
    {"WorkCardBetweenTrailerAndNumber",
     CleanCard,
     MakeWork,
     2,
     {{11, kSystemTrailer}},
     {{11, kSystemTrailer}, {8, kNumber1to2}}},
    // The number is cleared, the trailer still the system's: a work card numbered 0 for now.
    {"DeleteBetweenNumberAndTrailer",
     WorkCard,
     Delete,
     2,
     {{8, kZeroBlock}},
     {{8, kZeroBlock}, {11, kReturnedTrailer}}},
    // Sector 1 under the programming key with no settings yet: the second run finds a
    // programming card and writes both blocks.
    {"ProgrammingCardBetweenTrailerAndSettings",
     CleanCard,
     Programming,
     2,
     {{7, kProgrammingTrailer}},
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
    {"ProgrammingCardBetweenItsSettingsBlocks",
     CleanCard,
     Programming,
     3,
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}},
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
};

void PrintTo(const RemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class Removals : public IssuerOnSimulatedReader, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(Removals, LeaveNothingTheNextRunCannotRepair)
{
    const RemovalCase& c = GetParam();
    const CardPtr before = c.card();
    ASSERT_NO_FATAL_FAILURE(Put(before.get()));
    if (c.run == Programming)
        view.settings = ProgrammingSettings();

    CardPtr taken;
    HandOverReader hand(link, c.write, [&] {
        taken = Saved(kUid);
        EXPECT_TRUE(Ctl("remove " + common::toHex(kUid, "")).starts_with("ok"));
    });
    ClassicIssuer interrupted(hand, view);
    EXPECT_EQ(c.run(interrupted), Outcome::Failed);
    EXPECT_EQ(view.messages.back().text, texts::kWriteError);
    EXPECT_EQ(view.Status(), texts::kStatusNoCard);
    ASSERT_TRUE(taken);
    ASSERT_NO_FATAL_FAILURE(Put(taken.get()));
    ExpectCard(*With(Clone(*before), c.halfWritten));

    // The operator puts the card back and runs the same operation again.
    view.Clear();
    EXPECT_EQ(c.run(issuer), Outcome::Done);
    EXPECT_EQ(view.messages.back().text, texts::kOk);
    ExpectCard(*With(Clone(*before), c.written));
}

INSTANTIATE_TEST_SUITE_P(KevFlows, Removals, ::testing::ValuesIn(kRemovals),
                         [](const ::testing::TestParamInfo<RemovalCase>& p) { return std::string(p.param.name); });

// ---- The same flows through kev-cli ----

using CliResult = testing::ProgramRun;
using testing::Lines;

class KevCli : public SimulatedReader {
protected:
    // kev-cli with `input` on its standard input; its two outputs apart.
    CliResult Run(const std::vector<std::string>& args, const std::string& input = "")
    {
        return testing::RunProgram(dir, "kev-cli", args, input, 30000);
    }
};

struct CliCase {
    const char* name;
    CardPtr (*card)();  // null: no card on the reader
    std::vector<std::string> args;
    const char* input;  // standard input
    int status;
    const char* line;  // a line of the output; the only one unless `lines` says otherwise
    std::size_t lines;
    std::vector<BlockText> written;
};

const std::vector<std::string> kProgrammingOptions{
    "--system-key", kSystemKeyText, "--cell", "3",    "--enabled-cells", "2,5",
    "--facility",   "42",           "--code", "4660", "--mask",          "01.02.03.04.05.06.07.08"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Expected lines are the texts the window shows, in the form "MESSAGE | CARD" (exit statuses:
// kev-cli --help).
const CliCase kCliRuns[] = {
    {"Find", CleanCard, {"find"}, "", 0, "COM1 115200 1a.2b.3c.4d", 1, {}},
    {"IdentifyClean", CleanCard, {"identify"}, "", 0, "Clean card", 1, {}},
    {"IdentifyOnCom1Only", CleanCard, {"-p", "1", "identify"}, "", 0, "Clean card", 1, {}},
    {"NoReaderOnCom2", CleanCard, {"-p", "COM2", "identify"}, "", 1, "No reader", 1, {}},
    {"IdentifyWork",
     WorkCard,
     {"--system-key", kSystemKeyText, "identify"},
     "",
     0,
     "Рабочая карта 1:2, маска 00.00.00.00.00.00.00.00",
     1,
     {}},
    {"IdentifyNoCard", nullptr, {"identify"}, "", 4, "Нет карты", 1, {}},
    {"IdentifyForeign", ForeignCard, {"identify"}, "", 5, "Unknown card", 1, {}},
    {"WorkFromClean",
     CleanCard,
     {"--system-key", kSystemKeyText, "--facility", "1", "--code", "2", "work"},
     "",
     0,
     "OK | Рабочая карта 1:2",
     1,
     {{11, kSystemTrailer}, {8, kNumber1to2}}},
    {"WorkWithTheKeyFromInput",
     CleanCard,
     {"--system-key", "-", "--facility", "1", "--code", "2", "work"},
     "11.22.33.44.55.66\n",
     0,
     "OK | Рабочая карта 1:2",
     1,
     {{11, kSystemTrailer}, {8, kNumber1to2}}},
    {"WorkRenumbered",
     WorkCard,
     {"--system-key", kSystemKeyText, "--facility", "1", "--code", "7", "--increment", "0", "work"},
     "",
     0,
     "OK | Рабочая карта 1:7",
     1,
     {{8, kNumber1to7}}},
    {"WorkWithNoKey", CleanCard, {"--facility", "1", "work"}, "", 7, "Ошибка записи | Clean card", 1, {}},
    {"WorkWithTheTransportKey",
     CleanCard,
     {"--system-key", "FF.FF.FF.FF.FF.FF", "work"},
     "",
     3,
     texts::kSystemKeyIsTransportKey,
     1,
     {}},
    {"WorkInNumberMode3",
     CleanCard,
     {"--system-key", kSystemKeyText, "--number-mode", "3", "work"},
     "",
     3,
     texts::kNoWorkCardsInMode,
     1,
     {}},
    {"WorkOnAProgrammingCard",
     ProgrammingCard,
     {"--system-key", kSystemKeyText, "work"},
     "",
     6,
     "!!! Это карта программирования !!! | Programming card",
     1,
     {}},
    {"WorkOnAForeignCard",
     ForeignCard,
     {"--system-key", kSystemKeyText, "work"},
     "",
     5,
     "Неизвестная карта | Unknown card",
     1,
     {}},
    {"WorkWithNoCard",
     nullptr,
     {"--system-key", kSystemKeyText, "work"},
     "",
     4,
     "Неизвестная карта | Нет карты",
     1,
     {}},
    {"DeleteWork",
     WorkCard,
     {"--system-key", kSystemKeyText, "delete"},
     "",
     0,
     "OK | Clean card",
     1,
     {{8, kZeroBlock}, {11, kReturnedTrailer}}},
    {"DeleteClean",
     CleanCardWithData,
     {"delete"},
     "",
     0,
     "Карта уже чистая | Clean card",
     1,
     {{8, kZeroBlock}, {9, kZeroBlock}}},
    {"DeleteProgrammingWithoutYes", ProgrammingCard, {"delete"}, "", 9, "Cancelled | Programming card", 1, {}},
    {"DeleteProgrammingWithYes",
     ProgrammingCard,
     {"--yes", "delete"},
     "",
     0,
     "OK | Clean card",
     1,
     {{4, kZeroBlock}, {5, kZeroBlock}, {7, kReturnedTrailer}}},
    {"InitSystem",
     CleanCard,
     {"--system-key", kSystemKeyText, "--cell", "3", "init-system"},
     "",
     0,
     "OK | Инициализационная карта для Системных считывателей, Ячейка 3",
     1,
     {{11, kSystemTrailer}, {8, kInitialisationCell3}}},
    // Nothing is shown for a card whose sector 1 is clean: the line names no success either.
    {"InitSystemOnAForeignWorkingSector",
     ForeignWorkingSector,
     {"--system-key", kSystemKeyText, "init-system"},
     "",
     5,
     "Неизвестная карта | Unknown card",
     1,
     {}},
    {"InitNew",
     CleanCard,
     {"--cell", "3", "init-new"},
     "",
     0,
     "OK | Инициализационная карта для новых считывателей, Ячейка 3",
     1,
     {{4, kInitialisationCell3}}},
    {"Programming",
     CleanCard,
     kProgrammingOptions + std::vector<std::string>{"programming"},
     "",
     0,
     "OK | Programming card",
     1,
     {{7, kProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
    {"ProgrammingWithItsOwnKey",
     CleanCard,
     kProgrammingOptions + std::vector<std::string>{"--programming-key", "5A.5B.5C.5D.5E.5F", "programming"},
     "",
     0,
     "OK | Programming card",
     1,
     {{7, kOwnProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
    {"ProgrammingWithBothKeysFromInput",
     CleanCard,
     kProgrammingOptions + std::vector<std::string>{"--system-key", "-", "--programming-key", "-", "programming"},
     "11 22 33 44 55 66\n5a5b5c5d5e5f\n",
     0,
     "OK | Programming card",
     1,
     {{7, kOwnProgrammingTrailer}, {4, kProgrammingBlock4}, {5, kProgrammingBlock5}}},
    {"ProgrammingWithAFacilityTooLarge",
     CleanCard,
     {"--system-key", kSystemKeyText, "--facility", "256", "programming"},
     "",
     3,
     texts::kFacilityTooLarge,
     1,
     {}},
    {"ProgrammingWithNoKey", CleanCard, {"programming"}, "", 3, texts::kSystemKeyIsZero, 1, {}},
    {"LoadSettings",
     ProgrammingCard,
     {"load-settings"},
     "",
     0,
     "--cell 3 --system-key - --working-sector 2 --enabled-cells 0,2,5 --format 1 --number-mode 0 --increment 1 "
     "--facility 42 --code 4660 --mask 01.02.03.04.05.06.07.08",
     1,
     {}},
    {"LoadSettingsShowingTheKey",
     ProgrammingCard,
     {"--show-key", "load-settings"},
     "",
     0,
     "--cell 3 --system-key 11.22.33.44.55.66 --working-sector 2 --enabled-cells 0,2,5 --format 1 --number-mode 0 "
     "--increment 1 --facility 42 --code 4660 --mask 01.02.03.04.05.06.07.08",
     1,
     {}},
    {"LoadSettingsFromACleanCard", CleanCard, {"load-settings"}, "", 6, "Нет данных | Clean card", 1, {}},
    {"LoadSettingsFromAHalfWrittenCard",
     HalfWrittenProgrammingCard,
     {"load-settings"},
     "",
     6,
     "Нет данных | Programming card",
     1,
     {}},
    {"Test1K", MixedCard1K, {"--system-key", kSystemKeyText, "test"}, "", 0, "*  2: Рабочая карта", 19, {}},
    {"Test4K", MixedCard4K, {"--system-key", kSystemKeyText, "test"}, "", 0, "* 33: Work Key", 43, {}},
    {"TestNoCard", nullptr, {"test"}, "", 4, "== No card ==", 1, {}},
};

void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliRuns : public KevCli, public ::testing::WithParamInterface<CliCase> {};

TEST_P(CliRuns, PrintTheResultAndWriteTheCard)
{
    const CliCase& c = GetParam();
    const CardPtr before = c.card ? c.card() : nullptr;
    ASSERT_NO_FATAL_FAILURE(Put(before.get()));

    const CliResult r = Run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(lines.size(), c.lines) << r.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << r.out;
    if (before)
        ExpectCard(*With(Clone(*before), c.written));
}

INSTANTIATE_TEST_SUITE_P(KevFlows, CliRuns, ::testing::ValuesIn(kCliRuns),
                         [](const ::testing::TestParamInfo<CliCase>& p) { return std::string(p.param.name); });

TEST_F(KevCli, APortHeldByAnotherProgramIsNamedWithItsHolder)
{
    ASSERT_NO_FATAL_FAILURE(Put(CleanCard().get()));
    const auto holder = platform::makeSerialPort();
    ASSERT_TRUE(holder->open(1, 115200));
    for (const auto& args : {std::vector<std::string>{"-p", "1", "identify"}, std::vector<std::string>{"identify"}}) {
        const CliResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("No reader: COM1 is held by another program (", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("pid " + std::to_string(::getpid()) + ")"), std::string::npos) << r.out;
    }
    holder->close();
    EXPECT_EQ(Run({"-p", "1", "identify"}).status, 0);
}

TEST_F(KevCli, LoadedSettingsPassedBackMakeTheSameProgrammingCard)
{
    ASSERT_NO_FATAL_FAILURE(Put(ProgrammingCard().get()));
    const CliResult loaded = Run({"--show-key", "load-settings"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.err.find("checksum " + std::string(kProgrammingChecksum)), std::string::npos) << loaded.err;

    std::vector<std::string> args;
    std::istringstream words(Lines(loaded.out).at(0));
    for (std::string w; words >> w;)
        args.push_back(w);
    args.push_back("programming");
    ASSERT_NO_FATAL_FAILURE(Put(CleanCard().get()));
    const CliResult made = Run(args);
    EXPECT_EQ(made.status, 0) << made.out << made.err;
    ExpectCard(*ProgrammingCard());
}

TEST_F(KevCli, TheSystemKeyIsShownNowhereUnlessAsked)
{
    ASSERT_NO_FATAL_FAILURE(Put(CleanCard().get()));
    const CliResult made =
        Run(kProgrammingOptions + std::vector<std::string>{"--system-key", "-", "--verbose", "programming"},
            "11.22.33.44.55.66\n");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const CliResult loaded = Run({"--verbose", "load-settings"});
    ASSERT_EQ(loaded.status, 0) << loaded.out << loaded.err;
    for (const CliResult* r : {&made, &loaded}) {
        for (const char* form : {"11.22.33.44.55.66", "112233445566", "11 22 33 44 55 66"}) {
            EXPECT_EQ(r->out.find(form), std::string::npos) << r->out;
            EXPECT_EQ(r->err.find(form), std::string::npos) << r->err;
        }
    }
}

// Bad command lines: each stops before the reader is asked anything, says why on standard
// error (never repeating a key) and leaves the card alone.
struct BadLine {
    std::vector<std::string> args;
    const char* input;
    const char* why;
};
// A key line longer than a key can be: its first 256 characters are a good key, its rest another
// one, which must not be taken for the next key's line.
const std::string kLongKeyLines =
    "11.22.33.44.55.66" + std::string(240, ' ') + "5A.5B.5C.5D.5E.5F\n" + "5A.5B.5C.5D.5E.5F\n";
const BadLine kBadLines[] = {
    {{}, "", "no command"},
    {{"issue"}, "", "unknown command"},
    {{"identify", "work"}, "", "two commands"},
    {{"--colour", "identify"}, "", "unknown option"},
    {{"--co\x1b[2Jlour", "identify"}, "", "an option that would steer the terminal"},
    {{"iss\x1b]0;x\x07ue"}, "", "a command that would steer the terminal"},
    {{"identify", "--cell"}, "", "an option without its value"},
    {{"--cell", "8", "identify"}, "", "cell above 7"},
    {{"--cell", "-1", "identify"}, "", "negative cell"},
    {{"--working-sector", "40", "identify"}, "", "sector 40 on no card"},
    {{"--enabled-cells", "2,8", "identify"}, "", "cell 8"},
    {{"--enabled-cells", "", "identify"}, "", "no cells"},
    {{"--format", "7", "identify"}, "", "no standard format 7"},
    {{"--bit-length", "6", "identify"}, "", "bit length below 7 but not 0"},
    {{"--bit-length", "65", "identify"}, "", "bit length above 64"},
    {{"--flags", "04", "identify"}, "", "flag bit outside the parity bits"},
    {{"--format", "1", "--bit-length", "24", "identify"}, "", "standard and custom format at once"},
    {{"--number-mode", "6", "identify"}, "", "no number mode 6"},
    {{"--increment", "yes", "identify"}, "", "increment is 0 or 1"},
    {{"--facility", "2147483648", "identify"}, "", "facility beyond 32 bits signed"},
    {{"--code", "65536", "identify"}, "", "code above 65535"},
    {{"--code", "12x", "identify"}, "", "code with a letter"},
    {{"--mask", "01.02.03.04.05.06.07.08.09", "identify"}, "", "mask of nine bytes"},
    {{"--mask", "01.02.0G", "identify"}, "", "mask with a non-hex letter"},
    {{"--system-key", "C1.C2.C3.C4.C5", "identify"}, "", "key of five bytes"},
    {{"--system-key", "C1.C2.C3.C4.C5.C6.C7", "identify"}, "", "key of seven bytes"},
    {{"--system-key", "C1.C2.C3.C4.C5.CG", "identify"}, "", "key with a non-hex letter"},
    {{"--system-key", "-", "identify"}, "", "no key on standard input"},
    {{"--system-key", "-", "identify"}, "C1.C2.C3.C4.C5\n", "key from standard input too short"},
    {{"--system-key", "C1C2C3C4C5C", "identify"}, "", "eleven digits, the last no whole byte"},
    {{"--system-key", "C1.C2.C3.C4.C5.C06", "identify"}, "", "a group of three digits"},
    {{"--system-key", "-", "identify"}, "C1.C2.C3.C4.C5.C6.C7\n", "key from standard input too long"},
    {{"--system-key", "-", "--programming-key", "-", "identify"},
     kLongKeyLines.c_str(),
     "a key line longer than 256 characters"},
    {{"--programming-key", "00.00.00.00.00.00", "identify"}, "", "programming key of zeros"},
    {{"--programming-key", "FF.FF.FF.FF.FF.FF", "identify"}, "", "programming key equal to the transport key"},
    {{"--show-key", "identify"}, "", "--show-key without load-settings"},
    {{"-p", "0", "identify"}, "", "no COM0"},
    {{"-p", "256", "identify"}, "", "no COM256"},
};

TEST_F(KevCli, RefusesBadCommandLines)
{
    const CardPtr card = WorkCard();
    ASSERT_NO_FATAL_FAILURE(Put(card.get()));
    for (const BadLine& bad : kBadLines) {
        SCOPED_TRACE(bad.why);
        const CliResult r = Run(bad.args, bad.input);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_TRUE(r.err.starts_with("kev-cli: ")) << r.err;
        EXPECT_EQ(r.err.find("C1.C2"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "outside text reached the terminal as it stood";
    }
    ExpectCard(*card);
}

// At the key prompt a terminal does not echo. A signal that ends the program there gives the
// terminal its echo back, and the program still ends as the signal ends it.
TEST_F(KevCli, SignalAtTheKeyPromptGivesTheTerminalItsEchoBack)
{
    const std::string program = testsupport::programPath("kev-cli");
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        int master = -1;
        const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::execl(program.c_str(), "kev-cli", "--system-key", "-", "identify", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::string seen;
        const std::uint64_t deadline = platform::monoMs() + 10000;
        while (seen.find("System key: ") == std::string::npos && platform::monoMs() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                char buf[256];
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, static_cast<std::size_t>(n));
            }
        }
        ASSERT_NE(seen.find("System key: "), std::string::npos) << seen;
        termios t{};
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        EXPECT_FALSE(t.c_lflag & ECHO) << "the key is not echoed";

        ::kill(pid, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        EXPECT_TRUE(t.c_lflag & ECHO) << "echo is back";
        ::close(master);
    }
}

TEST_F(KevCli, HelpListsEveryCommandAndExitStatus)
{
    const CliResult r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* word : {"find", "identify", "work", "init-system", "init-new", "programming", "delete", "test",
                             "load-settings", "--programming-key", "--show-key", "--yes", "\n  9  "})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace zelk::issuer::test
