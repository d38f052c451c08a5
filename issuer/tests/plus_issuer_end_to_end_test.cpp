// The Mifare Plus issuer through its own link to readersim on a virtual COM port, with a card
// as the maker delivers it (level 0). The simulated card keeps its own secure messaging and
// checks every MAC; after each operation it is saved back and its keys and blocks compared.
#include <algorithm>
#include <fstream>

#include <gtest/gtest.h>

#include "recording_view.h"
#include "seeded_random.h"
#include "simulated_reader.h"
#include "zelk/common/hex.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/issuer_texts.h"
#include "zelk/issuer/plus_issuer.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::testing {
namespace {

constexpr const char* kUidHex = "04112233445566";
const PlusIssuerKeys kBuiltIn{};
const AesKey kSystemKey = kBuiltIn.testKeys[1];

std::string Hex(const AesKey& key)
{
    return common::toHex(ByteView(key.data(), key.size()));
}

class PlusIssuerOnSimulatedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(reader.Start({"--speed", "115200"}));
        ASSERT_TRUE(Ctl("remove all").starts_with("ok"));
        const std::string reply = Ctl(std::string("new plus4k ") + kUidHex);
        ASSERT_TRUE(reply.starts_with("ok")) << reply;
        link.setTrafficLog({[this](const std::string& line) { OnTraffic(line); }, PlusTrafficSecret});
        view.settings.systemKey = FormatPlusKey(kSystemKey) + "    // Test Key";
        view.settings.facility = 7;
        view.settings.code = 1000;
    }

    void OnTraffic(const std::string& line)
    {
        // The first level-4 request after a masked answer loses its answers to the line.
        if (silenceAfterSecret && line.starts_with("TX 4A") && lastAnswerMasked) {
            silenceAfterSecret = false;
            EXPECT_TRUE(Ctl("fault silent 4").starts_with("ok"));
        }
        if (line.starts_with("RX "))
            lastAnswerMasked = line.starts_with("RX 00: **");
        view.log.push_back(line);
        if (line.starts_with("TX 4A") && ++level4Requests == removeAtRequest) {
            // The card leaves the field: kept as it is, to be brought back later.
            EXPECT_TRUE(Ctl(std::string("save ") + kUidHex + " " + dir.file("away.txt")).starts_with("ok"));
            EXPECT_TRUE(Ctl(std::string("remove ") + kUidHex).starts_with("ok"));
        }
    }

    // The message and the last lines of the log, for a failure.
    std::string Tail() const
    {
        std::string text = view.messages.empty() ? "no message" : view.messages.back().text;
        for (std::size_t i = view.log.size() > 24 ? view.log.size() - 24 : 0; i < view.log.size(); ++i)
            text += "\n" + view.log[i];
        return text;
    }

    std::string Ctl(const std::string& line) { return reader.Ctl(line); }

    // The card on the reader, saved and read back as a Mifare Plus card.
    std::unique_ptr<sim::PlusCard> SavedPlus()
    {
        auto card = Saved();
        if (!dynamic_cast<sim::PlusCard*>(card.get()))
            return nullptr;
        return std::unique_ptr<sim::PlusCard>(static_cast<sim::PlusCard*>(card.release()));
    }

    std::string KeyHex(const sim::PlusCard& card, std::uint16_t number)
    {
        const auto key = card.keys().find(number);
        return key == card.keys().end() ? "absent" : common::toHex(key->second);
    }

    std::string BlockHex(const sim::PlusCard& card, int block) { return common::toHex(card.block(block)); }

    std::unique_ptr<sim::Card> Saved() { return reader.Saved(kUidHex); }

    SimulatedReader reader;
    const testsupport::TempDir& dir = reader.dir;
    IssuerLink link;  // goes before the simulator does
    RecordingView view;
    SeededRandom random{5};
    PlusIssuer issuer{link, view, random};
    int level4Requests = 0;
    int removeAtRequest = -1;
    bool silenceAfterSecret = false;
    bool lastAnswerMasked = false;
};

TEST_F(PlusIssuerOnSimulatedReader, PersonalisesThenMakesAWorkCard)
{
    ASSERT_EQ(issuer.Personalise(), Outcome::Done) << Tail();
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"ОK!", MessageIcon::Information}));
    {
        const auto saved = Saved();
        const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
        ASSERT_TRUE(plus);
        EXPECT_EQ(plus->level(), 3u);
        for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
            EXPECT_EQ(common::toHex(plus->keys().at(n)), Hex(kPlusTransportKey)) << n;
        // Sector 1's trailer, as every level-3 trailer.
        const Bytes trailer{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x78, 0x77,
                            0x88, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(common::toHex(saved->block(7)), common::toHex(trailer));
    }

    view.Clear();
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "OK");
    EXPECT_EQ(view.Status(), "Рабочая карта 7:1000");
    EXPECT_EQ(view.settings.code, 1001);
    const auto saved = Saved();
    const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
    ASSERT_TRUE(plus);
    EXPECT_EQ(common::toHex(plus->keys().at(0x4004)), Hex(kSystemKey));
    EXPECT_EQ(common::toHex(plus->keys().at(0x4005)), Hex(kSystemKey));
    IssuerSettings made = view.settings;
    made.code = 1000;
    const Block number = WorkCardNumberBlock(made, {});
    EXPECT_EQ(common::toHex(saved->block(8)), common::toHex(ByteView(number.data(), number.size())));
}

// The service procedure: the card ends at level 1 as a Classic card whose sector 0 opens with
// the Classic transport key.
TEST_F(PlusIssuerOnSimulatedReader, PersonalisesToLevel1)
{
    ASSERT_EQ(issuer.Personalise(PlusLevel::Level1), Outcome::Done) << Tail();
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"ОK!", MessageIcon::Information}));
    const auto saved = Saved();
    const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->level(), 1u);
    const Bytes trailer{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(common::toHex(saved->block(3)), common::toHex(trailer));
    // The check is the Classic one, made with the reader's Classic authentication (0x50),
    // not an AES authentication the level-1 card would also take.
    const auto classicCheck = std::find(view.log.begin(), view.log.end(), "Mifare Classic sector 0, transport key: 00");
    ASSERT_NE(classicCheck, view.log.end());
    EXPECT_TRUE(
        std::any_of(view.log.begin(), classicCheck, [](const std::string& l) { return l.starts_with("TX 50"); }));
}

TEST_F(PlusIssuerOnSimulatedReader, CardTakenAwayMidPersonalisationIsPersonalisedAgain)
{
    removeAtRequest = 41;  // RATS, then the 40th sector key
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Ошибка записи ключей! Попробуйте повторить.");

    removeAtRequest = -1;
    const std::string reply = Ctl("put " + dir.file("away.txt"));
    ASSERT_TRUE(reply.starts_with("ok")) << reply;
    view.Clear();
    ASSERT_EQ(issuer.Personalise(), Outcome::Done);
    EXPECT_EQ(view.OnlyMessage().text, "ОK!");
    const auto saved = Saved();
    const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->level(), 3u);
}

// A 2K card has no sectors 32 to 39: it answers their key and trailer writes with 0x09, which
// the personalisation passes over. Personalised once more, the card is already at level 3.
TEST_F(PlusIssuerOnSimulatedReader, A2KCardIsPersonalisedPastItsAbsentSectorsThenIsAlreadyLevel3)
{
    ASSERT_TRUE(Ctl("remove all").starts_with("ok"));
    ASSERT_TRUE(Ctl(std::string("new plus2k ") + kUidHex).starts_with("ok"));
    ASSERT_EQ(issuer.Personalise(), Outcome::Done) << Tail();
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"ОK!", MessageIcon::Information}));
    auto card = SavedPlus();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->level(), 3u);
    EXPECT_EQ(KeyHex(*card, 0x403F), Hex(kPlusTransportKey));
    EXPECT_EQ(KeyHex(*card, 0x4040), "absent");

    // Told with the error icon: nothing was written.
    view.Clear();
    EXPECT_EQ(issuer.Personalise(), Outcome::Failed) << Tail();
    EXPECT_EQ(view.OnlyMessage(), (RecordingView::Message{"Уже SL3!", MessageIcon::Error}));
}

// Every kind of card made on a personalised card, checked in the saved image, deleted again,
// and the programming card loaded back; then the key listing of a card with a work sector and
// a programming sector.
TEST_F(PlusIssuerOnSimulatedReader, IssuesEveryCardKindAndReadsItBack)
{
    ASSERT_EQ(issuer.Personalise(), Outcome::Done) << Tail();
    view.settings.cell = 5;
    const int working = FirstDataBlock(view.settings.workingSector);
    const std::uint16_t workingKeyA = static_cast<std::uint16_t>(0x4000 + 2 * view.settings.workingSector);
    const Block init = InitialisationBlock(5);
    const std::string initHex = common::toHex(ByteView(init.data(), init.size()));
    const std::string zeros = common::toHex(Bytes(16, 0));

    view.Clear();
    ASSERT_EQ(issuer.MakeInitialisationCard(InitialisationCard::SystemReaders), Outcome::Done) << Tail();
    EXPECT_EQ(view.Status(), "Инициализационная карта для Системных считывателей, Ячейка 5");
    auto card = SavedPlus();
    ASSERT_TRUE(card);
    EXPECT_EQ(BlockHex(*card, working), initHex);
    EXPECT_EQ(KeyHex(*card, workingKeyA), Hex(kSystemKey));
    EXPECT_EQ(KeyHex(*card, workingKeyA + 1), Hex(kSystemKey));

    view.Clear();
    ASSERT_EQ(issuer.DeleteCard(), Outcome::Done) << Tail();
    EXPECT_EQ(view.Status(), "Clean card");
    card = SavedPlus();
    EXPECT_EQ(BlockHex(*card, working), zeros);
    EXPECT_EQ(KeyHex(*card, workingKeyA), Hex(kPlusTransportKey));

    view.Clear();
    ASSERT_EQ(issuer.MakeInitialisationCard(InitialisationCard::NewReaders), Outcome::Done) << Tail();
    EXPECT_EQ(view.Status(), "Инициализационная карта для новых считывателей, Ячейка 5");
    card = SavedPlus();
    EXPECT_EQ(BlockHex(*card, 4), initHex);
    EXPECT_EQ(KeyHex(*card, 0x4002), Hex(kPlusTransportKey));
    view.Clear();
    ASSERT_EQ(issuer.DeleteCard(), Outcome::Done) << Tail();
    EXPECT_EQ(BlockHex(*SavedPlus(), 4), zeros);

    view.settings.cell = 3;
    view.Clear();
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done) << Tail();
    card = SavedPlus();
    EXPECT_EQ(KeyHex(*card, 0x4002), Hex(kBuiltIn.programmingKey));
    EXPECT_EQ(KeyHex(*card, 0x4003), Hex(kBuiltIn.programmingKey));
    EXPECT_EQ(BlockHex(*card, 5), Hex(kSystemKey));
    unsigned sum = 0;
    for (int b : {4, 5, 6})
        for (std::uint8_t byte : card->block(b))
            sum += byte;
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%4.4x", sum);

    const IssuerSettings made = view.settings;
    view.settings = IssuerSettings{};
    view.settings.systemKey = FormatPlusKey(kPlusTransportKey);
    view.Clear();
    ASSERT_EQ(issuer.LoadSettings(), Outcome::Done) << Tail();
    EXPECT_EQ(view.checksum, checksum);
    EXPECT_EQ(view.settings.cell, 3);
    EXPECT_EQ(view.settings.facility, made.facility);
    EXPECT_EQ(view.settings.code, made.code);
    EXPECT_EQ(ParsePlusKey(view.settings.systemKey), kSystemKey);

    ASSERT_EQ(issuer.ListCard(), Outcome::Done) << Tail();
    ASSERT_EQ(view.listing.size(), 43u);
    EXPECT_EQ(view.listing[1], std::string("Found Mifare Plus 7-byte UID card ") + kUidHex);
    EXPECT_EQ(view.listing[2], "*  0: Transport Key A / Transport Key B");
    EXPECT_EQ(view.listing[3], "*  1: Key A Programming / Key B Programming");
    EXPECT_EQ(view.listing[41], "* 39: Transport Key A / Transport Key B");
    EXPECT_EQ(view.listing[42], "== End reading ==");
}

// A whole run, personalisation to programming card and its loading: neither the transport
// key, the system key nor the programming key appears in any log line, the link's traffic
// lines included.
TEST_F(PlusIssuerOnSimulatedReader, NoKeyBytesInAnyLogLine)
{
    ASSERT_EQ(issuer.Personalise(), Outcome::Done);
    ASSERT_EQ(issuer.MakeWorkCard(), Outcome::Done);
    ASSERT_EQ(issuer.DeleteCard(), Outcome::Done);
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    ASSERT_EQ(issuer.LoadSettings(), Outcome::Done);
    ASSERT_GT(view.log.size(), 300u);
    for (const AesKey& key : {kPlusTransportKey, kSystemKey, kBuiltIn.programmingKey}) {
        // The traffic lines write bytes as "%2.2X " groups; six in a row are a key's.
        std::string groups;
        for (int i = 0; i < 6; ++i) {
            char part[4];
            std::snprintf(part, sizeof part, "%2.2X ", key[i]);
            groups += part;
        }
        for (const std::string& line : view.log) {
            std::string upper = line;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(upper.find(groups), std::string::npos) << line;
            EXPECT_EQ(upper.find(groups.substr(0, groups.size() - 1)), std::string::npos) << line;
            std::string plain = common::toHex(ByteView(key.data(), 6), "");
            for (char& c : plain)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(upper.find(plain), std::string::npos) << line;
        }
    }
}

// A request that gets no answer after one whose answer held the system key: its RX line must
// not show the bytes left over from that answer.
TEST_F(PlusIssuerOnSimulatedReader, NoKeyInTheLineOfAnAnswerThatNeverCame)
{
    ASSERT_EQ(issuer.Personalise(), Outcome::Done);
    ASSERT_EQ(issuer.MakeProgrammingCard(), Outcome::Done);
    view.Clear();
    view.log.clear();
    silenceAfterSecret = true;
    EXPECT_EQ(issuer.LoadSettings(), Outcome::Failed);
    EXPECT_EQ(view.OnlyMessage().text, "Ошибка чтения");
    EXPECT_FALSE(silenceAfterSecret);
    std::string groups;
    for (int i = 0; i < 6; ++i) {
        char part[4];
        std::snprintf(part, sizeof part, "%2.2X ", kSystemKey[i]);
        groups += part;
    }
    for (const std::string& line : view.log)
        EXPECT_EQ(line.find(groups), std::string::npos) << line;
}

}  // namespace
}  // namespace zelk::issuer::testing
