// The reader's command dispatcher: request lengths, identity and parameters, the field's
// select/halt states, key memory and the whole-card read.
#include "zelk/readersim/reader.h"

#include <random>

#include <gtest/gtest.h>

#include "card_fixture.h"

namespace zelk::sim {
namespace {

using namespace test;

Bytes status(std::uint8_t s)
{
    return Bytes{s};
}

struct Exchange {
    Reader& r;
    ReaderAnswer operator()(std::uint8_t cmd, Bytes data = {}) const { return r.handle(cmd, data); }
};

bool isStatus(const ReaderAnswer& a, std::uint8_t s)
{
    return a.isStatus && a.body == status(s);
}

bool isStatus(const ReaderAnswer& a, CardStatus s)
{
    return isStatus(a, code(s));
}

TEST(Reader, WrongRequestLengthsAreNack3AndUnknownCommandsNack2)
{
    Reader r;
    // One length off the required one for every command (the terminal's request table).
    struct Case {
        std::uint8_t cmd;
        std::size_t len;
    };
    const Case cases[] = {{0x00, 1}, {0x02, 0},  {0x02, 2},  {0x03, 1}, {0x21, 0}, {0x22, 2}, {0x23, 1},
                          {0x43, 1}, {0x45, 0},  {0x45, 2},  {0x46, 1}, {0x50, 7}, {0x50, 9}, {0x51, 0},
                          {0x51, 2}, {0x52, 16}, {0x52, 18}, {0x53, 4}, {0x54, 4}, {0x55, 6}, {0x56, 0},
                          {0x57, 2}, {0x5A, 1},  {0x5B, 5},  {0x5F, 6}, {0x01, 0}, {0x01, 1}, {0x01, 3}};
    for (const auto& c : cases)
        EXPECT_TRUE(isStatus(r.handle(c.cmd, Bytes(c.len, 0x02)), kNack3))
            << std::hex << int(c.cmd) << " len " << c.len;
    for (std::uint8_t cmd : {0x04, 0x20, 0x44, 0x58, 0xFF})
        EXPECT_TRUE(isStatus(r.handle(cmd, {}), kNack2)) << std::hex << int(cmd);
}

TEST(Reader, InformationRecordCarriesWhatHostsRecognise)
{
    Reader r;
    r.identity().name = "Bench reader";
    r.identity().serial = 0x11223344;
    const auto a = r.handle(0x00, {});
    ASSERT_FALSE(a.isStatus);
    ASSERT_EQ(a.body.size(), 40u);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.body.data()), "Bench reader");
    EXPECT_EQ(Bytes(a.body.begin() + 21, a.body.begin() + 24), (Bytes{0x1C, 0x03, 0x00}));
    EXPECT_EQ(Bytes(a.body.begin() + 28, a.body.begin() + 32), (Bytes{0x05, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(Bytes(a.body.begin() + 32, a.body.begin() + 36), (Bytes{0x44, 0x33, 0x22, 0x11}));
    r.identity().name = "a name longer than nineteen characters";
    EXPECT_EQ(r.handle(0x00, {}).body[19], 0) << "the name stays NUL-terminated";
}

TEST(Reader, ParametersReadBackWhatWasWritten)
{
    Reader r;
    Exchange x{r};
    struct Case {
        Bytes write;  // identifier, value
    };
    const Case cases[] = {
        {{0x06, 0x5A}},
        {{0x82, 0xA5}},
        {{0x80, 1, 2, 3, 4, 5, 6, 7, 8}},
        {{0x81, 0x24, 0x12, 0x31, 0, 0, 0}},
        {{0x27, 0x10, 0x27, 0, 0}},
        {{0x28, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x29, 0x01, 0x02, 0x03, 0x04}},
    };
    for (const auto& c : cases) {
        const auto w = x(0x01, c.write);
        EXPECT_FALSE(w.isStatus);
        EXPECT_EQ(w.body.size(), 40u) << "a parameter write answers the information record";
        EXPECT_EQ(x(0x02, {c.write[0]}).body, Bytes(c.write.begin() + 1, c.write.end())) << std::hex << int(c.write[0]);
    }
    EXPECT_EQ(x(0x02, {0x25}).body, (Bytes{0x01, 0x02, 0x03, 0x04})) << "FWT follows FW Time";
    EXPECT_EQ(x(0x02, {0x24}).body.size(), 4u);
    for (std::uint8_t readOnly : {0x24, 0x25, 0x26})
        EXPECT_TRUE(isStatus(x(0x01, {readOnly, 0, 0, 0, 0}), kNack3));
    EXPECT_TRUE(isStatus(x(0x01, {0x99, 0}), kNack3));
    EXPECT_TRUE(isStatus(x(0x02, {0x99}), kNack3));
}

TEST(Reader, SpeedWriteSwitchesTheLineOnlyAfterItsAnswer)
{
    Reader r;
    EXPECT_EQ(r.lineBaud(), 9600u);
    EXPECT_EQ(r.handle(0x02, Bytes{0x02}).body, Bytes{3});
    const auto a = r.handle(0x01, Bytes{0x02, 0x07});
    ASSERT_TRUE(a.switchBaud);
    EXPECT_EQ(*a.switchBaud, 115200u);
    EXPECT_EQ(r.lineBaud(), 9600u) << "the answer itself still leaves at the old speed";
    EXPECT_EQ(r.handle(0x02, Bytes{0x02}).body, Bytes{7});
    for (std::uint8_t bad : {0, 2, 11, 0xFF})
        EXPECT_TRUE(isStatus(r.handle(0x01, Bytes{0x02, bad}), kNack3));
}

class Field : public ::testing::Test {
protected:
    Field()
    {
        r.putCard(makeCard(CardType::Classic1K, kUid4));
        r.putCard(makeCard(CardType::Ultralight, Bytes{0x04, 1, 2, 3, 4, 5, 6}));
    }
    Reader r;
    Exchange x{r};
};

TEST_F(Field, SelectAnswersAtqaSakUidAndHaltedCardsAnswerOnlyWakeUp)
{
    EXPECT_EQ(x(0x45, {0x00}).body, (Bytes{0x04, 0x00, 0x08, 0x04, 0xA1, 0xB2, 0xC3}));
    EXPECT_EQ(x(0x45, {0x00}).body[2], 0x08) << "a selected card hears the next request again";
    EXPECT_TRUE(isStatus(x(0x43), kAck));
    // The Classic card is halted: a full select finds the Ultralight, a second none at all.
    EXPECT_EQ(x(0x45, {0x00}).body, (Bytes{0x44, 0x00, 0x00, 0x04, 1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(isStatus(x(0x43), kAck));
    EXPECT_TRUE(isStatus(x(0x45, {0x00}), CardStatus::NoCard));
    EXPECT_TRUE(isStatus(x(0x51, {4}), CardStatus::NoCard));
    EXPECT_EQ(x(0x45, {0x80}).body[3], 0x04);
    EXPECT_TRUE(isStatus(x(0x45, {0x40}), kNack3));
    EXPECT_TRUE(isStatus(x(0x43), kAck));
    EXPECT_TRUE(isStatus(x(0x43), CardStatus::NoCard));
}

TEST_F(Field, FailedAuthenticationHaltsUntilReselect)
{
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    EXPECT_TRUE(isStatus(x(0x50, {0x02, 4, 1, 2, 3, 4, 5, 6}), CardStatus::AuthRefused));
    EXPECT_TRUE(isStatus(x(0x51, {4}), CardStatus::NoCard));
    EXPECT_EQ(x(0x46).body, Bytes{0x08}) << "reselect answers the SAK";
    EXPECT_TRUE(isStatus(x(0x51, {4}), CardStatus::NotAuthenticated));
    EXPECT_EQ(x(0x50, {0x02, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).body, Bytes{0xFF});
    EXPECT_EQ(x(0x5A).body, Bytes{1}) << "return sector";
    EXPECT_EQ(x(0x51, {4}).body, Bytes(16, 0));
    EXPECT_TRUE(isStatus(x(0x51, {8}), CardStatus::NotAuthenticated));
    EXPECT_TRUE(isStatus(x(0x50, {0x04, 4, 0, 0, 0, 0, 0, 0}), kNack3));
    r.removeCard(kUid4);
    EXPECT_TRUE(isStatus(x(0x46), CardStatus::NoCard));
}

TEST_F(Field, KeyMemoryAuthenticationTriesTheMaskInSlotOrder)
{
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    EXPECT_TRUE(isStatus(x(0x5F, {3, 1, 2, 3, 4, 5, 6}), kAck));
    EXPECT_TRUE(isStatus(x(0x5F, {32, 1, 2, 3, 4, 5, 6}), kNack3));
    EXPECT_EQ(r.keySlot(3), (Key{1, 2, 3, 4, 5, 6}));
    // Slot 3 (wrong key) is tried first, then slot 9 (transport key) opens: mask bytes 08 02 00 00.
    EXPECT_EQ(x(0x50, {0x00, 4, 0x08, 0x02, 0x00, 0x00, 0, 0}).body, Bytes{9});
    EXPECT_EQ(x(0x51, {4}).body.size(), 16u) << "the card was woken after the failed slot";
    EXPECT_TRUE(isStatus(x(0x50, {0x00, 4, 0x08, 0, 0, 0, 0, 0}), CardStatus::AuthRefused));
    EXPECT_TRUE(isStatus(x(0x50, {0x01, 4, 0, 0, 0, 0, 0, 0}), kNack3)) << "an empty mask";
}

TEST_F(Field, EveryAuthenticationModeAnswersOneByteAndKeyMemoryHoldsWhat0x5FStored)
{
    // Sector 2 closed by kKeyA and kKeyB; slots 17 and 18 loaded with them, every other slot
    // keeps the transport key.
    r.findCard(kUid4)->setBlock(11, trailer(kKeyA, {0, 0, 0, 1}, kKeyB));
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    EXPECT_TRUE(isStatus(x(0x5F, {17, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}), kAck));
    EXPECT_TRUE(isStatus(x(0x5F, {18, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}), kAck));
    struct Case {
        Bytes request;  // mode, block, then the key or a 4-byte slot mask and two zero bytes
        Bytes answer;   // empty: authentication refused
    };
    const Case cases[] = {
        // Key memory A (mode 0) and B (mode 1): the slot that matched. Slot k is bit k mod 8 of
        // mask byte k div 8.
        {{0x00, 8, 0x00, 0x00, 0x02, 0x00, 0, 0}, {17}},
        {{0x01, 9, 0x00, 0x00, 0x04, 0x00, 0, 0}, {18}},
        {{0x00, 8, 0x01, 0x00, 0x06, 0x00, 0, 0}, {17}},  // slot 0 (transport key) fails first
        {{0x01, 8, 0x00, 0x00, 0x02, 0x00, 0, 0}, {}},    // slot 17 holds key A, not key B
        {{0x00, 4, 0x00, 0x00, 0x00, 0x80, 0, 0}, {31}},  // the last slot, transport key
        // Keys given, A (mode 2) and B (mode 3): one byte, no slot used.
        {{0x02, 10, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {0xFF}},
        {{0x03, 11, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}, {0xFF}},
        {{0x03, 8, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}, {}},
        {{0x02, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF}},
    };
    for (const auto& c : cases) {
        // A refused authentication halts the card; the issuers reselect it with 0x46.
        ASSERT_EQ(x(0x46).body, Bytes{0x08});
        const auto a = x(0x50, c.request);
        if (c.answer.empty()) {
            EXPECT_TRUE(isStatus(a, CardStatus::AuthRefused)) << int(c.request[0]) << " block " << int(c.request[1]);
        } else {
            EXPECT_FALSE(a.isStatus) << int(c.request[0]) << " block " << int(c.request[1]);
            EXPECT_EQ(a.body, c.answer) << int(c.request[0]) << " block " << int(c.request[1]);
        }
    }
}

TEST_F(Field, FieldResetAndOtherAirProtocolsReachNoSelectedCard)
{
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    EXPECT_TRUE(isStatus(x(0x22), kAck));
    EXPECT_TRUE(isStatus(x(0x51, {4}), CardStatus::NoCard)) << "cards power up idle";
    EXPECT_TRUE(isStatus(x(0x22, {0x01}), kAck));
    EXPECT_TRUE(isStatus(x(0x45, {0x00}), CardStatus::NoCard)) << "ISO 15693 mode";
    EXPECT_TRUE(isStatus(x(0x22, {0x05}), kNack3));
    EXPECT_TRUE(isStatus(x(0x22, {0x00}), kAck));
    EXPECT_TRUE(isStatus(x(0x23), kAck));
    EXPECT_FALSE(r.fieldOn());
    EXPECT_FALSE(x(0x45, {0x00}).isStatus) << "a select switches the field on again";
    EXPECT_TRUE(isStatus(x(0x21, {0x20}), kAck));
    EXPECT_EQ(r.ledByte(), 0x20);
}

TEST_F(Field, WholeCardReadHonoursOptionsMaskAndStopsWithATail)
{
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    // Sectors 0 and 1, with block 0 and trailers: 8 blocks.
    auto a = x(0x5B, {0x00, 0x03, 0, 0, 0, 0});
    ASSERT_FALSE(a.isStatus);
    ASSERT_EQ(a.body.size(), 8u * 16);
    EXPECT_EQ(Bytes(a.body.begin(), a.body.begin() + 4), kUid4);
    EXPECT_EQ(a.body[3 * 16 + 6], 0xFF) << "trailer access bytes";
    EXPECT_EQ(a.body[3 * 16 + 0], 0x00) << "key A reads as zeros";
    // Without block 0 and trailers, sectors 0..15: 16*3 - 1 blocks. Bits beyond the card are ignored.
    a = x(0x5B, {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(a.body.size(), (16u * 3 - 1) * 16);

    // Sector 2 under keys the reader does not hold: the three data blocks of sector 1, then the tail.
    Card* card = r.findCard(kUid4);
    card->setBlock(11, trailer(kKeyA, {0, 0, 0, 1}, kKeyB));
    a = x(0x5B, {0x01, 0x06, 0, 0, 0, 0});
    ASSERT_EQ(a.body.size(), 3u * 16 + 3);
    EXPECT_EQ(Bytes(a.body.end() - 3, a.body.end()), (Bytes{code(CardStatus::AuthRefused), 2, 8}));
    EXPECT_TRUE(isStatus(x(0x51, {4}), CardStatus::NotAuthenticated)) << "the card is left selected";
    // An Ultralight has no sectors.
    x(0x43);
    ASSERT_FALSE(x(0x45, {0x00}).isStatus);
    EXPECT_TRUE(isStatus(x(0x5B, {0, 0xFF, 0, 0, 0, 0}), CardStatus::NotSupported));
}

TEST_F(Field, AnyCommandWithAnyDataGetsOneAnswer)
{
    // Garbage from a broken host: every command code with random data of many lengths, on a
    // selected and authenticated card. Each request gets exactly one well-formed answer.
    std::mt19937 rng(1234);
    for (int round = 0; round < 20; ++round) {
        x(0x45, {0x00});
        x(0x50, {0x02, static_cast<std::uint8_t>(rng() % 64), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
        for (int cmd = 0; cmd < 256; ++cmd) {
            if (cmd == 0x01 || cmd == 0x5F)
                continue;  // would change the reader's speed or keys for the rounds after
            Bytes data(rng() % 24);
            for (auto& b : data)
                b = static_cast<std::uint8_t>(rng());
            const auto a = r.handle(static_cast<std::uint8_t>(cmd), data);
            if (a.isStatus) {
                EXPECT_EQ(a.body.size(), 1u);
            }
            EXPECT_LE(a.body.size(), 4096u);
        }
    }
}

}  // namespace
}  // namespace zelk::sim
