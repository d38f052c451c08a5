// The panels' models against a fake reader: what each action sends, what it refuses to send,
// and what it makes of the answer.
#include <gtest/gtest.h>

#include "fake_link.h"
#include "model_fixture.h"
#include "zelk/terminal/card_dump_model.h"
#include "zelk/terminal/level3_model.h"
#include "zelk/terminal/mifare_model.h"
#include "zelk/terminal/reader_model.h"
#include "zelk/terminal/timings_model.h"
#include "zelk/testsupport/fakes.h"

namespace zelk::terminal {
namespace {

using ReaderModelTest = ModelTest;

TEST_F(ReaderModelTest, ReadParameterShowsTheValue)
{
    // Positions in kReaderParameters: 0 speed, 1 common flags, 2 authorise, 3 guarantee.
    struct Case {
        std::size_t index;
        Bytes answer;
        int speedIndex;
        std::string text;
    };
    // The speed answer maps to a list index by subtracting 3: 03 is index 0 and 0A is index 7.
    // Codes outside 03 to 0A give -1. Other parameters come back as hex text.
    const Case cases[] = {
        {0, {0x03}, 0, ""},   // 9600 bit/s
        {0, {0x0A}, 7, ""},   // 921600 bit/s
        {0, {0x02}, -1, ""},  // below the list
        {0, {0x0B}, -1, ""},  // above it
        {1, {0x5A}, -1, "5A "},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}, -1, "01 02 03 04 05 06 07 08"},
        {3, {1, 2, 3, 4, 5, 6}, -1, "01 02 03 04 05 06"},
    };
    ReaderModel m(ex);
    for (const auto& c : cases) {
        answer(0, c.answer);
        const auto v = m.readParameter(c.index);
        ASSERT_TRUE(v.has_value()) << c.index;
        EXPECT_EQ(v->speedIndex, c.speedIndex) << c.index;
        EXPECT_EQ(v->text, c.text) << c.index;
        // Each read sends only the parameter's identifier.
        EXPECT_EQ(link.sent, Bytes{kReaderParameters[c.index].id});
    }
    // Code FF is the no-reader result, so the read yields nothing for the panel to show.
    answer(0xFF);
    EXPECT_FALSE(m.readParameter(2).has_value()) << "a failed read leaves the value as it was";
}

TEST_F(ReaderModelTest, WriteParameterRefusesWhatItCannotSend)
{
    ReaderModel m(ex);
    // Each refusal returns before the exchange: no speed chosen (-1), three bytes where parameter
    // 2 reads back eight, or text that is not hex.
    EXPECT_EQ(m.writeParameter(0, -1, "").status, ReaderModel::ParameterWrite::NoSpeed);
    EXPECT_EQ(m.writeParameter(2, 0, "01 02 03").status, ReaderModel::ParameterWrite::BadValue);
    EXPECT_EQ(m.writeParameter(1, 0, "zz").status, ReaderModel::ParameterWrite::BadValue);
    EXPECT_TRUE(nothingSent());

    answer(0, Bytes(40, 0));  // the reader answers a write with its information record
    const auto w = m.writeParameter(0, 4, "ignored for the speed");
    EXPECT_EQ(w.status, ReaderModel::ParameterWrite::Sent);
    EXPECT_EQ(w.code, 0);
    // The write carries the identifier and then the speed code, which is index 4 plus 3 = 7.
    EXPECT_EQ(link.sent, (Bytes{0x02, 0x07})) << "115200 bit/s is code 7";
}

TEST_F(ReaderModelTest, LedsFieldAndPower)
{
    ReaderModel m(ex);
    // The arguments are packed into one byte: buzzer setting 2 gives 0x20, and 1 in the last
    // argument gives 0x80.
    m.setLedsAndBuzzer(0, 0, 2, 0);  // buzzer "twice"
    EXPECT_EQ(link.sent, Bytes{0x20});
    m.setLedsAndBuzzer(0, 0, 0, 1);  // "common": the reader's default
    EXPECT_EQ(link.sent, Bytes{0x80});
    // resetField goes out as command 0x22 carrying the protocol index minus one (2 gives 01).
    // Index 0 sends no byte.
    m.resetField(2);  // second air protocol after the default
    EXPECT_EQ(link.lastCommand, 0x22);
    EXPECT_EQ(link.sent, Bytes{0x01});
    m.resetField(0);
    EXPECT_EQ(link.sent, Bytes{});
    m.fieldOff();
    EXPECT_EQ(link.lastCommand, 0x23);
    m.minimisePower();
    EXPECT_EQ(link.lastCommand, 0x03);
}

TEST_F(ModelTest, TimingIsASignedLittleEndianNumber)
{
    TimingsModel m(ex);
    struct Case {
        std::uint8_t code;
        Bytes answer;
        const char* text;
    };
    // 10 27 00 00 is 0x2710 = 10000, and FF FF FF FF read as signed is -1. A two-byte answer and a
    // failed exchange both show 0.
    const Case cases[] = {
        {0, {0x10, 0x27, 0x00, 0x00}, "10000"},
        {0, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
        {0, {0x10, 0x27}, "0"},  // short
        {0xFF, {}, "0"},         // no reader
    };
    for (const auto& c : cases) {
        answer(c.code, c.answer);
        EXPECT_EQ(m.readTiming(link::protocol::paramFwtTx), c.text);
        // The request is the parameter identifier alone, whatever the answer.
        EXPECT_EQ(link.sent, Bytes{0x26});
    }
}

TEST_F(ModelTest, Level3)
{
    Level3Model m(ex);
    // fullSelect and wakeUp each send one fixed byte, 00 and 80.
    m.fullSelect();
    EXPECT_EQ(link.sent, Bytes{0x00});
    m.wakeUp();
    EXPECT_EQ(link.sent, Bytes{0x80});
    m.halt();
    EXPECT_EQ(link.lastCommand, 0x43);
    m.reselect();
    EXPECT_EQ(link.lastCommand, 0x46);
}

using MifareModelTest = ModelTest;

// The block in work goes out modulo 256; a page write takes the offset alone.
TEST_F(MifareModelTest, BlockInWork)
{
    MifareModel m(ex);
    struct Case {
        int sector, offset;
        int block, shownSector;
        bool trailer;
        std::uint8_t sent;
    };
    // Sector 35 offset 1 is 128 + 3*16 + 1 = 177. Sector 40 offset 0 is block 256, which goes out
    // as 0 because one byte carries the block.
    const Case cases[] = {
        {1, 0, 4, 1, false, 4},       {31, 3, 127, 31, true, 127}, {35, 1, 177, 35, false, 177},
        {39, 15, 255, 39, true, 255}, {40, 0, 256, 40, false, 0},
    };
    for (const auto& c : cases) {
        m.setPosition(c.sector, c.offset);
        const auto p = m.position();
        EXPECT_EQ(p.block, c.block);
        EXPECT_EQ(p.sector, c.shownSector);
        EXPECT_EQ(p.trailer, c.trailer);
        m.readBlock();
        EXPECT_EQ(link.sent, Bytes{c.sent}) << c.block;
    }
    // Offset 5 lies past a four-block sector, yet writePage sends 05 alone, followed by the first
    // four typed bytes; the fifth, 00, is left out.
    m.setPosition(2, 5);
    ASSERT_TRUE(m.writePage("DE AD BE EF 00").has_value());
    EXPECT_EQ(link.sent, (Bytes{0x05, 0xDE, 0xAD, 0xBE, 0xEF}));
}

TEST_F(MifareModelTest, InputThatDoesNotParseSendsNothing)
{
    MifareModel m(ex);
    // A key needs exactly six hex bytes, a block sixteen and a page four. The decimals take digits
    // only, so a sign or a point refuses them.
    EXPECT_FALSE(m.authenticate(KeyType::A, "FF FF").has_value());
    EXPECT_FALSE(m.authenticate(KeyType::B, "FF FF FF FF FF GG").has_value());
    EXPECT_FALSE(m.storeKey(1, "").has_value());
    EXPECT_FALSE(m.writeBlock("00 11 22").has_value());
    EXPECT_FALSE(m.writePage("00 11 2").has_value());
    EXPECT_FALSE(m.increment("-1").has_value());
    EXPECT_FALSE(m.decrement("1.5").has_value());
    // None of the refused inputs reached the link.
    EXPECT_TRUE(nothingSent());
}

TEST_F(MifareModelTest, CommandsOnTheBlockInWork)
{
    MifareModel m(ex);
    // Sector 1 offset 1 is block 5, and each block command below sends it after its leading byte.
    m.setPosition(1, 1);
    ASSERT_TRUE(m.authenticate(KeyType::B, "B0 B1 B2 B3 B4 B5").has_value());
    EXPECT_EQ(link.sent, (Bytes{0x03, 0x05, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}));
    m.authenticateFromKeyMemory(9);
    EXPECT_EQ(link.sent, (Bytes{0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(m.storeKey(3, "F5.C9.F5.F1.C9.C3").has_value());
    EXPECT_EQ(link.sent, (Bytes{0x03, 0xF5, 0xC9, 0xF5, 0xF1, 0xC9, 0xC3}));
    // The amount goes out little-endian after the block: 100 is 64 00 00 00, and 4294967297 wraps
    // to 1.
    ASSERT_TRUE(m.increment("100").has_value());
    EXPECT_EQ(link.sent, (Bytes{0x05, 0x64, 0x00, 0x00, 0x00}));
    ASSERT_TRUE(m.decrement("4294967297").has_value()) << "decimal input wraps";
    EXPECT_EQ(link.sent, (Bytes{0x05, 0x01, 0x00, 0x00, 0x00}));
    m.transfer();
    EXPECT_EQ(link.lastCommand, 0x56);
    m.restore();
    EXPECT_EQ(link.lastCommand, 0x57);
    m.returnSector();
    EXPECT_EQ(link.lastCommand, 0x5A);
}

TEST_F(MifareModelTest, WriteAsksForEveryFourthBlock)
{
    MifareModel m(ex);
    struct Case {
        int sector, offset;
        bool asks;
    };
    // Confirmation is asked for the addresses 3 modulo 4: 7, 131 and 143 ask, while 6 and 140 do
    // not.
    const Case cases[] = {{1, 3, true}, {1, 2, false}, {32, 3, true}, {32, 12, false}, {32, 15, true}};
    for (const auto& c : cases) {
        m.setPosition(c.sector, c.offset);
        EXPECT_EQ(m.writeAsks(), c.asks) << m.blockAddress();
    }
}

// Worked examples of the Mifare Classic value block and transport trailer (FF 07 80).
TEST_F(MifareModelTest, BlocksBuiltAndDecodedOnTheHost)
{
    // Empty texts give value 0 and address 0, whose inverses are FF FF FF FF and FF.
    EXPECT_EQ(MifareModel::valueBlockText("100", "5"), "64 00 00 00 9B FF FF FF 64 00 00 00 05 FA 05 FA");
    EXPECT_EQ(MifareModel::valueBlockText("100", "x"), std::nullopt);
    EXPECT_EQ(MifareModel::valueBlockText("", ""), "00 00 00 00 FF FF FF FF 00 00 00 00 00 FF 00 FF")
        << "empty decimal text is 0";
    const std::string ff = "FF FF FF FF FF FF";
    EXPECT_EQ(MifareModel::sectorTrailerText(ff, {0, 0, 0, 1}, ff), "FF FF FF FF FF FF FF 07 80 00 FF FF FF FF FF FF");
    // A key of other than six bytes on either side makes no trailer.
    EXPECT_EQ(MifareModel::sectorTrailerText(ff, {0, 0, 0, 1}, "FF"), std::nullopt);
    EXPECT_EQ(MifareModel::sectorTrailerText("FF", {0, 0, 0, 1}, ff), std::nullopt);

    const auto trailer = MifareModel::decode("FF FF FF FF FF FF FF 07 80 69 FF FF FF FF FF FF");
    EXPECT_EQ(trailer.access, (std::array<int, 4>{0, 0, 0, 1}));
    EXPECT_EQ(trailer.value, "-");
    const auto broken = MifareModel::decode("FF FF FF FF FF FF FE 07 80 69 FF FF FF FF FF FF");
    // Undecodable access bits mark only their own place with kAccessError.
    EXPECT_EQ(broken.access, (std::array<int, 4>{MifareModel::kAccessError, 0, 0, 1}));
    const auto value = MifareModel::decode("64 00 00 00 9B FF FF FF 64 00 00 00 05 FA 05 FA");
    EXPECT_EQ(value.value, "100");
    EXPECT_EQ(value.address, "5");
    const auto text = MifareModel::decode("Press \"Authorise Key A\"");
    // Text that is not hex gives 8 in every place rather than a condition from 0 to 7.
    EXPECT_EQ(text.access, (std::array<int, 4>{8, 8, 8, 8}));
}

class CardDumpModelTest : public ModelTest {
protected:
    testsupport::FakeTimer timer;
    RficModel rfic{ex};
    TicketLoop loop{ex, rfic, timer};
    // The dump model is given the ticket loop so that a read can halt it.
    CardDumpModel model{ex, loop};
};

TEST_F(CardDumpModelTest, HaltsTheTicketLoopBeforeTheLongAnswer)
{
    // onIo records whether the loop still runs at the moment the request goes out.
    ASSERT_TRUE(loop.startOrStop());
    int shown = 0;
    loop.onChange = [&] { ++shown; };
    bool loopRanDuringRead = true;
    link.onIo = [&] { loopRanDuringRead = loop.running(); };
    const auto request = CardDumpModel::request("FF FF 00 00 00", false, false);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(loop.running()) << "building the request changes nothing";
    Bytes card(35, 0xAB);  // two blocks and a tail with the return code
    card[32] = 0x01;
    card[33] = 0x02;
    card[34] = 0x03;
    answer(0, card);
    // Two 16-byte blocks give two listing lines, and the three bytes after them give the Ret Code
    // line.
    const auto lines = model.read(*request);
    EXPECT_FALSE(loopRanDuringRead);
    // Stopped as STOP stops it, so that its button offers START again.
    EXPECT_EQ(loop.view().status, "Stopped");
    // The change callback fires once, for the halt.
    EXPECT_EQ(shown, 1);
    // The five mask bytes follow the leading 03.
    EXPECT_EQ(link.sent, (Bytes{0x03, 0xFF, 0xFF, 0x00, 0x00, 0x00}));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"000: AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB",
                                        "001: AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB", "Ret Code: 01 02 03"}));
    // A failed exchange gives no lines at all.
    answer(0xFF);
    EXPECT_TRUE(model.read(*request).empty()) << "no listing when the reader failed";
}

TEST_F(CardDumpModelTest, MaskThatDoesNotParse)
{
    // Starting the timer directly makes the loop count as running; a refused mask must leave it
    // so.
    timer.start(100);
    // A mask needs five hex bytes, so one byte or a bad digit refuses the request.
    EXPECT_FALSE(CardDumpModel::request("FF", true, true).has_value());
    EXPECT_FALSE(CardDumpModel::request("FF FF FF FF FG", true, true).has_value());
    EXPECT_TRUE(loop.running()) << "nothing sent, nothing halted";
    EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace zelk::terminal
