// The reader protocol table and a host's verdict on an answer's length.
#include "zelk/link/protocol.h"

#include <set>

#include <gtest/gtest.h>

namespace zelk::link::protocol {
namespace {

// Checks the reader protocol table and the helpers built on it. The first test walks commands()
// once and requires each code to be unique, each code to exceed the one before it, and findCommand
// to return that very entry. The remaining tests feed fixed inputs to requestLength, judgeAnswer,
// the speed-code conversions and the answer and status texts, and compare them with the results
// hosts expect. No state is shared between tests; every input comes from the protocol constants.
TEST(Protocol, TableHoldsEveryCommandOnceInCodeOrder)
{
    std::set<std::uint8_t> seen;
    std::uint8_t previous = 0;
    for (const auto& c : commands()) {
        // insert reports false for a code already seen, so a duplicate fails here; the cast makes
        // the stream print the code as a number rather than a raw character.
        EXPECT_TRUE(seen.insert(c.code).second) << int(c.code);
        // The first entry has nothing before it, and cmdResetFieldWithProtocol is exempt from the
        // rising order; it must still be unique and still becomes previous for the next entry.
        if (&c != &commands().front() && c.code != cmdResetFieldWithProtocol) {
            EXPECT_GT(c.code, previous);
        }
        previous = c.code;
        // The addresses are compared, so findCommand has to hand back the table entry itself, not
        // an equal copy.
        EXPECT_EQ(findCommand(c.code), &c);
    }
    // The vocabulary hosts send.
    for (std::uint8_t code :
         {0x00, 0x01, 0x02, 0x03, 0x21, 0x22, 0x23, 0x30, 0x43, 0x45, 0x46, 0x4A, 0x4F, 0x50, 0x51, 0x52,
          0x53, 0x54, 0x55, 0x56, 0x57, 0x5A, 0x5B, 0x5F, 0x60, 0x71, 0x72, 0x73, 0x75, 0x76, 0x77, 0x82})
        EXPECT_NE(findCommand(code), nullptr) << int(code);
    EXPECT_EQ(findCommand(0x99), nullptr);
}

TEST(Protocol, RequestLengths)
{
    const std::uint8_t authorise[] = {paramAuthorise};
    const std::uint8_t guarantee[] = {paramGuarantee};
    const std::uint8_t speed[] = {paramSpeed};
    const std::uint8_t other[] = {0x27};
    const auto& write = *findCommand(cmdWriteParam);
    // For the write-parameter command the length comes from the identifier in the first data byte,
    // not from the 20 bytes offered: 9 for authorise, 7 for guarantee, 2 for speed.
    EXPECT_EQ(requestLength(write, authorise, 20), 9u);
    EXPECT_EQ(requestLength(write, guarantee, 20), 7u);
    EXPECT_EQ(requestLength(write, speed, 20), 2u);
    EXPECT_EQ(requestLength(write, other, 5), 5u) << "other identifiers go as given";
    // Authenticate has a length of 8 even with no data given, while readCard and the unknown
    // command take the given count unchanged.
    EXPECT_EQ(requestLength(*findCommand(cmdAuthenticate), nullptr, 0), 8u);
    EXPECT_EQ(requestLength(*findCommand(cmdReadCard), nullptr, 6), 6u);
    EXPECT_EQ(requestLength(unknownCommand(), nullptr, 3), 3u);
}

// Expected verdicts follow the answer rules hosts apply: a fixed length, an ACK only where no
// data are expected, 8 trailing bytes dropped, the select answer lengths.
TEST(Protocol, VerdictOnAnswers)
{
    // Each case holds the command, the answer code, the received data length, the expected verdict
    // code and the length the verdict keeps.
    struct Case {
        std::uint8_t command, code;
        std::size_t length;
        std::uint8_t verdict;
        std::size_t counted;
    } const cases[] = {
        {cmdHalt, rcAck, 0, rcOk, 0},
        {cmdReselect, rcAck, 0, rcUnexpectedAck, 0},
        {cmdReadParam, rcAck, 0, rcUnexpectedAck, 0},
        {cmdReadParam, rcOk, 1, rcOk, 1},
        {cmdReadBlock, rcOk, 16, rcOk, 16},
        {cmdReadBlock, rcOk, 24, rcOk, 16},
        {cmdReadBlock, rcOk, 17, rcWrongLength, 17},
        {cmdReadBlock, rcOk, 1, rcWrongLength, 1},  // an echo of "51 04" is no block
        {cmdSelect, rcOk, 5, rcWrongLength, 5},
        {cmdSelect, rcOk, 10, rcOk, 10},
        {cmdSelect, rcOk, 15, rcOk, 7},
        {cmdGetInfo, rcOk, 40, rcOk, 40},
        {cmdReadCard, rcOk, 4111, rcOk, 4111},
        {cmdReadCard, rcAck, 0, rcOk, 0},
        {cmdRficReadEeprom, rcOk, 0, rcWrongLength, 0},
        {cmdRficReadEeprom, rcOk, 3, rcOk, 3},
        {cmdRficReset, rcOk, 0, rcOk, 0},
        {cmdReadBlock, 0x0A, 0, 0x0A, 0},
        {cmdReadBlock, rcNoAnswer, 0, rcNoAnswer, 0},
    };
    for (const auto& c : cases) {
        // Worked cases: 24 bytes for a block read count as 16, and 15 for a select count as 7; 17
        // or 1 block bytes give rcWrongLength; an ACK where data are due gives rcUnexpectedAck;
        // codes such as 0x0A and rcNoAnswer pass through unchanged with length 0.
        const Verdict v = judgeAnswer(*findCommand(c.command), c.code, c.length);
        EXPECT_EQ(v.code, c.verdict) << int(c.command) << " code " << int(c.code) << " length " << c.length;
        EXPECT_EQ(v.length, c.counted) << int(c.command) << " length " << c.length;
    }
}

TEST(Protocol, SpeedCodesAndTexts)
{
    // Round trip over the eight codes starting at kFirstSpeedCode: each code gives a baud rate
    // that converts back to the same code.
    for (std::uint8_t code = kFirstSpeedCode; code < kFirstSpeedCode + 8; ++code)
        EXPECT_EQ(speedCodeOfBaud(*baudOfSpeedCode(code)), code);
    EXPECT_EQ(baudOfSpeedCode(7), 115200u);
    // Codes 2 and 11 have no baud rate and 14400 baud has no code, so these lookups return an
    // empty value.
    EXPECT_FALSE(baudOfSpeedCode(2));
    EXPECT_FALSE(baudOfSpeedCode(11));
    EXPECT_FALSE(speedCodeOfBaud(14400));

    EXPECT_EQ(answerText(0x00), "Команда выполнена успешно.");
    // 0x06 shares its text with 0x05, and an unknown code, including 0x0A, gets a generic text
    // ending in the code as two upper-case hex digits.
    EXPECT_EQ(answerText(0x06), answerText(0x05));
    EXPECT_EQ(answerText(0xF7), "Неизвестный код ответа F7.");
    EXPECT_EQ(answerText(0x0A), "Неизвестный код ответа 0A.");
    // Every status from csNoCard to csNoValueLoaded must have a text, while 0x05 and 0x13 give
    // nullptr.
    for (std::uint8_t s = csNoCard; s <= csNoValueLoaded; ++s)
        EXPECT_NE(cardStatusText(s), nullptr) << int(s);
    EXPECT_EQ(cardStatusText(0x05), nullptr);
    EXPECT_EQ(cardStatusText(0x13), nullptr);
}

}  // namespace
}  // namespace zelk::link::protocol
