/*
 * Runs whole ClassicIssuer operations against a FakeClassicReader and a RecordingView. The view
 * holds the settings the issuer reads before each operation and records messages, questions,
 * status text, listings and settings written back. The fixture sets a system key, working sector 2
 * (blocks 8 to 11), cell 3, facility 1 and code 2, and starts with a fresh 1K card. Each test
 * prepares card contents directly, calls one operation, and checks the order of block writes, the
 * exact bytes written, the messages and the resulting status. Forget clears the records between
 * steps of one test, so that each check sees only its own step.
 */
#include <functional>

#include <gtest/gtest.h>

#include "fake_classic_reader.h"
#include "recording_view.h"
#include "zelk/common/hex.h"
#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_texts.h"
#include "zelk/link/protocol.h"

namespace zelk::issuer {
namespace {

namespace protocol = link::protocol;
using testing::FakeCard;
using testing::FakeClassicReader;
using testing::RecordingView;
using Message = RecordingView::Message;

// The same key as the fixture's systemKey string; the text after the six groups is ignored when
// the string is read, as the loaded settings later show without it.
constexpr Key kSystemKey{0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr Key kTransport = cards::classic::kTransportKey;
constexpr Key kZero{};

// Trailers as the issuer writes them, byte for byte.
constexpr const char* kSystemTrailer = "11 22 33 44 55 66 FF 07 80 DD 11 22 33 44 55 66";
// The trailer MakeProgrammingCard writes to sector 1, with key B all zeros; MakeProgrammingCard in
// the fixture builds the same trailer with kDefaultProgrammingKey.
constexpr const char* kProgrammingTrailer = "A7 3C 51 E9 0B 6D FF 07 80 DD 00 00 00 00 00 00";
// A sector given back: key A is the transport key, the byte after the access bits is 00, and key B
// is zeros.
constexpr const char* kReturnedTrailer = "FF FF FF FF FF FF FF 07 80 00 00 00 00 00 00 00";
// The trailer of an untouched FakeCard::Classic1K sector, used to show that a trailer was left
// alone.
constexpr const char* kFreshTrailer = "FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF";
constexpr const char* kZeroBlock = "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00";
// The initialisation marker, then cell 3.
constexpr const char* kInitialisationCell3 = "8E 8E 8E 20 87 A5 AB AA AE 20 28 E1 29 44 44 03";

// The messages compared most often: the plain success and the write failure.
const Message kOk{texts::kOk, MessageIcon::Information};
const Message kWriteError{texts::kWriteError, MessageIcon::Error};

class ClassicFlowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings mirror the window's controls, and the issuer rereads them before every
        // operation, so a test changes them here or just before its call.
        view.settings.systemKey = "11.22.33.44.55.66    // test key";
        view.settings.workingSector = 2;
        view.settings.cell = 3;
        view.settings.facility = 1;
        view.settings.code = 2;
        reader.Insert(FakeCard::Classic1K());
    }

    std::string BlockHex(int block) const { return common::toHex(reader.Block(block)); }
    // Start a step of a test with empty records.
    void Forget()
    {
        // Only the records are cleared; the card and its contents stay as the previous step left
        // them.
        reader.requests.clear();
        view.Clear();
    }
    // Card contents the issuer would have written, put there directly.
    void MakeWorkCard(int sector, const char* number)
    {
        reader.Card().SetTrailer(sector, kSystemKey, 0xDD, kSystemKey);
        // For sector 2, FirstDataBlock gives 8, the block that holds the facility and code.
        reader.Card().blocks[static_cast<std::size_t>(FirstDataBlock(sector))] = BlockFrom(number);
    }
    void MakeProgrammingCard(const char* block4, const char* block5)
    {
        // Keyed as the issuer keys a programming card; blocks 4 and 5 then carry whatever settings
        // record the test wants, valid or not.
        reader.Card().SetTrailer(1, kDefaultProgrammingKey, 0xDD, kZero);
        reader.Card().blocks[4] = BlockFrom(block4);
        reader.Card().blocks[5] = BlockFrom(block5);
    }
    static Block BlockFrom(const char* hex)
    {
        // The block starts zeroed, so a short string such as "01 00 02" is meant to set only the
        // leading bytes.
        Block b{};
        ParseHex(hex, b.data(), b.size());
        return b;
    }

    FakeClassicReader reader;
    RecordingView view;
    ClassicIssuer issuer{reader, view};
};

// ---- Work cards ----

TEST_F(ClassicFlowsTest, CleanCardBecomesWorkCard)
{
    const FakeCard before = reader.Card();
    // On a clean card the system trailer goes in first, then the number in block 8. Byte 0 is the
    // facility and bytes 1 and 2 are the code, high byte first, so facility 1 and code 2 give "01
    // 00 02".
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(reader.Writes(), (std::vector<int>{11, 8})) << "trailer first, then the number";
    EXPECT_EQ(BlockHex(11), kSystemTrailer);
    EXPECT_EQ(BlockHex(8), "01 00 02 00 00 00 00 00 00 00 00 00 00 00 00 00");  // Wiegand 26, 1:2
    // Every other block of the 64 on a 1K card must be unchanged.
    for (int b = 0; b < 64; ++b) {
        if (b != 8 && b != 11) {
            EXPECT_EQ(reader.Block(b), before.blocks[static_cast<std::size_t>(b)]) << b;
        }
    }
    EXPECT_EQ(view.messages, (std::vector<Message>{kOk}));
    // With increment on, as in the defaults, the code moves on to 3 and the counter of issued
    // cards rises to 1.
    EXPECT_EQ(view.settings.code, 3);
    EXPECT_EQ(view.settings.counter, 1);
    // The operation ends with a field reset and a fresh identification.
    EXPECT_EQ(view.Status(), "Рабочая карта 1:2");
    EXPECT_EQ(view.shown.back(), (ShownNumber{1, 2, "00.00.00.00.00.00.00.00"}));
    EXPECT_EQ(reader.Count(protocol::cmdResetField), 1u);
}

TEST_F(ClassicFlowsTest, WorkCardIsRenumberedWithoutATrailer)
{
    // The sector already opens with the system key, so only the number block is written, now with
    // code 7.
    MakeWorkCard(2, "01 00 02");
    view.settings.code = 7;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(reader.Writes(), (std::vector<int>{8}));
    EXPECT_EQ(BlockHex(8), "01 00 07 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(view.Status(), "Рабочая карта 1:7");
}

TEST_F(ClassicFlowsTest, WithoutIncrementNothingIsShownAndTheCodeStays)
{
    // With increment off no success message is shown, and the code and counter stay as they were.
    view.settings.increment = false;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(view.settings.code, 2);
    EXPECT_EQ(view.settings.counter, 0);
}

TEST_F(ClassicFlowsTest, NumberModeOneWritesTheUid)
{
    view.settings.numberMode = nmUidOnAuthentication;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    // UID 11 22 33 44, byte 0 least significant, low 24 bits.
    EXPECT_EQ(BlockHex(8), "33 22 11 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // The UID mode clears the increment setting itself, which is also why no success message
    // appears.
    EXPECT_TRUE(view.messages.empty()) << "the mode unchecks \"Инкрементировать\"";
    EXPECT_FALSE(view.settings.increment);
}

TEST_F(ClassicFlowsTest, NumberModeThreeNeedsNoWorkCards)
{
    view.settings.numberMode = nmUidWithoutAuthentication;
    // Mode nmUidWithoutAuthentication has no work cards, so the operation stops before any reader
    // traffic.
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kNoWorkCardsInMode, MessageIcon::Error}));
    EXPECT_EQ(reader.Count(), 0u);
}

TEST_F(ClassicFlowsTest, NoKeyAsSystemKeyIsNeverTriedAndNoTrailerIsWritten)
{
    // Preset 0 is the all-zero key.
    view.settings.systemKey = kClassicKeyPresets[0];  // "00.00.00.00.00.00    // No Key"
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.messages, (std::vector<Message>{kWriteError}));
    EXPECT_TRUE(reader.Writes().empty());
    // An authenticate request carries the kind, the block and then six key bytes; from index 2 on
    // they must never be all zeros.
    for (const auto& r : reader.requests) {
        if (r.command == protocol::cmdAuthenticate) {
            EXPECT_NE(std::vector<std::uint8_t>(r.data.begin() + 2, r.data.end()), std::vector<std::uint8_t>(6, 0));
        }
    }
}

TEST_F(ClassicFlowsTest, CardRemovedMidFlowKeepsWhatWasWritten)
{
    FakeCard removed;
    // The hook takes a snapshot of the card, then removes it, just as the first write of block 8
    // arrives.
    reader.beforeAnswer = [&](const testing::Request& r) {
        if (r.command == protocol::cmdWriteBlock && r.data[0] == 8 && reader.HasCard()) {
            removed = reader.Card();
            reader.Remove();
        }
    };
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.messages, (std::vector<Message>{kWriteError}));
    // The trailer written before the removal stays on the card, while block 8 is still zero.
    EXPECT_EQ(common::toHex(removed.blocks[11]), kSystemTrailer);
    EXPECT_EQ(common::toHex(removed.blocks[8]), kZeroBlock);
    EXPECT_EQ(view.settings.code, 2) << "no number was given";
    // The no-card status, because the closing identification finds nothing.
    EXPECT_EQ(view.Status(), "Нет карты");
}

TEST_F(ClassicFlowsTest, UnknownAndProgrammingCardsAreNotIssued)
{
    const Key other{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    // Sectors 1 and 2 both use a key the issuer does not know, so identification finds no key
    // class.
    reader.Card().SetTrailer(1, other, 0x69, other);
    reader.Card().SetTrailer(2, other, 0x69, other);
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None);
    EXPECT_EQ(view.Status(), "Unknown card");
    Forget();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kUnknownCard, MessageIcon::Error}));

    reader.Insert(FakeCard::Classic1K());
    MakeProgrammingCard("", "");
    const Message warning{texts::kProgrammingCard, MessageIcon::Warning};
    // A programming card is refused by every issuing operation with the same warning and no write.
    const std::function<Outcome()> operations[] = {
        [&] { return issuer.MakeWorkCard(); },
        [&] { return issuer.MakeInitialisationCard(InitialisationCard::NewReaders); },
        [&] { return issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); },
    };
    for (const auto& operation : operations) {
        Forget();
        EXPECT_EQ(operation(), Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), warning);
        EXPECT_TRUE(reader.Writes().empty());
        EXPECT_EQ(view.Status(), "Programming card");
    }
}

TEST_F(ClassicFlowsTest, WithoutAReaderNothingIsFound)
{
    // With the link down, identification finds no card, issuing reports an unknown card, and
    // loading reports no data.
    reader.linkDown = true;
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None);
    EXPECT_EQ(view.Status(), "Нет карты");
    Forget();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kUnknownCard, MessageIcon::Error}));
    Forget();
    EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kNoData, MessageIcon::Error}));
}

TEST_F(ClassicFlowsTest, CardAnsweringOnlyAtqaAndSakIsHaltedAndAbsent)
{
    FakeCard bare = FakeCard::Classic1K();
    bare.shortSelectAnswer = true;
    reader.Insert(bare);
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None);
    // A card that answers only ATQA and SAK is halted once and then shown as absent.
    EXPECT_EQ(reader.Count(protocol::cmdHalt), 1u);
    EXPECT_EQ(view.Status(), "Нет карты");
}

// ---- Settings read before every operation ----

TEST_F(ClassicFlowsTest, EveryOperationStopsOnAShortKey)
{
    // Five groups instead of six. Each operation, including RefreshSettings, must stop on the same
    // length message before any request reaches the reader.
    view.settings.systemKey = "11.22.33.44.55";  // five groups
    const std::function<void()> operations[] = {
        [&] { EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None); },
        [&] { EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.DeleteCard(), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::SystemReaders), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed); },
        [&] { EXPECT_EQ(issuer.ListCard(), Outcome::Failed); },
        [&] { EXPECT_FALSE(issuer.RefreshSettings()); },
    };
    for (const auto& operation : operations) {
        Forget();
        operation();
        EXPECT_EQ(view.messages, (std::vector<Message>{{"Ключ должен иметь длину 6 байт!", MessageIcon::Error}}));
        EXPECT_EQ(reader.Count(), 0u);
    }
}

TEST_F(ClassicFlowsTest, CellAboveSevenBecomesZeroInTheControlsToo)
{
    // Cells run from 0 to 7. A 9 is taken as 0, and the corrected value is written back to the
    // controls once.
    view.settings.cell = 9;
    EXPECT_TRUE(issuer.RefreshSettings());
    EXPECT_EQ(issuer.Settings().cell, 0);
    EXPECT_EQ(view.settings.cell, 0);
    EXPECT_EQ(view.settingsWritten, 1);
    Forget();
    EXPECT_TRUE(issuer.RefreshSettings());
    // When the controls already hold valid values, a refresh writes nothing back.
    EXPECT_EQ(view.settingsWritten, 0) << "nothing to put back";
}

// ---- Delete ----

TEST_F(ClassicFlowsTest, DeleteGivesASystemKeyedSectorBack)
{
    MakeWorkCard(2, "01 00 02");
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    // Deleting a work card zeroes the number block first and then gives the trailer back, so the
    // sector no longer opens with the system key.
    EXPECT_EQ(reader.Writes(), (std::vector<int>{8, 11}));
    EXPECT_EQ(BlockHex(8), kZeroBlock);
    EXPECT_EQ(BlockHex(11), kReturnedTrailer);
    EXPECT_EQ(view.messages, (std::vector<Message>{kOk}));
    EXPECT_EQ(view.Status(), "Clean card");
}

TEST_F(ClassicFlowsTest, DeleteOfACleanCardClearsTwoBlocks)
{
    // A clean card's blocks 8 and 9, the first two data blocks of the working sector, get stray
    // content to be cleared.
    reader.Card().blocks[8].fill(0x77);
    reader.Card().blocks[9].fill(0x77);
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(reader.Writes(), (std::vector<int>{8, 9}));
    EXPECT_EQ(BlockHex(8), kZeroBlock);
    EXPECT_EQ(BlockHex(9), kZeroBlock);
    // The clean card's trailer is not rewritten, and the message says the card was clean already
    // instead of the plain success.
    EXPECT_EQ(BlockHex(11), kFreshTrailer);
    EXPECT_EQ(view.OnlyMessage(), (Message{"Карта уже чистая", MessageIcon::Information}));
}

TEST_F(ClassicFlowsTest, DeleteOfAProgrammingCardAsksTwice)
{
    struct Case {
        std::deque<bool> answers;
        Outcome outcome;
        std::size_t questions;
        std::vector<int> writes;
    };
    // Answers are taken from the front of the queue. A "no" at either question cancels, and only
    // two "yes" answers lead to writes: blocks 4 and 5, then trailer 7.
    const Case cases[] = {
        {{false}, Outcome::Cancelled, 1, {}},
        {{true, false}, Outcome::Cancelled, 2, {}},
        {{true, true}, Outcome::Done, 2, {4, 5, 7}},
    };
    for (const Case& c : cases) {
        // A new card for each case, since the last case deletes the programming card.
        reader.Insert(FakeCard::Classic1K());
        MakeProgrammingCard("01 02 03", "04 05 06");
        Forget();
        view.answers = c.answers;
        EXPECT_EQ(issuer.DeleteCard(), c.outcome);
        EXPECT_EQ(reader.Writes(), c.writes);
        ASSERT_EQ(view.questions.size(), c.questions);
        EXPECT_EQ(view.questions[0],
                  (Message{"!!! Это карта программирования !!!  Вы уверены?", MessageIcon::Warning}));
        if (c.questions > 1) {
            EXPECT_EQ(view.questions[1],
                      (Message{"!!! Это карта программирования !!!  Вы ДЕЙСТВИТЕЛЬНО уверены?", MessageIcon::Warning}));
        }
        if (c.outcome == Outcome::Cancelled) {
            EXPECT_EQ(BlockHex(7), kProgrammingTrailer);
            EXPECT_EQ(reader.Count(protocol::cmdResetField), 0u) << "a cancel ends at once";
        } else {
            EXPECT_EQ(BlockHex(4), kZeroBlock);
            EXPECT_EQ(BlockHex(5), kZeroBlock);
            EXPECT_EQ(BlockHex(7), kReturnedTrailer);
            EXPECT_EQ(view.messages, (std::vector<Message>{kOk}));
        }
    }
}

TEST_F(ClassicFlowsTest, DeleteClearsANewReadersInitialisationBlockOutsideTheWorkingSector)
{
    // Block 4 in sector 1 holds a new-readers initialisation record for this cell; the sector
    // keeps its transport trailer.
    reader.Card().blocks[4] = BlockFrom(kInitialisationCell3);
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::Transport);
    Forget();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    // After the two working-sector blocks, the initialisation block in sector 1 is cleared too.
    EXPECT_EQ(reader.Writes(), (std::vector<int>{8, 9, 4}));
    EXPECT_EQ(BlockHex(4), kZeroBlock);
    EXPECT_EQ(view.messages, (std::vector<Message>{kOk}));
    EXPECT_EQ(view.Status(), "Clean card");
}

// ---- Initialisation cards ----

TEST_F(ClassicFlowsTest, InitialisationCards)
{
    struct Case {
        const char* what;
        InitialisationCard which;
        bool systemKeyedSector;  // the target sector starts keyed with the system key
        std::vector<int> writes;
        int block, trailer;
        const char* trailerBytes;
        const char* status;
    };
    // New-readers cards go to block 4 with transport keys, and system-readers cards go to the
    // working sector's block 8 with the system trailer. The trailer is written only when the
    // sector is keyed otherwise. In the second case key A and key B become transport keys, but the
    // byte after the access bits stays DD.
    const Case cases[] = {
        {"new readers, clean card",
         InitialisationCard::NewReaders,
         false,
         {4},
         4,
         7,
         kFreshTrailer,
         "Инициализационная карта для новых считывателей, Ячейка 3"},
        {"new readers, system-keyed sector 1",
         InitialisationCard::NewReaders,
         true,
         {7, 4},
         4,
         7,
         "FF FF FF FF FF FF FF 07 80 DD FF FF FF FF FF FF",
         "Инициализационная карта для новых считывателей, Ячейка 3"},
        {"system readers, clean card",
         InitialisationCard::SystemReaders,
         false,
         {11, 8},
         8,
         11,
         kSystemTrailer,
         "Инициализационная карта для Системных считывателей, Ячейка 3"},
        {"system readers, work card",
         InitialisationCard::SystemReaders,
         true,
         {8},
         8,
         11,
         kSystemTrailer,
         "Инициализационная карта для Системных считывателей, Ячейка 3"},
    };
    for (const Case& c : cases) {
        reader.Insert(FakeCard::Classic1K());
        if (c.systemKeyedSector)
            MakeWorkCard(c.which == InitialisationCard::NewReaders ? 1 : 2, "01 00 02");
        Forget();
        EXPECT_EQ(issuer.MakeInitialisationCard(c.which), Outcome::Done) << c.what;
        EXPECT_EQ(reader.Writes(), c.writes) << c.what;
        EXPECT_EQ(BlockHex(c.block), kInitialisationCell3) << c.what;
        EXPECT_EQ(BlockHex(c.trailer), c.trailerBytes) << c.what;
        EXPECT_EQ(view.messages, (std::vector<Message>{kOk})) << c.what;
        EXPECT_EQ(view.Status(), c.status) << c.what;
        // Making an initialisation card never moves the working sector.
        EXPECT_EQ(issuer.Settings().workingSector, 2) << c.what;
    }
}

// ---- Programming card and loading it ----

TEST_F(ClassicFlowsTest, ProgrammingCardAndLoadingItBack)
{
    // Cells 0, 2 and 7 are enabled (0x85).
    view.settings.enabledCells = 0x85;
    view.settings.numberMode = nmDedazu;
    view.settings.mask = "00.00.00.00.00.00.AB.CD";
    const IssuerSettings written = view.settings;
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    // Trailer 7 first, then the settings in blocks 4 and 5.
    EXPECT_EQ(reader.Writes(), (std::vector<int>{7, 4, 5}));
    EXPECT_EQ(BlockHex(7), kProgrammingTrailer);
    // Cell 3, increment, Wiegand 26 (flags 83, 24 bits), mode 4, cells 85, working sector 2
    // from block 8, the system key.
    EXPECT_EQ(BlockHex(4), "03 01 83 04 85 18 08 00 00 00 11 22 33 44 55 66");
    // Bytes 0 to 7 hold the mask; byte 8 holds the facility, as the facility test reads back.
    EXPECT_EQ(BlockHex(5), "00 00 00 00 00 00 AB CD 01 02 00 00 00 00 00 00");
    EXPECT_EQ(view.messages, (std::vector<Message>{kOk}));
    EXPECT_EQ(view.Status(), "Programming card");
    EXPECT_EQ(issuer.Settings().workingSector, 2);

    // Another installation with other settings loads them.
    RecordingView other;
    other.settings.systemKey = kClassicKeyPresets[2];
    other.settings.workingSector = 9;
    other.settings.standardFormatIndex = 0;
    other.settings.facility = 77;
    other.settings.code = 999;
    other.settings.counter = 12;
    // A second issuer over the same card, but with its own view and different settings, loads the
    // record from the programming card.
    ClassicIssuer second(reader, other);
    EXPECT_EQ(second.LoadSettings(), Outcome::Done);
    IssuerSettings expected = written;
    // The key comes back without the trailing text, and the mask comes back in lower case.
    expected.systemKey = "11.22.33.44.55.66";
    expected.mask = "00.00.00.00.00.00.ab.cd";
    expected.counter = 12;  // the counter is the installation's own
    EXPECT_EQ(other.settings, expected);
    // Block 4 sums to 0x295, block 5 to 0xAB + 0xCD + 1 + 2 = 0x17B.
    EXPECT_EQ(other.checksum, "0410");  // four upper-case digits
    EXPECT_EQ(other.messages, (std::vector<Message>{kOk}));
}

TEST_F(ClassicFlowsTest, ProgrammingCardIsRewritten)
{
    MakeProgrammingCard("00", "00");
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    // The sector opens with the programming key already, so only the two settings blocks are
    // rewritten.
    EXPECT_EQ(reader.Writes(), (std::vector<int>{4, 5})) << "its trailer is right already";
}

TEST_F(ClassicFlowsTest, LoadSettingsNeedsAProgrammingCard)
{
    EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kNoData, MessageIcon::Error}));
    // The checksum shown is cleared before the card is read, so it stays empty when loading fails.
    EXPECT_EQ(view.checksum, "") << "cleared first";
    EXPECT_EQ(view.settingsWritten, 0);
}

TEST_F(ClassicFlowsTest, ProgrammingCardWithValuesNoReaderHasChangesNothing)
{
    struct Case {
        const char* reason;
        const char* block4;
        // A default block 5 with facility 5 in byte 8, so that only block 4 differs from case to
        // case.
        const char* block5 = "00 00 00 00 00 00 00 00 05 06";
    };
    // A card keyed as a programming card but written in part, or by something else, holds no
    // settings record either.
    const Case cases[] = {
        {"bit length 65", "03 01 83 00 01 41 08 00 00 00 11 22 33 44 55 66"},
        {"bit length 3", "03 01 83 00 01 03 08 00 00 00 11 22 33 44 55 66"},
        {"number mode 6", "03 01 83 06 01 18 08 00 00 00 11 22 33 44 55 66"},
        {"nothing written after the trailer", kZeroBlock, kZeroBlock},
        {"working block 0, the manufacturer block", "03 01 83 00 01 18 00 00 00 00 11 22 33 44 55 66"},
        {"working block 9, no first data block", "03 01 83 00 01 18 09 00 00 00 11 22 33 44 55 66"},
        {"working sector 32 on a 1K card", "03 01 83 00 01 18 80 00 00 00 11 22 33 44 55 66"},
        {"reserved byte 8 set", "03 01 83 00 01 18 08 00 01 00 11 22 33 44 55 66"},
        {"reserved byte 15 of block 5 set", "03 01 83 00 01 18 08 00 00 00 11 22 33 44 55 66",
         "00 00 00 00 00 00 00 00 05 06 00 00 00 00 00 01"},
        {"system key of zeros", "03 01 83 00 01 18 08 00 00 00 00 00 00 00 00 00"},
        {"system key the transport key", "03 01 83 00 01 18 08 00 00 00 FF FF FF FF FF FF"},
    };
    // Each case must fail with the no-data message, leave the settings and checksum untouched, and
    // write nothing back.
    for (const Case& c : cases) {
        reader.Insert(FakeCard::Classic1K());
        MakeProgrammingCard(c.block4, c.block5);
        Forget();
        const IssuerSettings before = view.settings;
        EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed) << c.reason;
        EXPECT_EQ(view.OnlyMessage(), (Message{texts::kNoData, MessageIcon::Error})) << c.reason;
        EXPECT_EQ(view.settingsWritten, 0) << c.reason;
        EXPECT_EQ(view.settings, before) << c.reason;
        EXPECT_EQ(view.checksum, "") << c.reason;
    }
}

TEST_F(ClassicFlowsTest, ProgrammingCardRefusesAFacilityItCannotHold)
{
    // Block 5 byte 8 holds the facility, so 256 is refused before any request while 255 is stored
    // as 0xFF.
    view.settings.facility = 256;
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kFacilityTooLarge, MessageIcon::Error}));
    EXPECT_EQ(reader.Count(), 0u);
    view.settings.facility = 255;
    Forget();
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    EXPECT_EQ(reader.Block(5)[8], 0xFF);
}

// Bit lengths 1..6 (and above 64) are no reader's: neither a programming card (which could not be
// loaded back) nor a work card (whose number the readers would not read) is made with them.
TEST_F(ClassicFlowsTest, CardsRefuseBitLengthsTheReadersDoNotHave)
{
    view.settings.standardFormat = false;
    for (int bits : {1, 6, 65}) {
        view.settings.bitLength = bits;
        // Both operations are tried through pointers to members, and each must refuse before
        // touching the reader.
        for (auto make : {&ClassicIssuer::MakeProgrammingCard, &ClassicIssuer::MakeWorkCard}) {
            Forget();
            EXPECT_EQ((issuer.*make)(), Outcome::Failed) << bits;
            EXPECT_EQ(view.OnlyMessage(), (Message{texts::kBadNumberSettings, MessageIcon::Error}));
            EXPECT_EQ(reader.Count(), 0u);
        }
    }
    view.settings.bitLength = 7;
    Forget();
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    // Seven bits is the lowest length accepted, and it is stored in block 4 byte 5, where 24 bits
    // gave 0x18 above.
    EXPECT_EQ(reader.Block(4)[5], 7);
}

// ---- The transport key and no key as system key ----

TEST_F(ClassicFlowsTest, ProgrammingCardRefusesNoKey)
{
    // A programming card of zeros would not load back; work cards with it fail at the trailer.
    view.settings.systemKey = kClassicKeyPresets[0];
    // The all-zero key is refused before any request.
    EXPECT_EQ(issuer.MakeProgrammingCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kSystemKeyIsZero, MessageIcon::Error}));
    EXPECT_EQ(reader.Count(), 0u);
}

TEST_F(ClassicFlowsTest, TransportKeyAsSystemKeyIsRefusedForIssuing)
{
    // With the transport key as system key, work cards, system-readers initialisation and
    // programming cards are refused before any request.
    view.settings.systemKey = kClassicKeyPresets[1];  // "FF.FF.FF.FF.FF.FF    // Default Key"
    const std::function<Outcome()> refused[] = {
        [&] { return issuer.MakeWorkCard(); },
        [&] { return issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); },
        [&] { return issuer.MakeProgrammingCard(); },
    };
    for (const auto& operation : refused) {
        Forget();
        EXPECT_EQ(operation(), Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), (Message{texts::kSystemKeyIsTransportKey, MessageIcon::Error}));
        EXPECT_EQ(reader.Count(), 0u);
    }
    // New readers still carry the transport key as their system key.
    Forget();
    // The new-readers card is still made with the same settings.
    EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Done);
    EXPECT_EQ(BlockHex(4), kInitialisationCell3);
}

// ---- Counting codes ----

TEST_F(ClassicFlowsTest, CountingStopsAtTheLastCode)
{
    // 65534 is issued and counted on to 65535.
    view.settings.code = 65534;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(view.settings.code, 65535);

    // A card with a new UID, so that this issue goes to a card other than the previous one.
    reader.Insert(FakeCard::Classic1K({0x21, 0x22, 0x23, 0x24}));
    Forget();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    // The last code, 65535, is issued with a warning that it was the last. The code stays at 65535
    // and the counter reaches 2.
    EXPECT_EQ(BlockHex(8), "01 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kLastCodeIssued, MessageIcon::Warning}));
    EXPECT_EQ(view.settings.code, 65535);
    EXPECT_EQ(view.settings.counter, 2);

    reader.Insert(FakeCard::Classic1K({0x31, 0x32, 0x33, 0x34}));
    Forget();
    // With the last code used, the next card gets nothing, and not even a select is sent.
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (Message{texts::kCodesExhausted, MessageIcon::Error}));
    EXPECT_EQ(reader.Count(), 0u) << "no second card with the same number";

    // Another facility starts a new run of codes.
    view.settings.facility = 2;
    view.settings.code = 65535;
    Forget();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(BlockHex(8), "02 FF FF 00 00 00 00 00 00 00 00 00 00 00 00 00");
}

// ---- Card test listing ----

std::vector<std::string> SectorLines(int from, int to, const char* text)
{
    std::vector<std::string> lines;
    char head[16];
    for (int s = from; s <= to; ++s) {
        // The head is an asterisk, the sector number right-aligned in three places, then a colon
        // and a space; 7 gives "*  7: ".
        std::snprintf(head, sizeof head, "*%3d: ", s);
        lines.push_back(head + std::string(text));
    }
    return lines;
}

TEST_F(ClassicFlowsTest, ListingOfA1KCard)
{
    // Sector 1 is a programming card and sector 2 a numbered work card. Sector 5 has unknown keys
    // and shows "?". Sector 6 opens with the system key but is not the working sector, so it shows
    // "Work Key".
    MakeProgrammingCard("", "");
    MakeWorkCard(2, "01 00 02");
    const Key other{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    reader.Card().SetTrailer(5, other, 0x69, other);
    reader.Card().SetTrailer(6, kSystemKey, 0xDD, kSystemKey);
    EXPECT_EQ(issuer.ListCard(), Outcome::Done);

    // The UID appears in lower-case hex without spaces after the card type.
    std::vector<std::string> expected{"== Searching... ==",  "Found Mifare Standard 4-byte UID card 11223344",
                                      "*  0: Transport Key", "*  1: Programming Card",
                                      "*  2: Рабочая карта", "*  3: Transport Key",
                                      "*  4: Transport Key", "*  5: ?",
                                      "*  6: Work Key"};
    for (const auto& line : SectorLines(7, 15, "Transport Key"))
        expected.push_back(line);
    expected.push_back("== End reading ==");
    EXPECT_EQ(view.listing, expected);
}

TEST_F(ClassicFlowsTest, ListingOfA4KCard)
{
    reader.Insert(FakeCard::Classic4K());
    view.settings.workingSector = 35;
    // Block 4 of sector 1 holds a new-readers record for cell 2. The listing names it with its own
    // cell even though the settings use cell 3.
    reader.Card().blocks[4] = BlockFrom("8E 8E 8E 20 87 A5 AB AA AE 20 28 E1 29 44 44 02");
    reader.Card().SetTrailer(0, kSystemKey, 0xDD, kSystemKey);
    reader.Card().SetTrailer(35, kSystemKey, 0xDD, kSystemKey);
    // On a 4K card sectors 0 to 31 have 4 blocks and later ones 16, so sector 35 starts at 32 × 4
    // + 3 × 16 = 176.
    reader.Card().blocks[176] = BlockFrom(kInitialisationCell3);
    reader.Card().SetTrailer(36, kDefaultProgrammingKey, 0xDD, kZero);
    EXPECT_EQ(issuer.ListCard(), Outcome::Done);

    std::vector<std::string> expected{"== Searching... ==", "Found Mifare Standard 7-byte UID card 04a1b2c3d4e5f6",
                                      "*  0: Work Key",
                                      "*  1: Инициализационная карта для Новых считывателей, Ячейка 2"};
    for (const auto& line : SectorLines(2, 34, "Transport Key"))
        expected.push_back(line);
    expected.push_back("* 35: Инициализационная карта для Системных считывателей, Ячейка 3");
    // A programming-keyed sector past the working sector is listed as "Key Programming", unlike
    // sector 1 on the 1K card.
    expected.push_back("* 36: Key Programming");
    for (const auto& line : SectorLines(37, 39, "Transport Key"))
        expected.push_back(line);
    expected.push_back("== End reading ==");
    EXPECT_EQ(view.listing, expected);
}

TEST_F(ClassicFlowsTest, ListingWithoutAClassicCard)
{
    reader.Remove();
    // With no card the listing is one line and the operation fails; a card that is not Classic
    // gets its own single line.
    EXPECT_EQ(issuer.ListCard(), Outcome::Failed);
    EXPECT_EQ(view.listing, (std::vector<std::string>{"== No card =="}));

    FakeCard ultralight = FakeCard::Classic1K({0x04, 1, 2, 3, 4, 5, 6});
    ultralight.sak = 0x00;
    reader.Insert(ultralight);
    EXPECT_EQ(issuer.ListCard(), Outcome::Failed);
    EXPECT_EQ(view.listing, (std::vector<std::string>{"== Not MFStd card =="}));
}

// ---- Identification ----

TEST_F(ClassicFlowsTest, IdentificationTexts)
{
    struct Case {
        const char* what;
        std::function<void(FakeCard&)> prepare;
        KeyClass result;
        const char* status;
    };
    // Builds each record with InitialisationBlock, the same function the issuer uses to write one.
    const auto initialisation = [](int cell) {
        Block b = InitialisationBlock(cell);
        return b;
    };
    const Case cases[] = {
        {"clean", [](FakeCard&) {}, KeyClass::Transport, "Clean card"},
        {"work card",
         [](FakeCard& c) {
             c.SetTrailer(2, kSystemKey, 0xDD, kSystemKey);
             c.blocks[8][0] = 0x05;
             c.blocks[8][2] = 0x09;
         },
         KeyClass::System, "Рабочая карта 5:9"},
        {"system readers initialisation",
         [&](FakeCard& c) {
             c.SetTrailer(2, kSystemKey, 0xDD, kSystemKey);
             c.blocks[8] = initialisation(6);
         },
         KeyClass::System, "Инициализационная карта для Системных считывателей, Ячейка 6"},
        {"new readers initialisation, this cell", [&](FakeCard& c) { c.blocks[4] = initialisation(3); },
         KeyClass::Transport, "Инициализационная карта для новых считывателей, Ячейка 3"},
        {"new readers initialisation, another cell", [&](FakeCard& c) { c.blocks[4] = initialisation(5); },
         KeyClass::Transport, "Clean card"},
        {"programming", [](FakeCard& c) { c.SetTrailer(1, kDefaultProgrammingKey, 0xDD, kZero); },
         KeyClass::Programming, "Programming card"},
    };
    for (const Case& c : cases) {
        FakeCard card = FakeCard::Classic1K();
        c.prepare(card);
        reader.Insert(card);
        Forget();
        EXPECT_EQ(issuer.IdentifyCard(), c.result) << c.what;
        EXPECT_EQ(view.Status(), c.status) << c.what;
        // Identification reads only: no case writes a block.
        EXPECT_EQ(reader.Count(protocol::cmdWriteBlock), 0u) << c.what;
    }
}

}  // namespace
}  // namespace zelk::issuer
