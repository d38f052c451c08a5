// The Mifare Plus card layer against an in-process card that keeps its own session and
// computes its side with OpenSSL: activation, block numbers, the first authentication and its
// session keys, the key trial, MACed reads and writes, key writes, and hostile answers.
#include "zelk/issuer/plus_card_access.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_plus_card.h"
#include "seeded_random.h"

namespace zelk::issuer {
namespace {

using testing::FakePlusCard;
using testing::ScriptedAnswer;
using testing::SeededRandom;

AesKey Filled(std::uint8_t value)
{
    AesKey key;
    key.fill(value);
    return key;
}

const AesKey kTransportKey = Filled(0xFF);
const AesKey kSystemKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const AesKey kOtherKey = Filled(0x5A);

// A key's check value as the log lines show it: six lower-case hexadecimal digits.
std::string CheckText(const AesKey& key)
{
    const auto check = KeyCheckValue(key);
    char text[8];
    std::snprintf(text, sizeof text, "%2.2x%2.2x%2.2x", check[0], check[1], check[2]);
    return text;
}

struct PlusFixture : ::testing::Test {
    PlusFixture()
    {
        // Sectors 0..39, both keys the transport key: a freshly personalised card.
        for (int s = 0; s < 40; ++s)
            card.keys[PlusKeyA(s)] = card.keys[PlusKeyB(s)] = kTransportKey;
        access.Keys()[2] = kSystemKey;
        access.Keys()[4] = kTransportKey;
    }
    // Activates the card and lets the entries in `mask` be tried.
    void Activate(std::uint32_t mask = KeyBit(4))
    {
        ASSERT_EQ(access.ActivateCard(), kCardOk);
        access.EnableKeys(mask);
    }

    FakePlusCard card{11};
    SeededRandom random{2223};
    std::vector<std::string> log;
    PlusCardAccess access{card, random, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST_F(PlusFixture, ActivationSelectsAndAsksForRats)
{
    ASSERT_EQ(access.ActivateCard(), kCardOk);
    EXPECT_TRUE(access.Card().active);
    EXPECT_EQ(access.Card().sak, 0x20);
    EXPECT_EQ(access.Card().uidLength, 7);
    EXPECT_TRUE(std::equal(card.uid.begin(), card.uid.end(), access.Card().uid.begin()));
}

TEST_F(PlusFixture, NoCardGivesCardGone)
{
    card.present = false;
    EXPECT_EQ(access.ActivateCard(), kCardGone);
    access.EnableKeys(KeyBit(4));
    Block data;
    EXPECT_EQ(access.ReadPlusBlock(4, data), kCardGone);
    EXPECT_EQ(card.firstAuthentications, 0);
}

// ISO/IEC 14443-4 block numbering rules: the block number starts at 0 after RATS and toggles
// with every I-block: PCB 02, 03, 02, ... and again from 02 after the next activation.
TEST_F(PlusFixture, BlockNumbersToggleFromRats)
{
    Activate();
    const std::uint8_t probe[] = {0x70, 0x01, 0x40, 0x00};  // a malformed command: one I-block each
    PlusAnswer answer;
    for (int i = 0; i < 3; ++i)
        access.SendBlock(probe, answer);
    EXPECT_EQ(card.iBlockPcbs, (std::vector<std::uint8_t>{0x02, 0x03, 0x02}));
    access.ResetField();
    Activate();
    access.SendBlock(probe, answer);
    EXPECT_EQ(card.iBlockPcbs, (std::vector<std::uint8_t>{0x02}));
}

// A full first authentication: both sides end with the same TI and session keys (the card's
// computed by OpenSSL), the counters at 0, and a new RndA every time.
TEST_F(PlusFixture, FirstAuthenticationSharesTheSessionWithTheCard)
{
    Activate();
    ASSERT_EQ(access.AuthenticateKey(kTransportKey, 0x4003), kPlusOk);
    EXPECT_EQ(card.openKey, 0x4003);
    const PlusSession first = access.Session();
    EXPECT_EQ(first.ti, card.ti);
    EXPECT_EQ(first.rndA, card.rndA);
    EXPECT_EQ(first.kenc, card.kenc);
    EXPECT_EQ(first.kmac, card.kmac);
    EXPECT_NE(first.kenc, first.kmac);
    EXPECT_EQ(first.readCounter, 0);
    EXPECT_EQ(first.writeCounter, 0);

    ASSERT_EQ(access.AuthenticateKey(kTransportKey, 0x4003), kPlusOk);
    EXPECT_NE(access.Session().rndA, first.rndA);
    EXPECT_NE(access.Session().kmac, first.kmac);
    EXPECT_EQ(access.Session().kmac, card.kmac);
}

TEST_F(PlusFixture, WrongKeyIsRefusedByTheCard)
{
    Activate();
    EXPECT_EQ(access.AuthenticateKey(kOtherKey, 0x4001), 0x06);
    EXPECT_FALSE(card.openKey.has_value());
}

// The card's RndA' must match in all 16 bytes: one spoilt last byte means it did not prove
// the key.
TEST_F(PlusFixture, RndAIsComparedOnAllSixteenBytes)
{
    Activate();
    card.spoilRndALastByte = true;
    EXPECT_EQ(access.AuthenticateKey(kTransportKey, 0x4001), kCardNotAuthentic);
    EXPECT_EQ(access.AuthenticateSector(0x4001), kCardNotAuthentic);
    EXPECT_FALSE(access.Card().authenticated);
}

// The key trial goes through the enabled entries in order; the log names the entry and its
// check value, never the key.
TEST_F(PlusFixture, KeyTrialFindsTheEntryAndLogsNoKey)
{
    card.keys[PlusKeyB(1)] = kSystemKey;
    Activate(KeyBit(2) | KeyBit(4) | KeyBit(5));
    access.Keys()[5] = kOtherKey;
    ASSERT_EQ(access.AuthenticateSector(PlusKeyB(0)), kCardOk);
    EXPECT_EQ(access.Card().keyIndex, 4);  // entry 2 (system key) tried and refused first
    EXPECT_EQ(card.firstAuthentications, 2);
    EXPECT_EQ(access.OpenedWith(), KeyClass::Transport);
    ASSERT_EQ(access.AuthenticateSector(PlusKeyB(1)), kCardOk);
    EXPECT_EQ(access.Card().keyIndex, 2);
    EXPECT_EQ(access.OpenedWith(), KeyClass::System);
    EXPECT_EQ(card.firstAuthentications, 3);

    EXPECT_EQ(log, (std::vector<std::string>{"Authorise 4001: ", "OK 04, Key check value " + CheckText(kTransportKey),
                                             "Authorise 4003: ", "OK 02, Key check value " + CheckText(kSystemKey)}));
    for (const auto& line : log) {
        EXPECT_EQ(line.find("10 32 54"), std::string::npos) << line;  // the system key's bytes
        EXPECT_EQ(line.find("ff ff ff"), std::string::npos) << line;  // the transport key's
    }
}

// With no entry enabled nothing is sent, and the result is a failure (0x4000's low byte
// would read as success).
TEST_F(PlusFixture, AuthenticationThatTriedNoKeyFails)
{
    Activate(0);
    EXPECT_EQ(access.AuthenticateSector(PlusKeyA(0)), kNoPlusKeyToTry);
    EXPECT_EQ(access.OpenedWith(), KeyClass::None);
    EXPECT_EQ(card.firstAuthentications, 0);
    Block data;
    EXPECT_NE(access.ReadPlusBlock(1, data), kCardOk);
}

// Consecutive accesses under one key number share one authentication; another sector, or a
// failed access, authenticates again.
TEST_F(PlusFixture, OneAuthenticationPerSector)
{
    Activate();
    const Block written{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(access.WritePlusBlock(4, written), kCardOk);
    Block read{};
    ASSERT_EQ(access.ReadPlusBlock(4, read), kCardOk);
    EXPECT_EQ(read, written);
    EXPECT_EQ(card.blocks[4], written);
    ASSERT_EQ(access.ReadPlusBlock(5, read), kCardOk);
    EXPECT_EQ(card.firstAuthentications, 1);
    EXPECT_EQ(access.Session().readCounter, 2);
    EXPECT_EQ(access.Session().writeCounter, 1);

    ASSERT_EQ(access.ReadPlusBlock(8, read), kCardOk);
    EXPECT_EQ(card.firstAuthentications, 2);

    card.spoilNextAnswerMac = true;
    EXPECT_EQ(access.ReadPlusBlock(9, read), kBadAnswerMac);
    ASSERT_EQ(access.ReadPlusBlock(9, read), kCardOk);
    EXPECT_EQ(card.firstAuthentications, 3);
    EXPECT_EQ(log.back(), "ReadData 09");
}

// A key write reaches the card as the entry's key, and the sector then opens only with it.
TEST_F(PlusFixture, KeyWriteSetsTheSectorKey)
{
    Activate(KeyBit(2) | KeyBit(4));
    ASSERT_EQ(access.WritePlusKey(3, 2, false), kCardOk);
    EXPECT_EQ(card.keys[PlusKeyA(3)], kSystemKey);
    ASSERT_EQ(access.WritePlusKey(3, 2, true), kCardOk);
    EXPECT_EQ(card.keys[PlusKeyB(3)], kSystemKey);
    EXPECT_EQ(access.Session().writeCounter, 2);

    access.ResetField();
    Activate(KeyBit(4) | KeyBit(2));
    const Block data{0xAB};
    ASSERT_EQ(access.WritePlusBlock(12, data), kCardOk);
    EXPECT_EQ(access.Card().keyIndex, 2);
    EXPECT_EQ(card.blocks[12], data);
    EXPECT_EQ(log.front(), "WriteKey 02: check value " + CheckText(kSystemKey));
}

// SendBlock keeps at most its 90 bytes and clears all of them first.
TEST_F(PlusFixture, AnswerCopyIsBoundedAndTheBufferCleared)
{
    Activate();
    const std::uint8_t probe[] = {0x33};
    PlusAnswer answer;
    card.script.push_back({std::vector<std::uint8_t>(300, 0xEE)});
    EXPECT_EQ(access.SendBlock(probe, answer), kBadAnswer);
    EXPECT_EQ(answer.length, PlusAnswer::kCapacity);
    std::vector<std::uint8_t> longAnswer(60, 0xEE);
    longAnswer[0] = 0x03;
    longAnswer[1] = kPlusOk;
    card.script.push_back({longAnswer});
    EXPECT_EQ(access.SendBlock(probe, answer), kPlusOk);
    EXPECT_EQ(answer.length, 60u);
    card.script.push_back({{0x02, 0x90, 0x01}});
    EXPECT_EQ(access.SendBlock(probe, answer), kPlusOk);
    EXPECT_EQ(answer.length, 3u);
    EXPECT_TRUE(std::all_of(answer.bytes.begin() + 3, answer.bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

// Hostile answers to a read after a good authentication. Each must fail the read, and the
// next access authenticate again.
struct HostileCase {
    const char* what;
    std::vector<ScriptedAnswer> answers;
    std::uint8_t expected;
};

TEST_F(PlusFixture, HostileAnswersFailTheRead)
{
    const std::vector<HostileCase> cases = {
        {"bare reader ACK (RxData still holds the last answer)", {{{}, true}}, kBadAnswer},
        {"S(WTX) without end", std::vector<ScriptedAnswer>(20, {{0xF2, 0x01}}), kBadAnswer},
        {"R(ACK) block", {{{0xA2}}}, kBadAnswer},
        {"R(NAK) block with two bytes", {{{0xB2, 0x90}}}, kBadAnswer},
        {"S(DESELECT)", {{{0xC2, 0x90}}}, kBadAnswer},
        {"one byte", {{{0x02}}}, kBadAnswer},
        {"300 bytes", {{std::vector<std::uint8_t>(300, 0x02)}}, kBadAnswer},
        {"status 0x00", {{{0x02, 0x00}}}, kBadAnswer},
        {"status only, no data or MAC", {{{0x02, 0x90}}}, kBadAnswer},
        {"data without the MAC", {{{0x02, 0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}, kBadAnswer},
        {"a status from the card", {{{0x02, 0x0B}}}, 0x0B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        card.script.clear();
        Block data{};
        Activate();
        ASSERT_EQ(access.ReadPlusBlock(4, data), kCardOk);
        const int authentications = card.firstAuthentications;
        card.script.assign(c.answers.begin(), c.answers.end());
        EXPECT_EQ(access.ReadPlusBlock(4, data), c.expected);
        EXPECT_FALSE(access.Card().authenticated);
        card.script.clear();
        EXPECT_EQ(access.ReadPlusBlock(4, data), kCardOk);
        EXPECT_EQ(card.firstAuthentications, authentications + 1);
    }
}

// SendBlock itself: only an I-block (PCB 02 or 03 in ISO/IEC 14443-4) with at least two
// bytes carries a status, and 0x00 is none.
TEST_F(PlusFixture, OnlyAnIBlockCarriesAStatus)
{
    const std::vector<HostileCase> cases = {
        {"bare reader ACK", {{{}, true}}, kBadAnswer},
        {"S(WTX) without end", std::vector<ScriptedAnswer>(20, {{0xF2, 0x01}}), kBadAnswer},
        {"R(ACK) block", {{{0xA2}}}, kBadAnswer},
        {"R(NAK) block with two bytes", {{{0xB2, 0x90}}}, kBadAnswer},
        {"S(DESELECT) with two bytes", {{{0xC2, 0x90}}}, kBadAnswer},
        {"I-block with chaining", {{{0x12, 0x90}}}, kBadAnswer},
        {"one byte", {{{0x02}}}, kBadAnswer},
        {"300 bytes", {{std::vector<std::uint8_t>(300, 0x02)}}, kBadAnswer},
        {"status 0x00", {{{0x02, 0x00}}}, kBadAnswer},
        {"status 0x90, block number 1", {{{0x03, 0x90}}}, kPlusOk},
        {"status 0x0B", {{{0x02, 0x0B}}}, 0x0B},
        {"S(WTX) twice, then the answer", {{{0xF2, 0x01}}, {{0xF2, 0x01}}, {{0x02, 0x09}}}, 0x09},
    };
    Activate();
    const std::uint8_t probe[] = {0x33};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        card.script.assign(c.answers.begin(), c.answers.end());
        PlusAnswer answer;
        EXPECT_EQ(access.SendBlock(probe, answer), c.expected);
        EXPECT_LE(answer.length, PlusAnswer::kCapacity);
    }
}

TEST_F(PlusFixture, WrongAnswerMacFailsReadsAndWrites)
{
    Activate();
    Block data{};
    card.spoilNextAnswerMac = true;
    EXPECT_EQ(access.ReadPlusBlock(4, data), kBadAnswerMac);
    card.spoilNextAnswerMac = true;
    EXPECT_EQ(access.WritePlusBlock(4, data), kBadAnswerMac);
    card.spoilNextAnswerMac = true;
    EXPECT_EQ(access.WritePlusKey(1, 4, true), kBadAnswerMac);
}

// A card asking for more time a few times is granted it, then answers.
TEST_F(PlusFixture, WaitingTimeExtensionsAreGranted)
{
    Activate();
    card.script.assign(3, ScriptedAnswer{{0xF2, 0x0B}});
    ASSERT_EQ(access.AuthenticateSector(PlusKeyB(0)), kCardOk);
    EXPECT_EQ(card.wtxGrants, 3);
}

// After a link failure the answer is empty, not the previous one.
TEST_F(PlusFixture, NoStaleAnswerAfterAFailedExchange)
{
    Activate();
    card.present = false;
    const std::uint8_t probe[] = {0x33};
    PlusAnswer answer;
    EXPECT_EQ(access.SendBlock(probe, answer), 0x02);
    EXPECT_EQ(answer.length, 0u);
}

}  // namespace
}  // namespace zelk::issuer
