#include "zelk/terminal/command_exchange.h"

#include <vector>

#include <gtest/gtest.h>

#include "fake_link.h"
#include "zelk/common/bytes.h"
#include "zelk/terminal/ticket_loop.h"
#include "zelk/testsupport/fakes.h"

namespace zelk::terminal {
namespace {

using fakes::FakeLink;

class ExchangeTest : public ::testing::Test {
protected:
    std::uint8_t run(std::uint8_t cmd, std::uint8_t code, Bytes answer)
    {
        link.code = code;
        link.answerData = std::move(answer);
        return ex.ExecCommand(cmd);
    }
    FakeLink link;
    CommandExchange ex{link};
};

TEST_F(ExchangeTest, FinalCodes)
{
    struct Case {
        const char* what;
        std::uint8_t command;
        std::uint8_t code;
        std::size_t answerLen;
        std::uint8_t result;
        std::int32_t rxLen;
    };
    const Case cases[] = {
        {"ACK to Halt", 0x43, 0x55, 0, 0x00, 0},
        {"ACK to ReSelect", 0x46, 0x55, 0, 0xF2, 0},
        {"ACK to read parameter", 0x02, 0x55, 0, 0xF2, 0},
        {"read block of 24 bytes: 8 dropped", 0x51, 0, 24, 0x00, 16},
        {"read block of 17 bytes", 0x51, 0, 17, 0xF1, 17},
        {"select answer of 5 bytes", 0x45, 0, 5, 0xF1, 5},
        {"select answer of 10 bytes", 0x45, 0, 10, 0x00, 10},
        {"read parameter, any length", 0x02, 0, 3, 0x00, 3},
        {"get info", 0x00, 0, 40, 0x00, 40},
        {"get info of 48 bytes", 0x00, 0, 48, 0x00, 40},
        {"HiTAG takes any length", 0x30, 0, 5, 0x00, 5},
        {"link failure passes", 0x51, 0xFF, 0, 0xFF, 0},
        {"NACK passes", 0x50, 0x03, 0, 0x03, 0},
        {"default display consumes two bytes", 0x5A, 0, 5, 0x00, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.command, c.code, Bytes(c.answerLen, 0x00)), c.result) << c.what;
        EXPECT_EQ(ex.RxLen, c.rxLen) << c.what;
    }
}

// An ACK is a success only where no answer data are expected: the expected column of the
// command table, looked up row by row (0x4F stands for a code outside the table).
TEST_F(ExchangeTest, AckIsSuccessOnlyWhereNoDataAreExpected)
{
    const std::uint8_t expectingData[] = {0x00, 0x01, 0x02, 0x45, 0x46, 0x50, 0x51, 0x72, 0x75};
    const std::uint8_t expectingNone[] = {0x03, 0x21, 0x22, 0x82, 0x23, 0x30, 0x43, 0x4A, 0x52, 0x53, 0x54, 0x55,
                                          0x56, 0x57, 0x5A, 0x5B, 0x5F, 0x60, 0x71, 0x73, 0x76, 0x77, 0x4F};
    ex.TxData[0] = 0x06;
    for (std::uint8_t cmd : expectingData)
        EXPECT_EQ(run(cmd, 0x55, {}), 0xF2) << std::hex << int(cmd);
    for (std::uint8_t cmd : expectingNone)
        EXPECT_EQ(run(cmd, 0x55, {}), 0x00) << std::hex << int(cmd);
}

TEST_F(ExchangeTest, RequestLengthsAndTrafficLines)
{
    std::vector<std::string> lines;
    ex.onTraffic = [&](const std::string& l) { lines.push_back(l); };
    ex.address = [] { return std::uint8_t{9}; };
    ex.TxData[0] = 0x80;
    ex.TxLen = 3;
    run(0x01, 0x55, {});
    EXPECT_EQ(link.sent.size(), 9u) << "parameter 0x80 carries 8 bytes";
    ex.TxData[0] = 0x24;
    ex.TxLen = 5;
    run(0x01, 0x55, {});
    EXPECT_EQ(link.sent.size(), 5u) << "other identifiers send TxLen";
    ex.TxData[0] = 0x01;
    run(0x82, 0x55, {});
    EXPECT_EQ(link.lastCommand, 0x22);
    EXPECT_EQ(link.sent, Bytes{0x01});
    EXPECT_EQ(link.lastAddress, 9);
    EXPECT_EQ(lines[4], "TX 22: 01 ");
    EXPECT_EQ(lines[5], "RX 55: ");
    run(0x51, 0, {0xAB, 0x01});
    EXPECT_EQ(lines.back(), "RX 00: AB 01 ");
}

TEST_F(ExchangeTest, Displays)
{
    // 4-byte UID: bytes 6 5 4 3; ATQ most significant first.
    run(0x45, 0, {0x04, 0x00, 0x08, 0x11, 0x22, 0x33, 0x44});
    EXPECT_EQ(ex.display().card.uid, "44 33 22 11");
    EXPECT_EQ(ex.display().card.sak, "08");
    EXPECT_EQ(ex.display().card.atq, "00 04");
    // 7-byte UID: byte 3, then 9 down to 4.
    run(0x45, 0, {0x44, 0x00, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_EQ(ex.display().card.uid, "04: 06 05 04 03 02 01 ");
    run(0x45, 0, {0x04, 0x00, 0x08});
    EXPECT_EQ(ex.display().card.uid, "");
    EXPECT_EQ(ex.display().card.sak, "08");
    run(0x45, 0, {1, 2, 3, 4, 5});
    EXPECT_EQ(ex.display().card.atq, "") << "a bad length leaves the fields empty";

    Bytes info(40, 0);
    const char name[] = "Zelk reader";
    std::copy(name, name + sizeof name - 1, info.begin());
    info[28] = 0x05;
    info[29] = 0x00;
    info[30] = 0x0C;
    info[31] = 0x00;
    run(0x00, 0, info);
    EXPECT_EQ(ex.display().info.name, "Zelk reader");
    EXPECT_EQ(ex.display().info.protocol, "00 0C 00 05");
    // A reader's texts are in windows-1251, as every text of the program.
    const char cyrillic[] =
        "\xD1\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xE5\xEB\xFC \xB9"
        "1";
    std::fill(info.begin(), info.begin() + 20, 0);
    std::copy(cyrillic, cyrillic + sizeof cyrillic - 1, info.begin());
    run(0x00, 0, info);
    EXPECT_EQ(ex.display().info.name, "Считыватель №1");

    run(0x60, 0, {0x00, 0x00, 0xAA, 0xBB});
    EXPECT_EQ(ex.display().fields.collision, "00 ");
    EXPECT_EQ(ex.display().fields.rxData, "AA BB ");
    run(0x60, 0, {0x01, 0x01, 0x0E});
    EXPECT_EQ(ex.display().fields.rxError, "0E ");
    EXPECT_EQ(ex.display().fields.rxData, "");
}

// Which read-out each command's answer feeds, code by code as the terminal sends them; a code
// outside the table gets the default display.
TEST_F(ExchangeTest, DisplayOfEveryCommand)
{
    struct Case {
        AnswerDisplay::Kind kind;
        std::vector<std::uint8_t> commands;
    };
    const Case cases[] = {
        {AnswerDisplay::ReaderInfo, {0x00}},
        {AnswerDisplay::CardId, {0x45}},
        {AnswerDisplay::BlockContent, {0x51}},
        {AnswerDisplay::Default, {0x03, 0x4F, 0x5A, 0x60, 0x71, 0x72, 0x73, 0x75, 0x76, 0x77, 0x99}},
        {AnswerDisplay::None,
         {0x01, 0x02, 0x21, 0x22, 0x82, 0x23, 0x30, 0x43, 0x46, 0x4A, 0x50, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x5B,
          0x5F}},
    };
    ex.TxData[0] = 0x06;
    for (const auto& c : cases)
        for (std::uint8_t cmd : c.commands) {
            run(cmd, 0x55, {});
            EXPECT_EQ(ex.display().kind, c.kind) << std::hex << int(cmd);
        }
}

// A parameter write is sized by its identifier even when TxLen was left at 0; what TxLen sizes
// never reaches past the buffer.
TEST_F(ExchangeTest, RequestLengthsStayInsideTheBuffer)
{
    struct Case {
        std::uint8_t command, first;
        std::int32_t txLen;
        std::size_t sent;
    };
    const Case cases[] = {
        {0x01, 0x02, 0, 2},  {0x01, 0x81, 0, 7},
        {0x01, 0x24, 0, 0},  {0x01, 0x24, 20000, kExchangeBufferSize},
        {0x01, 0x24, -5, 0}, {0x60, 0x00, 20000, kExchangeBufferSize},
        {0x60, 0x00, -5, 0},
    };
    for (const auto& c : cases) {
        ex.TxData[0] = c.first;
        ex.TxLen = c.txLen;
        run(c.command, 0x55, {});
        EXPECT_EQ(link.sent.size(), c.sent)
            << std::hex << int(c.command) << " " << int(c.first) << std::dec << " TxLen " << c.txLen;
    }
}

TEST_F(ExchangeTest, WriteErrorReopensThePort)
{
    ex.configuredPort = [] {
        TComInfo c{};
        c.Port = 5;
        return c;
    };
    run(0x00, 0xFD, {});
    EXPECT_EQ(link.ports, std::vector<int>{1}) << "parked on COM1 at once";
    EXPECT_EQ(ex.LastResult(), -3) << "sign-extended";
    run(0x00, 0xFF, {});
    EXPECT_EQ(link.ports, (std::vector<int>{1, 5})) << "the configured port before the next request";
}

TEST_F(ExchangeTest, WriteErrorOnTheNetworkStaysOnTheNetwork)
{
    ex.configuredPort = [] {
        TComInfo c{};
        c.Port = 5;
        return c;
    };
    ex.configuredNetwork = [] { return std::optional<NetworkSettings>(NetworkSettings{1, {}}); };
    run(0x00, 0xFD, {});
    EXPECT_EQ(link.ipProtos, std::vector<int>{1}) << "the network settings again at once";
    run(0x00, 0xFF, {});
    EXPECT_EQ(link.ipProtos, (std::vector<int>{1, 1})) << "and before the next request";
    EXPECT_TRUE(link.ports.empty()) << "a serial port record would switch the library to COM";
}

// Long answers get their wire time on top of the configured total time-out, for their own
// exchange only, by the time-outs alone: no port record, which would close and reopen the port
// and, on the network, switch the library to COM. Worst case on the line: every byte between
// start and end escaped, 10 bits a byte; a 4K card's dump (256 blocks and a 15-byte tail, 4111
// bytes) is 2 x (4111 + 5) + 2 = 8234 bytes, 8578 ms at 9600 bit/s and 715 ms at 115200; a
// 256-byte ISO 14443-4 frame is 524 bytes, 546 ms at 9600.
TEST_F(ExchangeTest, LongAnswersStretchTheTotalTimeoutOfTheirExchange)
{
    struct Case {
        std::uint8_t command;
        std::uint32_t baud, total;
        bool network;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0x5B, 9600, 300, false, {"timeouts 8878", "io", "timeouts 300"}},
        {0x5B, 115200, 300, false, {"timeouts 1015", "io", "timeouts 300"}},
        {0x4A, 9600, 300, false, {"timeouts 846", "io", "timeouts 300"}},
        {0x5B, 9600, 4294967000u, false, {"timeouts 4294967295", "io", "timeouts 4294967000"}},
        {0x5B, 9600, 300, true, {"timeouts 8878", "io", "timeouts 300"}},
        {0x4A, 9600, 300, true, {"timeouts 846", "io", "timeouts 300"}},
        {0x51, 9600, 300, false, {"io"}},
        {0x00, 9600, 300, true, {"io"}},
    };
    for (const auto& c : cases) {
        ex.configuredPort = [&] {
            TComInfo p{};
            p.Port = 5;
            p.BaudRate = c.baud;
            p.ReadTotalTimeout = c.total;
            return p;
        };
        ex.configuredNetwork = [&] {
            return c.network ? std::optional<NetworkSettings>(NetworkSettings{2, {}}) : std::nullopt;
        };
        link.calls.clear();
        ex.TxLen = 6;
        run(c.command, 0, {});
        EXPECT_EQ(link.calls, c.calls) << std::hex << int(c.command) << std::dec << " at " << c.baud;
    }
    // After a write error the configured port is opened again first, then stretched.
    ex.configuredPort = [] {
        TComInfo p{};
        p.BaudRate = 9600;
        p.ReadTotalTimeout = 300;
        return p;
    };
    ex.configuredNetwork = nullptr;
    run(0x4A, 0xFD, {});
    link.calls.clear();
    run(0x4A, 0, {});
    EXPECT_EQ(link.calls, (std::vector<std::string>{"port 300", "timeouts 846", "io", "timeouts 300"}));
}

TEST_F(ExchangeTest, SimulationState)
{
    testsupport::FakeTimer timer;
    RficModel rfic(ex);
    TicketLoop loop(ex, rfic, timer);
    struct Step {
        std::uint8_t before, code, after;
    };
    const Step steps[] = {{7, 0xFF, 0}, {0, 0x00, 10}, {25, 0x0A, 19}, {13, 0x03, 12}, {13, 0x02, 13}, {15, 0x0A, 15}};
    for (const auto& s : steps) {
        loop.SimState = s.before;
        run(0x43, s.code, {});
        EXPECT_EQ(loop.SimState, s.after) << int(s.before) << " " << int(s.code);
    }
}

}  // namespace
}  // namespace zelk::terminal
