// ISO/IEC 14443-4 through reader command 0x4A: RATS and the ATS, PPS, block numbers, R-blocks,
// chaining both ways, CID, DESELECT, and cards that do not speak level 4. Expected frames
// follow the block rules of ISO/IEC 14443-4 (rules C, D, 11, 12, 13).
#include <random>

#include <gtest/gtest.h>

#include "plus_host.h"
#include "zelk/readersim/plus_card.h"

namespace zelk::sim {
namespace {

using namespace test;

const Bytes kUid7{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
constexpr std::uint8_t kUnknownCommand = 0x01;  // answered with status 0B by a Plus card

struct Field {
    Reader r;
    PlusHost host{r};
    explicit Field(CardType type = CardType::Plus4K) { r.putCard(makeCard(type, kUid7)); }
    // One raw exchange: the card's frame, or the reader's status byte with the marker 0x100.
    int statusOf(Bytes frame)
    {
        const auto a = host.raw(std::move(frame));
        return a.isStatus ? 0x100 | a.body[0] : -1;
    }
    Bytes frame(Bytes frame)
    {
        const auto a = host.raw(std::move(frame));
        return a.isStatus ? Bytes{} : a.body;
    }
};

TEST(Level4, RatsGivesTheAtsOnceAndOnlyToASelectedCard)
{
    Field f;
    // No card selected yet: nothing in the field answers.
    EXPECT_EQ(f.statusOf({0xE0, 0x70}), 0x100 | code(CardStatus::NoCard));
    EXPECT_EQ(f.host.activate(), PlusCard::ats());
    // TL 5, T0 0x75: FSCI 5 (64 bytes) with TA, TB and TC.
    EXPECT_EQ(PlusCard::ats(), (Bytes{0x05, 0x75, 0x77, 0x81, 0x02}));
    // A second RATS is a protocol error to an active card: it stays mute.
    EXPECT_EQ(f.statusOf({0xE0, 0x70}), 0x100 | code(CardStatus::NoCard));
    // Too short for an option byte and a frame.
    EXPECT_TRUE(f.r.handle(0x4A, Bytes{0x01}).isStatus);
    EXPECT_EQ(f.r.handle(0x4A, Bytes{0x01}).body, Bytes{kNack3});
}

TEST(Level4, CardsWithoutLevel4AreRefusedAsNotSupported)
{
    for (CardType t : {CardType::Classic1K, CardType::Classic4K}) {
        Field f(t);
        f.r.handle(0x45, Bytes{0x00});
        EXPECT_EQ(f.statusOf({0xE0, 0x70}), 0x100 | code(CardStatus::NotSupported)) << cardTypeName(t);
    }
}

TEST(Level4, IBlocksToggleTheBlockNumberAndTheCardAnswersWithTheNumberSent)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    // The card starts at block number 1 and toggles on every I-block whatever number it
    // carries (rule D), so a reader that keeps toggling gets its own number back, and one that
    // repeats a number sees the card's differ.
    struct Case {
        std::uint8_t sent, answered;
    };
    const Case cases[] = {{0x02, 0x02}, {0x03, 0x03}, {0x02, 0x02}, {0x02, 0x03}, {0x03, 0x02}};
    for (const auto& c : cases)
        EXPECT_EQ(f.frame({c.sent, kUnknownCommand}), (Bytes{c.answered, plus::kNotAllowed})) << int(c.sent);
    // After a new RATS the count starts over: 02 is answered 02.
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.frame({0x02, kUnknownCommand}), (Bytes{0x02, plus::kNotAllowed}));
}

TEST(Level4, RBlocksRepeatAcknowledgeOrAreIgnored)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    const Bytes last = f.frame({0x02, kUnknownCommand});  // the card is now at block number 0
    ASSERT_EQ(last, (Bytes{0x02, plus::kNotAllowed}));
    struct Case {
        std::uint8_t pcb;
        Bytes answer;  // empty: the card stays mute
        const char* rule;
    };
    const Case cases[] = {
        {0xB2, last, "R(NAK) with the card's number: its last block again (rule 11)"},
        {0xA2, last, "R(ACK) with the card's number: its last block again (rule 11)"},
        {0xB3, {0xA2}, "R(NAK) with the other number: R(ACK) with the card's (rule 12)"},
        {0xA3, {}, "R(ACK) with the other number and no chain going: ignored"},
    };
    for (const auto& c : cases) {
        const auto a = f.host.raw({c.pcb});
        if (c.answer.empty())
            EXPECT_TRUE(a.isStatus && a.body == Bytes{code(CardStatus::NoCard)}) << c.rule;
        else
            EXPECT_EQ(a.body, c.answer) << c.rule;
    }
    // The terminal's R-block buttons send option byte F0; the reader carries it the same way.
    EXPECT_EQ(f.r.handle(0x4A, Bytes{0xF0, 0xB3}).body, Bytes{0xA2});
}

TEST(Level4, ChainsFromTheReaderAreAcknowledgedAndJoined)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    // WritePerso of 19 bytes in two links: A8 00 40 | 16 key bytes.
    EXPECT_EQ(f.frame({0x12, 0xA8, 0x00, 0x40}), Bytes{0xA2});  // R(ACK), number 0
    Bytes rest{0x03};
    rest.insert(rest.end(), 16, 0x5A);
    EXPECT_EQ(f.frame(rest), (Bytes{0x03, plus::kOk}));
    auto* card = dynamic_cast<PlusCard*>(f.r.cards()[0].get());
    ASSERT_TRUE(card->keys().count(0x4000));
    EXPECT_EQ(card->keys().at(0x4000), filledKey(0x5A));
}

TEST(Level4, AnEndlessChainIsDroppedOnceItOutgrowsEveryCommand)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    Bytes link(40, 0x00);
    int acknowledged = 0;
    for (int i = 0; i < 40; ++i) {
        link[0] = static_cast<std::uint8_t>(0x12 | (i & 1));
        const auto a = f.host.raw(link);
        if (a.isStatus)
            break;
        ++acknowledged;
    }
    // 1024 bytes of chain are taken (26 links of 39), the 27th is one too many.
    EXPECT_EQ(acknowledged, 26);
}

TEST(Level4, AnswersLongerThanTheReadersFrameSizeComeChained)
{
    Field f;
    // FSDI 0: 16-byte frames, so 13 information bytes after PCB and CRC.
    ASSERT_FALSE(f.host.activate(0x00).empty());
    auto* card = dynamic_cast<PlusCard*>(f.r.cards()[0].get());
    card->setLevel(3);
    card->setKey(0x4000, filledKey(0xFF));
    // AuthenticateFirst answers 90 and 16 bytes: 13 in a chained I-block, 4 after R(ACK).
    const Bytes first = f.frame({0x02, 0x70, 0x00, 0x40, 0x00});
    ASSERT_EQ(first.size(), 14u);
    EXPECT_EQ(first[0], 0x12);
    EXPECT_EQ(first[1], plus::kOk);
    const Bytes second = f.frame({0xA3});
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[0], 0x03);
    // The same R(ACK) again, now the card's own number: the last block once more.
    EXPECT_EQ(f.frame({0xA3}), second);
}

TEST(Level4, PpsOnlyRightAfterTheAtsAndOnlyRatesTheCardOffers)
{
    struct Case {
        Bytes pps;
        bool answered;
        const char* why;
    };
    const Case cases[] = {
        {{0xD0, 0x11, 0x0A}, true, "DSI 2, DRI 2: 424 kbit/s both ways"},
        {{0xD0, 0x11, 0x0F}, true, "848 kbit/s both ways"},
        {{0xD0, 0x01}, true, "no PPS1: rates stay"},
        {{0xD0, 0x11, 0x10}, false, "PPS1 high bits are reserved"},
        {{0xD1, 0x11, 0x00}, false, "CID 1, but the card was given CID 0"},
        {{0xD0, 0x12, 0x00}, false, "PPS0 other than 01 or 11"},
    };
    for (const auto& c : cases) {
        Field f;
        ASSERT_FALSE(f.host.activate().empty());
        Bytes pps = c.pps;
        const auto a = f.host.raw(pps);
        if (c.answered)
            EXPECT_EQ(a.body, Bytes{c.pps[0]}) << c.why;
        else
            EXPECT_TRUE(a.isStatus) << c.why;
    }
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    f.frame({0x02, kUnknownCommand});
    EXPECT_TRUE(f.host.raw({0xD0, 0x11, 0x0A}).isStatus) << "PPS after the first block";
    // The reader's own rates: DSI and DRI 0..3.
    EXPECT_EQ(f.r.handle(0x4F, Bytes{2, 2}).body, Bytes{kAck});
    EXPECT_EQ(f.r.handle(0x4F, Bytes{4, 0}).body, Bytes{kNack3});
}

TEST(Level4, ACardGivenACidAnswersOnlyBlocksThatCarryIt)
{
    Field f;
    ASSERT_FALSE(f.host.activate(0x71).empty());  // CID 1
    EXPECT_TRUE(f.host.raw({0x02, kUnknownCommand}).isStatus);
    EXPECT_EQ(f.frame({0x0A, 0x01, kUnknownCommand}), (Bytes{0x0A, 0x01, plus::kNotAllowed}));
    EXPECT_TRUE(f.host.raw({0x0B, 0x02, kUnknownCommand}).isStatus) << "another card's CID";
}

TEST(Level4, DeselectPutsTheCardToSleepUntilWokenAndActivatedAgain)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.frame({0xC2}), Bytes{0xC2});
    EXPECT_EQ(f.r.cards()[0]->state(), PiccState::Halt);
    EXPECT_EQ(f.statusOf({0x02, kUnknownCommand}), 0x100 | code(CardStatus::NoCard));
    // REQA passes a halted card by; WUPA wakes it, and RATS starts level 4 again.
    EXPECT_TRUE(f.r.handle(0x45, Bytes{0x00}).isStatus);
    EXPECT_FALSE(f.r.handle(0x45, Bytes{0x80}).isStatus);
    EXPECT_EQ(f.frame({0xE0, 0x70}), PlusCard::ats());
}

TEST(Level4, GarbageBlocksAtEveryLevelGetOneBoundedAnswerEach)
{
    // A broken host: random blocks with random first bytes and Plus command codes, random
    // lengths up to beyond the card's frame size, at each security level, some within an
    // authenticated session. Seeded, so a failure repeats.
    std::mt19937 rng(4711);
    const std::uint8_t pcbs[] = {0x02, 0x03, 0x12, 0x13, 0xA2, 0xA3, 0xB2, 0xB3, 0xC2, 0xF2, 0x0A, 0xE0, 0xD0};
    const std::uint8_t commands[] = {0xA8, 0xAA, 0x70, 0x72, 0x32, 0x33, 0xA0, 0xA1, 0xA2, 0xA3, 0x00};
    for (unsigned level : {0u, 1u, 3u}) {
        Field f;
        auto* card = dynamic_cast<PlusCard*>(f.r.cards()[0].get());
        card->setLevel(level);
        for (std::uint16_t n = 0x4000; n < 0x4050; ++n)
            card->setKey(n, filledKey(0xFF));
        for (int round = 0; round < 300; ++round) {
            if (round % 50 == 0) {
                // FSDI 5..8: the authentication answers fit in one block.
                ASSERT_FALSE(f.host.activate(static_cast<std::uint8_t>((5 + rng() % 4) << 4)).empty());
                if (level != 0)
                    f.host.authenticate(static_cast<std::uint16_t>(0x4000 + rng() % 80), filledKey(0xFF));
            }
            Bytes frame{pcbs[rng() % std::size(pcbs)]};
            if (rng() % 2)
                frame.push_back(commands[rng() % std::size(commands)]);
            const std::size_t more = rng() % 70;
            for (std::size_t i = 0; i < more; ++i)
                frame.push_back(static_cast<std::uint8_t>(rng()));
            const auto a = f.host.raw(frame);
            if (a.isStatus)
                EXPECT_EQ(a.body.size(), 1u);
            else
                EXPECT_LE(a.body.size() + 2, 256u) << "within the largest FSD";
        }
    }
}

}  // namespace
}  // namespace zelk::sim
