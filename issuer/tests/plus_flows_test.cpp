// The Mifare Plus issuer's operations against an in-process card that computes its side with
// OpenSSL: personalisation from level 0, identification, work, initialisation and programming
// cards, loading settings, deleting and the key listing, with the card's keys and blocks
// checked after each.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fake_plus_card.h"
#include "recording_view.h"
#include "seeded_random.h"
#include "zelk/issuer/issuer_texts.h"
#include "zelk/issuer/plus_issuer.h"

namespace zelk::issuer::testing {
namespace {

constexpr AesKey kFF = kPlusTransportKey;
const PlusIssuerKeys kBuiltIn{};
// The system key of these tests: the first test key.
const AesKey kSystemKey = kBuiltIn.testKeys[0];

constexpr Block16 kLevel3Trailer{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x78, 0x77,
                                 0x88, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

int TrailerOf(int s)
{
    return s < 32 ? 4 * s + 3 : 128 + 16 * (s - 32) + 15;
}

// A card as personalisation leaves it: level 3, every sector key the transport key.
void MakeClean(FakePlusCard& card)
{
    card.level = 3;
    card.keys.clear();
    card.blocks = {};
    for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
        card.keys[n] = kFF;
    for (int s = 0; s < 40; ++s)
        card.blocks[TrailerOf(s)] = kLevel3Trailer;
}

// A card as the maker delivers it.
void MakeDelivered(FakePlusCard& card)
{
    card.level = 0;
    card.keys.clear();
    card.blocks = {};
}

class PlusFlows : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeClean(card);
        view.settings.systemKey = FormatPlusKey(kSystemKey) + "    // Test Key";
        view.settings.workingSector = 2;
        view.settings.facility = 12;
        view.settings.code = 345;
    }

    Block16 WorkingBlock() const { return card.blocks[FirstDataBlock(view.settings.workingSector)]; }

    FakePlusCard card{7};
    RecordingView view;
    SeededRandom random{11};
    PlusIssuer issuer{card, view, random};
};

// ---- Personalisation ----

TEST_F(PlusFlows, PersonalisesADeliveredCardToLevel3)
{
    MakeDelivered(card);
    EXPECT_EQ(issuer.Personalise(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"ОK!", MessageIcon::Information}));
    // 80 sector keys, 40 trailers, 5 configuration keys and the commit.
    EXPECT_EQ(card.persoCommands, 126);
    EXPECT_EQ(card.level, 3);
    for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
        EXPECT_EQ(card.keys.at(n), kFF) << std::hex << n;
    for (std::uint16_t n = 0x9000; n <= 0x9004; ++n)
        EXPECT_EQ(card.keys.at(n), kFF) << std::hex << n;
    for (int s = 0; s < 40; ++s)
        EXPECT_EQ(card.blocks[TrailerOf(s)], kLevel3Trailer) << s;
}

TEST_F(PlusFlows, APersonalisedCardSkipsTheWritesAndIsAlreadyLevel3)
{
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Уже SL3!", MessageIcon::Error}));
    EXPECT_EQ(card.persoCommands, 1);
}

// The card's status for one personalisation write, and how the personalisation ends.
struct PersoCase {
    std::uint16_t address;
    std::uint8_t status;
    const char* message;  // nullptr: "ОK!"
};
// 0x09 is taken like success; any other status stops at once with the step's message. 0x00
// is no Mifare Plus status and must not pass for success either.
constexpr PersoCase kPersoCases[] = {
    {0x4005, 0x09, nullptr},
    {0x0007, 0x09, nullptr},
    {0x9004, 0x09, nullptr},
    {0x4010, 0x0C, "Ошибка записи ключей! Попробуйте повторить."},
    {0x4000, 0x00, "Ошибка записи ключей! Попробуйте повторить."},
    {0x008F, 0x06, "Ошибка записи прав доступа! Попробуйте повторить."},
    {0x0003, 0x00, "Ошибка записи прав доступа! Попробуйте повторить."},
    {0x9002, 0x0C, "Ошибка записи ключей! Попробуйте повторить."},
};

TEST_F(PlusFlows, PersonalisationStatusesTable)
{
    for (const PersoCase& c : kPersoCases) {
        SCOPED_TRACE(c.address);
        MakeDelivered(card);
        card.persoStatus = {{c.address, c.status}};
        view.Clear();
        const Outcome outcome = issuer.Personalise();
        if (!c.message) {
            EXPECT_EQ(outcome, Outcome::Done);
            EXPECT_EQ(view.OnlyMessage().text, "ОK!");
        } else {
            EXPECT_EQ(outcome, Outcome::Failed);
            EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{c.message, MessageIcon::Error}));
            EXPECT_EQ(card.level, 0);
        }
    }
}

TEST_F(PlusFlows, NoCardAndACardTakenAwayMidwayThenPersonalisedAgain)
{
    card.present = false;
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Нет карты");

    MakeDelivered(card);
    card.present = true;
    card.removeAfterPersoCommands = 40;
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Ошибка записи ключей! Попробуйте повторить.");
    EXPECT_EQ(card.level, 0);

    card.present = true;
    card.removeAfterPersoCommands = -1;
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "ОK!");
    EXPECT_EQ(card.level, 3);
}

// How a personalisation ends when the card is not a delivered one, or fails a later step.
TEST_F(PlusFlows, PersonalisationEndings)
{
    // Personalised before and later keyed with the last test key: still "Уже SL3!".
    card.keys[0x4000] = kBuiltIn.testKeys.back();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Уже SL3!", MessageIcon::Error}));

    // Sector 0 opens with neither.
    card.keys[0x4000] = kBuiltIn.testKeys[0];
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Ошибка финальной проверки! Попробуйте повторить.");

    // The level-3 switch key was not taken at personalisation: the switch fails.
    MakeDelivered(card);
    card.persoStatus = {{0x9003, 0x09}};
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Ошибка перевода SL1>>SL3! Попробуйте повторить.");
    EXPECT_EQ(card.level, 1);

    // A card that answers the select but not RATS.
    MakeDelivered(card);
    card.takesRats = false;
    const int persoBefore = card.persoCommands;
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Карта не Mifare Plus", MessageIcon::Error}));
    EXPECT_EQ(card.persoCommands, persoBefore);
}

// ---- Settings ----

TEST_F(PlusFlows, KeyPresetsAndShortKeys)
{
    const auto presets = PlusKeyPresets();
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets[0], "FF.FF.FF.FF-FF.FF.FF.FF-FF.FF.FF.FF-FF.FF.FF.FF    // Default Key");
    for (std::size_t i = 1; i < presets.size(); ++i)
        EXPECT_TRUE(presets[i].ends_with("    // Test Key")) << presets[i];
    for (const std::string& p : presets)
        EXPECT_TRUE(ParsePlusKey(p)) << p;

    // Fifteen bytes stop every operation before the reader is asked anything.
    view.settings.systemKey = "01.02.03.04-05.06.07.08-09.0A.0B.0C-0D.0E.0F";
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Неверная длина ключа!", MessageIcon::Error}));
    EXPECT_EQ(card.firstAuthentications, 0);
}

// The programming key and the test keys are settings: defaults built in, other values taken
// from the view by every operation.
TEST_F(PlusFlows, ProgrammingKeyAndTestKeysAreSettings)
{
    EXPECT_EQ(IssuerSettings{}.plusKeys, kBuiltIn);
    const AesKey own{0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
    view.settings.plusKeys.programmingKey = own;
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    EXPECT_EQ(card.keys.at(0x4002), own);
    EXPECT_EQ(card.keys.at(0x4003), own);
    // A copy with the built-in programming key does not know the card.
    RecordingView other;
    other.settings.systemKey = view.settings.systemKey;
    PlusIssuer builtIn{card, other, random};
    EXPECT_NE(builtIn.IdentifyCard(), KeyClass::Programming);
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::Programming);

    // The final check of a card personalised before tries the last test key of the settings.
    MakeClean(card);
    view.settings.plusKeys.testKeys.back() = own;
    card.keys[0x4000] = own;
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Уже SL3!", MessageIcon::Error}));
    EXPECT_EQ(PlusKeyPresets(view.settings.plusKeys).back(), FormatPlusKey(own) + "    // Test Key");
}

// ---- Issuing ----

TEST_F(PlusFlows, WorkCardOnACleanCard)
{
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::Transport);
    EXPECT_EQ(view.Status(), "Clean card");
    view.Clear();

    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(card.keys.at(0x4004), kSystemKey);
    EXPECT_EQ(card.keys.at(0x4005), kSystemKey);
    EXPECT_EQ(card.keys.at(0x4006), kFF);
    IssuerSettings made = view.settings;
    made.code = 345;
    EXPECT_EQ(WorkingBlock(), WorkCardNumberBlock(made, {}));
    EXPECT_EQ(view.settings.code, 346);
    EXPECT_EQ(view.settings.counter, 1);
    // Identified again at the end: a work card with its number.
    EXPECT_EQ(view.Status(), "Рабочая карта 12:345");
}

TEST_F(PlusFlows, WorkCardInNumberMode1KeysTheSectorAndWritesNoNumber)
{
    view.settings.numberMode = nmUidOnAuthentication;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(card.keys.at(0x4005), kSystemKey);
    EXPECT_EQ(WorkingBlock(), Block16{});
}

TEST_F(PlusFlows, WorkCardRefusals)
{
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    view.Clear();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"!!! Это карта программирования !!!", MessageIcon::Warning}));

    for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
        card.keys[n] = kBuiltIn.testKeys[4];
    view.Clear();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Неизвестная карта");

    // The transport key as system key would make every clean card a work card.
    MakeClean(card);
    view.settings.systemKey = PlusKeyPresets().front();
    const int authenticationsBefore = card.firstAuthentications;
    view.Clear();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text,
              "Ключ Системы совпадает с транспортным ключом! Чистые карты читались бы как рабочие.");
    EXPECT_EQ(card.firstAuthentications, authenticationsBefore);
}

// A key of zeros protects nothing: no operation that writes the system key takes it, and no
// card is even asked anything.
TEST_F(PlusFlows, SystemKeyOfZerosIsRefusedWhereverItWouldBeWritten)
{
    view.settings.systemKey = FormatPlusKey(AesKey{});
    const std::function<Outcome()> refused[] = {
        [&] { return issuer.MakeWorkCard(); },
        [&] { return issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); },
        [&] { return issuer.MakeProgrammingCard(); },
    };
    for (const auto& operation : refused) {
        const int authenticationsBefore = card.firstAuthentications;
        view.Clear();
        EXPECT_EQ(operation(), Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{texts::kSystemKeyIsZero, MessageIcon::Error}));
        EXPECT_EQ(card.firstAuthentications, authenticationsBefore);
    }
    // The card for new readers carries no system key.
    view.Clear();
    EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Done);
}

TEST_F(PlusFlows, WorkCardRefusesBitLengthsTheReadersDoNotHave)
{
    view.settings.standardFormat = false;
    view.settings.bitLength = 6;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{texts::kBadNumberSettings, MessageIcon::Error}));
    EXPECT_EQ(card.firstAuthentications, 0);
}

// Code 65535 is given once: counting stops there, and the same number is not given again.
TEST_F(PlusFlows, CountingStopsAtTheLastCode)
{
    view.settings.code = 65535;
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "Выдан последний код 65535! Измените фасилити или код.");
    EXPECT_EQ(view.settings.code, 65535);
    MakeClean(card);
    view.Clear();
    EXPECT_EQ(issuer.MakeWorkCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Код 65535 уже выдан! Измените фасилити или код.");
    EXPECT_EQ(WorkingBlock(), Block16{});
}

// Every sequence stops at its first failed write: one "Ошибка записи", nothing after it,
// no code given for a card the readers could not read.
struct StopCase {
    const char* name;
    int operation;  // 0 work card, 1 system-readers card, 2 new-readers card, 3 programming card
    std::uint16_t refused;
};
constexpr StopCase kStopCases[] = {
    {"work card, key A", 0, 0x4004},   {"work card, key B", 0, 0x4005},      {"work card, number", 0, 8},
    {"system readers, block", 1, 8},   {"system readers, key B", 1, 0x4005}, {"new readers, block", 2, 4},
    {"programming, key A", 3, 0x4002}, {"programming, block 4", 3, 4},       {"programming, block 5", 3, 5},
};

TEST_F(PlusFlows, SequencesStopAtTheFirstFailedWrite)
{
    for (const StopCase& c : kStopCases) {
        SCOPED_TRACE(c.name);
        MakeClean(card);
        card.refuseWrites = {c.refused};
        view.Clear();
        view.settings.code = 345;
        Outcome outcome{};
        switch (c.operation) {
        case 0: outcome = issuer.MakeWorkCard(); break;
        case 1: outcome = issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); break;
        case 2: outcome = issuer.MakeInitialisationCard(InitialisationCard::NewReaders); break;
        default: outcome = issuer.MakeProgrammingCard(); break;
        }
        EXPECT_EQ(outcome, Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Ошибка записи", MessageIcon::Error}));
        EXPECT_EQ(view.settings.code, 345);
        EXPECT_EQ(view.settings.counter, 0);
        if (c.refused == 0x4004) {
            EXPECT_EQ(card.keys.at(0x4005), kFF);  // key B not written after key A failed
        }
        if (c.refused == 8 && c.operation == 1) {
            EXPECT_EQ(card.keys.at(0x4004), kFF);  // no keys after the block failed
        }
        if (c.refused == 5) {
            EXPECT_EQ(card.blocks[6], Block16{});  // block 6 not written
        }
    }
}

TEST_F(PlusFlows, InitialisationCards)
{
    view.settings.cell = 5;
    EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::SystemReaders), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(WorkingBlock(), InitialisationBlock(5));
    EXPECT_EQ(card.keys.at(0x4004), kSystemKey);
    EXPECT_EQ(view.Status(), "Инициализационная карта для Системных считывателей, Ячейка 5");

    MakeClean(card);
    view.Clear();
    EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Done);
    EXPECT_EQ(card.blocks[4], InitialisationBlock(5));
    EXPECT_EQ(card.keys.at(0x4002), kFF);
    EXPECT_EQ(view.Status(), "Инициализационная карта для новых считывателей, Ячейка 5");

    // A work card is refused for new readers.
    MakeClean(card);
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    view.Clear();
    EXPECT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Рабочая карта! Сначала удалите!", MessageIcon::Error}));
}

TEST_F(PlusFlows, ProgrammingCardLoadsBackWithItsChecksum)
{
    view.settings.cell = 3;
    view.settings.classicAllowed = true;
    view.settings.mask = "00.00.00.00.00.01.02.03";
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    EXPECT_EQ(view.Status(), "Programming card");
    // The system key goes out encrypted, like the two sector keys; the card keeps it in clear.
    EXPECT_EQ(card.encryptedWrites, 3);
    EXPECT_EQ(card.keys.at(0x4002), kBuiltIn.programmingKey);
    EXPECT_EQ(card.keys.at(0x4003), kBuiltIn.programmingKey);
    // Block 4: cell, increment, flags 0x83, mode 0, cells 1, 24 bits, block 8, then 0x51.
    EXPECT_EQ(card.blocks[4], (Block16{3, 1, 0x83, 0, 1, 24, 8, 0x51, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(card.blocks[5], kSystemKey);
    EXPECT_EQ(card.blocks[6], (Block16{0, 0, 0, 0, 0, 1, 2, 3, 12, 0x59, 0x01, 0, 0, 0, 0, 0}));

    const IssuerSettings made = view.settings;
    view.settings = IssuerSettings{};
    view.settings.systemKey = PlusKeyPresets().back();
    view.Clear();
    ASSERT_EQ(issuer.LoadSettings(), Outcome::Done);
    EXPECT_EQ(card.encryptedReads, 1) << "block 5, and only it";
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(view.settings.cell, 3);
    EXPECT_TRUE(view.settings.classicAllowed);
    EXPECT_EQ(view.settings.facility, 12);
    EXPECT_EQ(view.settings.code, 345);
    EXPECT_EQ(ParsePlusKey(view.settings.systemKey), kSystemKey);
    EXPECT_EQ(ParseMask(view.settings.mask), ParseMask(made.mask));
    // The sum of the 48 bytes: 3+1+0x83+1+24+8+0x51, the system key, 1+2+3+12+0x59+1.
    unsigned sum = 3 + 1 + 0x83 + 1 + 24 + 8 + 0x51 + 1 + 2 + 3 + 12 + 0x59 + 1;
    for (auto b : kSystemKey)
        sum += b;
    char expected[8];
    std::snprintf(expected, sizeof expected, "%4.4X", sum);
    EXPECT_EQ(view.checksum, expected);
}

TEST_F(PlusFlows, ProgrammingCardWithoutAWholeSettingsRecordChangesNothing)
{
    struct Case {
        const char* reason;
        int block;
        int byte;  // -1: the whole block
        std::uint8_t value;
    };
    // Each spoils one thing on a good card; the card's ATQA 0x0044 makes it a 2K card.
    const Case cases[] = {
        {"block 4 never written", 4, -1, 0x00},
        {"block 5 never written: no system key", 5, -1, 0x00},
        {"system key the transport key", 5, -1, 0xFF},
        {"working block 9, no first data block", 4, 6, 9},
        {"working sector 33 on a 2K card", 4, 6, 144},
        {"bit length 6", 4, 5, 6},
        {"number mode 6", 4, 3, 6},
        {"Classic-allowed byte 0x52", 4, 7, 0x52},
        {"Classic-allowed byte missing", 4, 7, 0x00},
        {"reserved byte 8 of block 4", 4, 8, 0x01},
        {"reserved byte 11 of block 6", 6, 11, 0x01},
    };
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    const auto good = card.blocks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        card.blocks = good;
        Block16& b = card.blocks[static_cast<std::size_t>(c.block)];
        if (c.byte < 0)
            b.fill(c.value);
        else
            b[static_cast<std::size_t>(c.byte)] = c.value;
        view.Clear();
        const IssuerSettings before = view.settings;
        EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{texts::kNoData, MessageIcon::Error}));
        EXPECT_EQ(view.settingsWritten, 0);
        EXPECT_EQ(view.settings, before);
        EXPECT_EQ(view.checksum, "");
    }
    card.blocks = good;
    EXPECT_EQ(issuer.LoadSettings(), Outcome::Done);
}

TEST_F(PlusFlows, LoadSettingsReadsAllThreeBlocksBeforeChangingAnything)
{
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    // Block 4 is read first by the identification itself; 5 and 6 come after it was read.
    for (std::uint16_t refused : {5, 6}) {
        SCOPED_TRACE(refused);
        card.refuseReads = {refused};
        view.Clear();
        const IssuerSettings before = view.settings;
        EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed);
        EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Ошибка чтения", MessageIcon::Error}));
        EXPECT_EQ(view.settingsWritten, 0);
        EXPECT_EQ(view.settings, before);
        EXPECT_EQ(view.checksum, "");
    }
}

TEST_F(PlusFlows, IdentifiesEachKindOfCard)
{
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::Transport);
    EXPECT_EQ(view.Status(), "Clean card");
    for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
        card.keys[n] = kBuiltIn.testKeys[2];
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None);
    EXPECT_EQ(view.Status(), "Unknown card");
    card.present = false;
    EXPECT_EQ(issuer.IdentifyCard(), KeyClass::None);
    EXPECT_EQ(view.Status(), "Нет карты");
}

TEST_F(PlusFlows, DeletesEachKindOfCard)
{
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    view.Clear();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(card.keys.at(0x4004), kFF);
    EXPECT_EQ(card.keys.at(0x4005), kFF);
    EXPECT_EQ(WorkingBlock(), Block16{});
    EXPECT_EQ(view.Status(), "Clean card");

    view.Clear();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "Карта уже чистая");

    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    view.Clear();
    view.answers = {true, false};
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Cancelled);
    EXPECT_EQ(card.keys.at(0x4002), kBuiltIn.programmingKey);
    view.answers = {true, true};
    view.Clear();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(card.keys.at(0x4002), kFF);
    EXPECT_EQ(card.keys.at(0x4003), kFF);
    for (int b : {4, 5, 6})
        EXPECT_EQ(card.blocks[b], Block16{}) << b;
}

// The clearing of a new-readers initialisation block is checked: a card that keeps it is not
// clean.
TEST_F(PlusFlows, DeletingANewReadersCardChecksTheClearingWrite)
{
    ASSERT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Done);
    card.refuseWrites = {4};
    view.Clear();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Ошибка записи", MessageIcon::Error}));

    card.refuseWrites.clear();
    view.Clear();
    EXPECT_EQ(issuer.DeleteCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(card.blocks[4], Block16{});
}

TEST_F(PlusFlows, KeyListingHas40SectorLines)
{
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    card.keys[0x404F] = kBuiltIn.testKeys[3];
    ASSERT_EQ(issuer.ListCard(), Outcome::Done);
    ASSERT_EQ(view.listing.size(), 43u);
    EXPECT_EQ(view.listing[0], "== Searching... ==");
    EXPECT_EQ(view.listing[1], "Found Mifare Plus 7-byte UID card 04112233445566");
    EXPECT_EQ(view.listing[2], "*  0: Transport Key A / Transport Key B");
    EXPECT_EQ(view.listing[3], "*  1: Key A Programming / Key B Programming");
    EXPECT_EQ(view.listing[4], "*  2: Work Key A / Work Key B");
    EXPECT_EQ(view.listing[41], "* 39: Transport Key A / B?");
    EXPECT_EQ(view.listing[42], "== End reading ==");
}

// No key is ever written to the log: neither the transport key, the system key nor the
// programming key, in any of the ways bytes are written as text.
void ExpectNoKeyIn(const std::vector<std::string>& log, const AesKey& key)
{
    for (const char* format : {"%2.2x", "%2.2X", "%2.2x ", "%2.2X ", "%2.2x.", "%2.2X."}) {
        std::string text;
        for (int i = 0; i < 6; ++i) {
            char part[8];
            std::snprintf(part, sizeof part, format, key[i]);
            text += part;
        }
        if (text.back() == ' ' || text.back() == '.')
            text.pop_back();
        for (const std::string& line : log)
            EXPECT_EQ(line.find(text), std::string::npos) << line;
    }
}

TEST_F(PlusFlows, NoKeyBytesInTheLog)
{
    MakeDelivered(card);
    ASSERT_EQ(issuer.Personalise(), Outcome::Done);
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    ASSERT_EQ(issuer.LoadSettings(), Outcome::Done);
    ASSERT_EQ(issuer.ListCard(), Outcome::Done);
    EXPECT_GT(view.log.size(), 126u);
    for (const AesKey& key : {kFF, kSystemKey, kBuiltIn.programmingKey})
        ExpectNoKeyIn(view.log, key);
}

}  // namespace
}  // namespace zelk::issuer::testing
