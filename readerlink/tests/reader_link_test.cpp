// The reader link with the issuers' rules: its request frames and answer receiver, Exchange and
// Transact against a scripted reader on a virtual COM port, and the reader search against
// readersim.
// The sequence counter belongs to the whole program, so expected frames are always derived
// from the sequence byte the reader actually received.
#include "zelk/readerlink/reader_link.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader_peer.h"
#include "zelk/common/crc.h"
#include "zelk/link/frame_splitter.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/readerlink/answer_receiver.h"
#include "zelk/readersim/simulator.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::readerlink::test {
namespace {

namespace protocol = link::protocol;
using platform::monoMs;

constexpr std::uint32_t kPeerSerial = 0x1A2B3C4D;
constexpr std::uint8_t kReadBlock = protocol::cmdReadBlock;
const Bytes kBlock4{0x04};
const Bytes kData{0x11, 0x22, 0x33};
constexpr std::uint8_t kNack1 = protocol::rcNack1;

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Frames

struct FrameCase {
    const char* what;
    std::uint8_t sequence;
    std::uint8_t command;
    Bytes data;
    Bytes wire;
};
// Expected frames computed with a bitwise FCS-16 (RFC 1662, appendix C) outside this tree and
// stuffed by hand; the sequence byte is stuffed like any other.
const FrameCase kFrames[] = {
    {"first get-information of a run", 0x01, 0x00, {}, {0xFD, 0x01, 0x00, 0x9F, 0x16, 0xFE}},
    {"read block 4, sequence FD", 0xFD, 0x51, {0x04}, {0xFD, 0xFF, 0x02, 0x51, 0x04, 0x8C, 0x39, 0xFE}},
    {"sequence FE", 0xFE, 0x00, {}, {0xFD, 0xFF, 0x01, 0x00, 0x5F, 0xE9, 0xFE}},
    {"sequence FF", 0xFF, 0x03, {}, {0xFD, 0xFF, 0x00, 0x03, 0x1C, 0xC2, 0xFE}},
    {"sequence 00, speed command", 0x00, 0x01, {0x02, 0x07}, {0xFD, 0x00, 0x01, 0x02, 0x07, 0x0D, 0xE1, 0xFE}},
};

TEST(IssuerRequestFrame, StuffsSequenceCommandDataAndFcs)
{
    for (const FrameCase& c : kFrames)
        EXPECT_EQ(ReaderLink::requestFrame(c.sequence, c.command, c.data), c.wire) << c.what;
}

// An ACK to sequence 01 carries 01 2A 55 7B 47 between its delimiters (FCS as above).
TEST(IssuerAnswerReceiver, TakesAnAckByItsResidue)
{
    const Bytes inner{0x01, 0x2A, 0x55, 0x7B, 0x47};
    using Fcs = common::Crc<common::kCrc16IbmSdlc>;
    // PPPGOODFCS16 of RFC 1662, C.2.
    EXPECT_EQ(Fcs::update(Fcs::init(), inner), 0xF0B8);
    EXPECT_EQ(kGoodFcsResidue, 0xF0B8);

    for (std::uint8_t sequence : {0x01, 0x02}) {
        AnswerReceiver rx;
        bool accepted = false;
        for (std::uint8_t b : cat({{0xFD}, inner, {0xFE}}))
            accepted = rx.push(b, sequence);
        EXPECT_EQ(accepted, sequence == 0x01) << int(sequence);
        EXPECT_EQ(rx.state(), AnswerReceiver::State::Idle);
        if (accepted) {
            EXPECT_EQ(Bytes(rx.frame().begin(), rx.frame().end()), inner);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against a scripted reader on COM1

// A reader of the searched family at every line speed: information, ACK for everything else.
Reply plainReader(const PeerRequest& r, int)
{
    if (r.parsed.command == protocol::cmdGetInfo)
        return {{0, dataAnswer(r.parsed.sequence, protocol::cmdGetInfo, readerInfo(kPeerSerial))}};
    return {{0, statusAnswer(r.parsed.sequence, protocol::rcAck)}};
}

class LinkOnPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ready());
        ASSERT_EQ(link.Transact(protocol::cmdGetInfo, 0), 0);  // finds the peer on COM1
        ASSERT_EQ(link.PortNumber(), 1u);
        peer.clear();
    }

    // Requests other than the search's go to `reply`.
    void answerCardCommands(std::function<Reply(const PeerRequest&, int)> reply)
    {
        peer.setScript([reply](const PeerRequest& r, int index) {
            const std::uint8_t c = r.parsed.command;
            if (c == protocol::cmdGetInfo || c == protocol::cmdResetField || c == protocol::cmdMinimisePower)
                return plainReader(r, index);
            return reply(r, index);
        });
    }

    std::uint8_t readBlock4(std::uint8_t factor)
    {
        link.TxData[0] = 0x04;
        return link.Exchange(kReadBlock, 1, factor);
    }

    // Every frame the reader saw is the request built from its own sequence byte.
    void expectWellFormed(const std::vector<PeerRequest>& requests, std::uint8_t command, const Bytes& data)
    {
        for (const PeerRequest& r : requests) {
            ASSERT_EQ(r.parsed.status, link::ParsedRequest::Ok);
            EXPECT_EQ(r.frame, ReaderLink::requestFrame(r.parsed.sequence, command, data));
        }
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    ReaderPeer peer{1, plainReader};
    ReaderLink link;  // goes first, while the peer still listens
};

// What a reader sends for one request (s: its sequence, c: its command).
using AnswerMaker = Bytes (*)(std::uint8_t s, std::uint8_t c);

struct ExchangeCase {
    const char* name;
    std::vector<AnswerMaker> answers;  // to the first frame, to the resent one; silent after
    std::uint8_t result;
    Bytes data;  // RxData on success
    std::size_t frames;
};

Bytes good(std::uint8_t s, std::uint8_t c)
{
    return dataAnswer(s, c, kData);
}
// Checked by the FCS over a body holding the byte 0xF8, sent as the escape pair FF 07: a
// receiver that took any escape pair would accept it with the data 44 F8.
Bytes badEscape(std::uint8_t s, std::uint8_t c)
{
    Bytes f = dataAnswer(s, c, Bytes{0x44, 0xF8});
    for (std::size_t i = f.size(); i-- > 0;)
        if (f[i] == 0xF8) {
            f[i] = 0x07;
            f.insert(f.begin() + static_cast<std::ptrdiff_t>(i), 0xFF);
            break;
        }
    return f;
}
Bytes badFcs(std::uint8_t s, std::uint8_t c)
{
    Bytes body{s, c, 0x44};
    link::appendCheck(body, link::CheckMode::Fcs);
    body[3] ^= 0x01;
    return link::wrapFrame(body);
}
// Sequence and a good FCS, and nothing else.
Bytes threeBytes(std::uint8_t s, std::uint8_t)
{
    Bytes body{s};
    link::appendCheck(body, link::CheckMode::Fcs);
    return link::wrapFrame(body);
}
// 2 + 508 + 2 bytes fill the 512-byte frame buffer exactly.
Bytes fullBuffer(std::uint8_t s, std::uint8_t c)
{
    return dataAnswer(s, c, Bytes(508, 0x5A));
}
Bytes overflow(std::uint8_t s, std::uint8_t c)
{
    return dataAnswer(s, c, Bytes(509, 0x5A));
}

const ExchangeCase kExchangeCases[] = {
    {"DataAnswer", {good}, 0, kData, 1},
    {"EmptyDataAnswer", {[](std::uint8_t s, std::uint8_t c) { return dataAnswer(s, c); }}, 0, {}, 1},
    {"StatusAnswer", {[](std::uint8_t s, std::uint8_t) { return statusAnswer(s, 0x0C); }}, 0x0C, {}, 1},
    {"NoiseBeforeTheFrame",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({{0x00, 0xFE, 0x41, 0xFF, 0x17}, good(s, c)});
     }},
     0,
     kData,
     1},
    {"OlderSequenceIgnored",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({dataAnswer(static_cast<std::uint8_t>(s - 1), c, Bytes{0x44}), good(s, c)});
     }},
     0,
     kData,
     1},
    {"BadFcsIgnored",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({badFcs(s, c), good(s, c)});
     }},
     0,
     kData,
     1},
    {"InvalidEscapeIgnored",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({badEscape(s, c), good(s, c)});
     }},
     0,
     kData,
     1},
    {"ThreeByteFrameIgnored",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({threeBytes(s, c), good(s, c)});
     }},
     0,
     kData,
     1},
    {"StartByteStartsAnew",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({{0xFD, s, c, 0x44, 0x55}, good(s, c)});
     }},
     0,
     kData,
     1},
    {"FullBufferAccepted", {fullBuffer}, 0, Bytes(508, 0x5A), 1},
    {"OverflowIgnored",
     {[](std::uint8_t s, std::uint8_t c) {
         return cat({overflow(s, c), good(s, c)});
     }},
     0,
     kData,
     1},
    {"AnswerToAnotherCommand",
     {[](std::uint8_t s, std::uint8_t c) { return dataAnswer(s, static_cast<std::uint8_t>(c + 1), kData); }},
     kLinkFailure,
     {},
     1},
    {"StatusWithTwoBytes",
     {[](std::uint8_t s, std::uint8_t) {
         return dataAnswer(s, link::kStatusKind, Bytes{0x55, 0x00});
     }},
     kLinkFailure,
     {},
     1},
    {"OnlyAnOlderSequence",
     {[](std::uint8_t s, std::uint8_t c) { return dataAnswer(static_cast<std::uint8_t>(s - 1), c, kData); }},
     kLinkFailure,
     {},
     1},
    {"Silent", {}, kLinkFailure, {}, 1},
    {"Nack1ThenAnswer", {[](std::uint8_t s, std::uint8_t) { return statusAnswer(s, kNack1); }, good}, 0, kData, 2},
    {"Nack1Twice",
     {[](std::uint8_t s, std::uint8_t) { return statusAnswer(s, kNack1); },
      [](std::uint8_t s, std::uint8_t) { return statusAnswer(s, kNack1); }},
     kLinkFailure,
     {},
     2},
};

void PrintTo(const ExchangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ExchangeCases : public LinkOnPeer, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeCases, Receives)
{
    const ExchangeCase& c = GetParam();
    answerCardCommands([&c](const PeerRequest& r, int index) -> Reply {
        if (static_cast<std::size_t>(index) >= c.answers.size())
            return {};
        return {{0, c.answers[index](r.parsed.sequence, r.parsed.command)}};
    });
    ASSERT_EQ(readBlock4(ReaderLink::kCardFactor), c.result);
    if (c.result == 0) {
        EXPECT_EQ(link.RxLength, c.data.size());
        EXPECT_EQ(Bytes(link.RxData.begin(), link.RxData.begin() + static_cast<std::ptrdiff_t>(link.RxLength)), c.data);
    }
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), c.frames);
    expectWellFormed(requests, kReadBlock, kBlock4);
    // A resend after NACK1 is the same frame, sequence byte included.
    for (const PeerRequest& r : requests)
        EXPECT_EQ(r.frame, requests.front().frame);
}

INSTANTIATE_TEST_SUITE_P(IssuerLink, ExchangeCases, ::testing::ValuesIn(kExchangeCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TimingCase {
    const char* name;
    Reply (*reply)(std::uint8_t s, std::uint8_t c);
    std::uint8_t factor;
    // The deadline or silence that must end the attempt, and a generous upper bound that
    // still lies below the next rule that could end it.
    std::uint64_t atLeastMs;
    std::uint64_t belowMs;
};

Reply dribble(Bytes head, std::uint8_t filler, unsigned gapMs, int count)
{
    Reply r{{0, std::move(head)}};
    for (int i = 0; i < count; ++i)
        r.push_back({gapMs, {filler}});
    return r;
}

const TimingCase kTimingCases[] = {
    // Half a frame, then nothing: 100 ms of silence, long before the 2 s frame deadline.
    {"SilenceInsideAFrame",
     [](std::uint8_t s, std::uint8_t c) -> Reply {
         return {{0, {0xFD, s, c, 0x11}}};
     },
     ReaderLink::kCardFactor, 100, 1500},
    // A frame that never ends, a byte every 20 ms: 40 x 10 ms.
    {"FrameDeadline",
     [](std::uint8_t s, std::uint8_t c) {
         return dribble({0xFD, s, c}, 0x11, 20, 60);
     },
     ReaderLink::kProbeFactor, 400, 1100},
    // Noise outside any frame, a byte every 20 ms: 10 x 20 ms, long before 40 x 20 ms.
    {"IdleDeadline", [](std::uint8_t, std::uint8_t) { return dribble({0x00}, 0x00, 20, 60); }, 20, 200, 750},
};

void PrintTo(const TimingCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimingCases : public LinkOnPeer, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TimingCases, EndTheAttempt)
{
    const TimingCase& c = GetParam();
    answerCardCommands([&c](const PeerRequest& r, int) { return c.reply(r.parsed.sequence, r.parsed.command); });
    const std::uint64_t t0 = monoMs();
    EXPECT_EQ(readBlock4(c.factor), kLinkFailure);
    const std::uint64_t took = monoMs() - t0;
    EXPECT_GE(took, c.atLeastMs);
    EXPECT_LT(took, c.belowMs);
}

INSTANTIATE_TEST_SUITE_P(IssuerLink, TimingCases, ::testing::ValuesIn(kTimingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkOnPeer, SequenceRunsThroughAll256ValuesStuffed)
{
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(link.Exchange(protocol::cmdFieldOff, 0, ReaderLink::kProbeFactor), protocol::rcAck) << i;
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 256u);
    expectWellFormed(requests, protocol::cmdFieldOff, {});
    const std::uint8_t first = requests.front().parsed.sequence;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::uint8_t s = requests[i].parsed.sequence;
        EXPECT_EQ(s, static_cast<std::uint8_t>(first + i));
        if (s >= 0xFD) {
            EXPECT_EQ(Bytes(requests[i].frame.begin() + 1, requests[i].frame.begin() + 3),
                      (Bytes{0xFF, static_cast<std::uint8_t>(~s)}));
        }
    }
}

// The first request of a fresh program, in a process of its own.
int firstSequenceOfARun()
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    ReaderPeer peer{1, plainReader};
    ReaderLink link;
    link.Transact(protocol::cmdGetInfo, 0);
    const auto requests = peer.requests();
    return requests.empty() ? 255 : requests.front().parsed.sequence;
}

TEST(IssuerLinkSequence, FirstRequestOfARunCarriesOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes: a counter nothing has moved
    EXPECT_EXIT(std::exit(firstSequenceOfARun()), ::testing::ExitedWithCode(1), "");
}

TEST_F(LinkOnPeer, RefusesRequestsLongerThanTheFrameBuffer)
{
    link.TxData.fill(0xFF);  // every byte stuffed to two
    EXPECT_EQ(link.Exchange(protocol::cmdWriteBlock, ReaderLink::kMaxRequestData + 1, 10), kLinkFailure);
    // Refused at once, and no sign of a lost reader however often it is tried.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(link.Transact(protocol::cmdWriteBlock, ReaderLink::kMaxRequestData + 1), kLinkFailure);
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.Exchange(protocol::cmdWriteBlock, ReaderLink::kMaxRequestData, 10), protocol::rcAck);
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    expectWellFormed(requests, protocol::cmdWriteBlock, Bytes(ReaderLink::kMaxRequestData, 0xFF));
}

TEST_F(LinkOnPeer, TransactMapsAckAndStatusSeven)
{
    // (status the reader sends, what Transact reports)
    const std::pair<std::uint8_t, std::uint8_t> cases[] = {{0x55, 0x00}, {0x07, 0x06}, {0x02, 0x02}, {0x00, 0x00}};
    for (auto [status, result] : cases) {
        answerCardCommands([status](const PeerRequest& r, int) -> Reply {
            return {{0, statusAnswer(r.parsed.sequence, status)}};
        });
        EXPECT_EQ(link.Transact(kReadBlock, 1), result) << int(status);
    }
}

TEST_F(LinkOnPeer, TrafficLinesShowEachTransactionAndHideSecrets)
{
    std::vector<std::string> lines;
    link.setTrafficLog(
        {[&](const std::string& l) { lines.push_back(l); },
         [](std::uint8_t command, ByteView data) { return command == 0x4A && !data.empty() && data[0] == 0xA8; }});
    answerCardCommands([](const PeerRequest& r, int) -> Reply {
        return {{0, dataAnswer(r.parsed.sequence, r.parsed.command, Bytes{0x90, 0x01})}};
    });
    link.TxData[0] = 0x04;
    ASSERT_EQ(link.Transact(kReadBlock, 1), 0);
    const Bytes perso{0xA8, 0x00, 0x40, 0xFF, 0xFF, 0xFF};  // a key write: never in clear
    std::copy(perso.begin(), perso.end(), link.TxData.begin());
    ASSERT_EQ(link.Transact(0x4A, perso.size()), 0);
    // An ACK after it shows no bytes: not the secret answer's.
    answerCardCommands([](const PeerRequest& r, int) -> Reply { return {{0, statusAnswer(r.parsed.sequence, 0x55)}}; });
    ASSERT_EQ(link.Transact(protocol::cmdHalt, 0), 0);
    EXPECT_EQ(link.RxLength, 0u);
    const std::vector<std::string> expected = {
        "TX 51: 04 ", "RX 00: 90 01 ", "TX 4A: ** ** ** ** ** ** ", "RX 00: ** ** ", "TX 43: ", "RX 00: ",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(LinkOnPeer, FramePauseComesBeforeEveryFrame)
{
    link.setFramePause(20);
    const auto t0 = platform::monoMs();
    for (int i = 0; i < 5; ++i) {
        link.TxData[0] = 0x04;
        ASSERT_NE(link.Exchange(kReadBlock, 1, ReaderLink::kProbeFactor), kLinkFailure);
    }
    EXPECT_GE(platform::monoMs() - t0, 100u);
}

TEST_F(LinkOnPeer, TransactSendsFourAttempts)
{
    // (silent attempts before the reader answers, result)
    const std::pair<int, std::uint8_t> cases[] = {{3, 0}, {4, kLinkFailure}};
    for (auto [silent, result] : cases) {
        peer.clear();
        answerCardCommands([silent](const PeerRequest& r, int index) -> Reply {
            if (index < silent)
                return {};
            return {{0, good(r.parsed.sequence, r.parsed.command)}};
        });
        link.TxData[0] = 0x04;
        EXPECT_EQ(link.Transact(kReadBlock, 1), result) << silent;
        const auto requests = peer.requests();
        EXPECT_EQ(requests.size(), 4u) << silent;
        expectWellFormed(requests, kReadBlock, kBlock4);
    }
}

TEST_F(LinkOnPeer, FifthFailingTransactionReconnectsAndResendsOnce)
{
    std::vector<std::string> statuses;
    link.setStatusSink([&](const std::string& s) { statuses.push_back(s); });
    // Silent to every card command of five transactions, then back.
    answerCardCommands([](const PeerRequest& r, int index) -> Reply {
        if (index < 20)
            return {};
        return {{0, good(r.parsed.sequence, r.parsed.command)}};
    });
    link.TxData[0] = 0x04;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(link.Transact(kReadBlock, 1), kLinkFailure) << i;
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(peer.requests().size(), 16u);

    EXPECT_EQ(link.Transact(kReadBlock, 1), 0);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Lost reader", "Search reader at COM1", "Reader 1a.2b.3c.4d at COM1"}));
    std::vector<std::uint8_t> commands;
    for (const PeerRequest& r : peer.requests())
        commands.push_back(r.parsed.command);
    const std::uint8_t rb = kReadBlock, info = protocol::cmdGetInfo, reset = protocol::cmdResetField;
    std::vector<std::uint8_t> expected(20, rb);
    for (std::uint8_t c : {info, reset, rb})
        expected.push_back(c);
    EXPECT_EQ(commands, expected);
}

// Closing the link, or destroying it, puts the reader into low power once.
TEST(IssuerLinkEnd, SendsMinimisePowerOnceWhenClosedOrDestroyed)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    ReaderPeer peer{1, plainReader};
    ASSERT_TRUE(peer.ready());
    for (bool closeFirst : {true, false}) {
        {
            ReaderLink link;
            ASSERT_EQ(link.Transact(protocol::cmdGetInfo, 0), 0);
            peer.clear();
            if (closeFirst) {
                link.Close();
                link.Close();
                EXPECT_FALSE(link.IsOpen());
                EXPECT_TRUE(platform::makeSerialPort()->open(1, 9600));  // the port is free
            }
        }
        const auto requests = peer.requests();
        ASSERT_EQ(requests.size(), 1u) << closeFirst;
        EXPECT_EQ(requests.front().frame,
                  ReaderLink::requestFrame(requests.front().parsed.sequence, protocol::cmdMinimisePower, {}));
    }
    peer.clear();
    {
        ReaderLink neverOpened;
    }
    EXPECT_TRUE(peer.requests().empty());
}

// A reader that takes the speed command and keeps listening at 38400 only.
TEST(IssuerLinkSearch, GivesUpAPortWhoseReaderKeepsItsSpeed)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    ReaderPeer peer{1, [](const PeerRequest& r, int index) -> Reply {
                        if (r.hostBaud != 38400)
                            return {};
                        return plainReader(r, index);
                    }};
    ASSERT_TRUE(peer.ready());
    ReaderLink link;
    std::vector<std::string> statuses;
    link.setStatusSink([&](const std::string& s) { statuses.push_back(s); });
    EXPECT_EQ(link.Transact(protocol::cmdGetInfo, 0), kLinkFailure);
    EXPECT_EQ(statuses.back(), "No reader");
    // COM1 is tried twice (the walk restarts once at the first gap), each time with the bounded
    // number of speed changes.
    int speedChanges = 0;
    for (const PeerRequest& r : peer.requests())
        if (r.parsed.command == protocol::cmdWriteParam) {
            EXPECT_EQ(r.parsed.data, (Bytes{protocol::paramSpeed, 0x07}));
            ++speedChanges;
        }
    EXPECT_EQ(speedChanges, 2 * ReaderLink::kMaxSpeedChanges);
}

// ---------------------------------------------------------------------------------------------
// Reader search against readersim

std::vector<std::string> walk(int from, int to)
{
    std::vector<std::string> texts;
    for (int n = from; n <= to; ++n)
        texts.push_back("Search reader at COM" + std::to_string(n));
    return texts;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A port that opens and never answers.
struct SilentPort {
    explicit SilentPort(int com) { ready = port.create(com); }
    // Request frames written to it so far.
    std::vector<link::ParsedRequest> requests()
    {
        std::vector<link::ParsedRequest> out;
        link::FrameSplitter splitter;
        std::uint8_t buf[1024];
        for (ssize_t n; (n = ::read(port.masterFd(), buf, sizeof buf)) > 0;)
            for (const Bytes& f : splitter.feed(ByteView(buf, static_cast<std::size_t>(n))))
                out.push_back(link::parseRequest(f, {true, link::CheckMode::Fcs}));
        return out;
    }
    platform::VirtualPort port;
    bool ready = false;
};

class SearchWithReaderSim : public ::testing::Test {
protected:
    void startSim(int com, std::uint32_t speed)
    {
        ASSERT_TRUE(sim.start(testsupport::programPath("readersim"),
                              {"--com", std::to_string(com), "--speed", std::to_string(speed), "--serial", "1A2B3C4D",
                               "--control", control}));
        ASSERT_TRUE(sim.waitForLine("readersim: ready", 10000)) << sim.output();
    }
    std::string ctl(const std::string& line)
    {
        std::string error;
        const auto reply = sim::controlRequest(control, line, 5000, &error);
        return reply ? *reply : "no reply: " + error;
    }
    StatusSink recorder()
    {
        return [this](const std::string& s) { statuses.push_back(s); };
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    std::string control = dir.file("ctl");
    testsupport::Process sim;
    std::vector<std::string> statuses;
    ReaderLink link;  // says goodbye to the reader before it is stopped
};

TEST_F(SearchWithReaderSim, ReaderAt38400BehindSilentPortsIsMovedTo115200)
{
    SilentPort com1(1), com2(2);
    ASSERT_TRUE(com1.ready && com2.ready);
    ASSERT_NO_FATAL_FAILURE(startSim(3, 38400));
    link.setStatusSink(recorder());
    link.TxData[0] = protocol::paramSpeed;  // the command that meets no port open keeps its data

    const std::uint64_t t0 = monoMs();
    ASSERT_EQ(link.Transact(protocol::cmdReadParam, 1), 0);
    const std::uint64_t took = monoMs() - t0;

    ASSERT_EQ(link.RxLength, 1u);
    EXPECT_EQ(link.RxData[0], *protocol::speedCodeOfBaud(115200));
    EXPECT_EQ(ctl("get speed"), "ok 115200");
    EXPECT_EQ(statuses, walk(1, 3) + std::vector<std::string>{"Reader 1a.2b.3c.4d at COM3"});
    EXPECT_EQ(link.PortNumber(), 3u);
    // Five speeds of 100 ms silence on each silent port, two more on COM3 before 38400.
    EXPECT_GE(took, 1200u);
    EXPECT_LT(took, 6000u);
    for (SilentPort* p : {&com1, &com2}) {
        const auto requests = p->requests();
        EXPECT_EQ(requests.size(), 5u);
        for (const auto& r : requests)
            EXPECT_EQ(r.command, protocol::cmdGetInfo);
    }
    // Given up ports are closed again.
    EXPECT_TRUE(platform::makeSerialPort()->open(1, 9600));
    EXPECT_TRUE(platform::makeSerialPort()->open(2, 9600));
}

TEST_F(SearchWithReaderSim, NoReaderWalksEveryPortRestartingOnce)
{
    SilentPort com1(1), com2(2);
    ASSERT_TRUE(com1.ready && com2.ready);
    link.setStatusSink(recorder());
    EXPECT_EQ(link.Transact(protocol::cmdGetInfo, 0), kLinkFailure);
    // COM3 is the first gap: the walk goes back to COM1 once, then on to the end.
    EXPECT_EQ(statuses, walk(1, 3) + walk(1, 255) + std::vector<std::string>{"No reader"});
    EXPECT_EQ(link.PortNumber(), 256u);

    // The next command searches again; the walk has ended, so it starts over at COM1.
    statuses.clear();
    EXPECT_EQ(link.Transact(protocol::cmdGetInfo, 0), kLinkFailure);
    EXPECT_EQ(statuses, walk(256, 256) + walk(1, 255) + std::vector<std::string>{"No reader"});
    EXPECT_FALSE(link.IsOpen());
}

TEST_F(SearchWithReaderSim, LostReaderIsFoundAgainAndTheCommandResent)
{
    ASSERT_NO_FATAL_FAILURE(startSim(3, 115200));
    link.Start(recorder());
    EXPECT_EQ(statuses, walk(1, 1) + walk(1, 3) + std::vector<std::string>{"Reader 1a.2b.3c.4d at COM3"});
    ASSERT_TRUE(link.IsOpen());

    // Four attempts in each of five transactions go unanswered.
    const std::string planned = ctl("fault silent 20");
    ASSERT_TRUE(planned.starts_with("ok")) << planned;
    statuses.clear();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(link.Transact(protocol::cmdGetInfo, 0), kLinkFailure) << i;
    EXPECT_TRUE(statuses.empty());
    link.RxLength = 0;
    EXPECT_EQ(link.Transact(protocol::cmdGetInfo, 0), 0);
    EXPECT_EQ(link.RxLength, 40u);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"Lost reader", "Search reader at COM3", "Reader 1a.2b.3c.4d at COM3"}));
}

// A command the reader answers with a bare ACK right after a search, the first one of a run or
// one after the reader went away and came back, has no data: not the search's information record.
TEST_F(SearchWithReaderSim, AckAfterASearchCarriesNoData)
{
    ASSERT_NO_FATAL_FAILURE(startSim(3, 115200));
    link.RxLength = 0;
    ASSERT_EQ(link.Transact(protocol::cmdFieldOff, 0), 0);
    EXPECT_EQ(link.RxLength, 0u);

    const std::string planned = ctl("fault silent 20");
    ASSERT_TRUE(planned.starts_with("ok")) << planned;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(link.Transact(protocol::cmdFieldOff, 0), kLinkFailure) << i;
    EXPECT_EQ(link.Transact(protocol::cmdFieldOff, 0), 0);
    EXPECT_EQ(link.RxLength, 0u);
}

}  // namespace
}  // namespace zelk::readerlink::test
