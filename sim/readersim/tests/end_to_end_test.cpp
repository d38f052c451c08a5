// readersim as a real process, driven through libzelk232 over its virtual COM port, TCP and
// UDP, with faults injected through its control socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "zelk/link/frame.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/socket.h"
#include "zelk/readersim/card_image.h"
#include "zelk/readersim/classic_card.h"
#include "zelk/readersim/simulator.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"
#include "zelk232.h"

namespace zelk::sim {
namespace {

constexpr int kCom = 7;
constexpr Key kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
constexpr Key kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
const Bytes kUid{0x04, 0xA1, 0xB2, 0xC3};

enum class Transport { Serial, Tcp, Udp };

std::string transportName(const ::testing::TestParamInfo<Transport>& p)
{
    return p.param == Transport::Serial ? "Serial" : p.param == Transport::Tcp ? "Tcp" : "Udp";
}

// The card the tests start from: sector 1 with its own keys; block 4 plain data, block 5 a
// value block that only key B may recharge, trailer writable with key B only (condition 011).
std::unique_ptr<Card> startCard()
{
    auto card = makeCard(CardType::Classic1K, kUid);
    Bytes trailer(kKeyA.begin(), kKeyA.end());
    const auto access = encodeAccessBytes({0, 6, 0, 3});
    trailer.insert(trailer.end(), access.begin(), access.end());
    trailer.push_back(0x00);
    trailer.insert(trailer.end(), kKeyB.begin(), kKeyB.end());
    card->setBlock(7, trailer);
    card->setBlock(5, ClassicCard::makeValueBlock(100, 5));
    return card;
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes le32(std::int32_t v)
{
    const auto u = static_cast<std::uint32_t>(v);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 24)};
}

class ReaderSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(saveCardImage(*startCard(), dir.file("card.txt"), &error)) << error;
        TProtocolInfo p{1, {}, 3};
        W_SetProtocolParams(&p);
    }

    void TearDown() override
    {
        TComInfo none{};
        none.Size = 8;
        W_SetPortParams(&none);  // closes the port before the simulator goes
        sim.kill();
        sim.wait(5000);
    }

    void start(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--com", std::to_string(kCom), "--tcp", "0",      "--udp",
                                         "0",     "--control",          control, "--card", dir.file("card.txt")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(sim.start(testsupport::programPath("readersim"), args));
        ASSERT_TRUE(sim.waitForLine("control=", 10000)) << sim.output();
        tcpPort = portOf("tcp=127.0.0.2:");
        udpPort = portOf("udp=127.0.0.2:");
        ASSERT_NE(tcpPort, 0) << sim.output();
        ASSERT_NE(udpPort, 0) << sim.output();
    }

    std::uint16_t portOf(const std::string& key) const
    {
        const auto at = sim.output().find(key);
        return at == std::string::npos ? 0
                                       : static_cast<std::uint16_t>(std::stoi(sim.output().substr(at + key.size())));
    }

    bool use(Transport t, std::uint32_t baud = 9600, std::uint32_t total = 600, std::uint32_t nextByte = 100)
    {
        TComInfo c{};
        c.Size = sizeof c;
        c.Port = t == Transport::Serial ? kCom : 0;
        c.BaudRate = baud;
        c.WaitPortTimeout = 1000;
        c.ReadTotalTimeout = total;
        c.ReadNextByteTimeout = nextByte;
        const bool opened = W_SetPortParams(&c);
        if (t == Transport::Serial)
            return opened;
        return W_SetIPParams(t == Transport::Tcp ? ZELK_PROTO_TCP : ZELK_PROTO_UDP,
                             platform::makeAddress(0x7F000002, t == Transport::Tcp ? tcpPort : udpPort));
    }

    std::uint8_t io(std::uint8_t cmd, const Bytes& data = {}, std::uint8_t address = 0)
    {
        int32_t len = 0;
        answer.assign(ZELK232_MAX_ANSWER, 0);
        const auto rc = W_IO(address, cmd, static_cast<int32_t>(data.size()), data.data(), &len, answer.data());
        answer.resize(static_cast<std::size_t>(len));
        return rc;
    }

    std::string ctl(const std::string& line)
    {
        std::string error;
        const auto reply = controlRequest(control, line, 5000, &error);
        return reply ? *reply : "no reply: " + error;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    std::string control = dir.file("ctl");
    testsupport::Process sim;
    std::uint16_t tcpPort = 0, udpPort = 0;
    Bytes answer;
};

class OverTransport : public ReaderSim, public ::testing::WithParamInterface<Transport> {};

TEST_P(OverTransport, CardWorkEndsInExactlyTheIntendedImage)
{
    start();
    ASSERT_TRUE(use(GetParam()));
    auto expected = startCard();

    ASSERT_EQ(io(0x45, {0x00}), 0);
    EXPECT_EQ(answer, (Bytes{0x04, 0x00, 0x08, 0x04, 0xA1, 0xB2, 0xC3}));
    ASSERT_EQ(io(0x50, concat({{0x02, 4}, Bytes(kKeyA.begin(), kKeyA.end())})), 0);

    const Bytes data{0xFD, 0xFE, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // bytes that need stuffing
    EXPECT_EQ(io(0x52, concat({{4}, data})), ZELK_RC_ACK);
    expected->setBlock(4, data);
    ASSERT_EQ(io(0x51, {4}), 0);
    EXPECT_EQ(answer, data);
    EXPECT_EQ(io(0x52, concat({{5}, Bytes(16, 0)})), code(CardStatus::AccessDenied))
        << "block 5 is written with key B only";

    // Key A may decrement the ticket but not recharge it.
    EXPECT_EQ(io(0x55, concat({{5}, le32(30)})), ZELK_RC_ACK);
    EXPECT_EQ(io(0x56, {5}), ZELK_RC_ACK);
    EXPECT_EQ(io(0x54, concat({{5}, le32(1)})), code(CardStatus::AccessDenied));

    // Key B from the reader's key memory (slot 2) recharges it and copies it to block 6.
    EXPECT_EQ(io(0x5F, concat({{2}, Bytes(kKeyB.begin(), kKeyB.end())})), ZELK_RC_ACK);
    ASSERT_EQ(io(0x50, {0x01, 5, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}), 0);
    EXPECT_EQ(answer, Bytes{2}) << "the slot that matched";
    EXPECT_EQ(io(0x54, concat({{5}, le32(1000)})), ZELK_RC_ACK);
    EXPECT_EQ(io(0x56, {5}), ZELK_RC_ACK);
    EXPECT_EQ(io(0x57, {5}), ZELK_RC_ACK);
    EXPECT_EQ(io(0x56, {6}), ZELK_RC_ACK);
    expected->setBlock(5, ClassicCard::makeValueBlock(1070, 5));
    expected->setBlock(6, ClassicCard::makeValueBlock(1070, 5));

    // A failed authentication halts the card until it is reselected.
    EXPECT_EQ(io(0x50, concat({{0x02, 8}, Bytes(6, 0x11)})), code(CardStatus::AuthRefused));
    EXPECT_EQ(io(0x51, {8}), code(CardStatus::NoCard));
    ASSERT_EQ(io(0x46), 0);
    EXPECT_EQ(answer, Bytes{0x08});

    // The whole-card read opens sector 0 with the transport key and sector 1 with key B from slot 2.
    ASSERT_EQ(io(0x5B, {0x00, 0x03, 0x00, 0x00, 0x00, 0x00}), 0);
    ASSERT_EQ(answer.size(), 8u * 16);
    EXPECT_EQ(Bytes(answer.begin() + 4 * 16, answer.begin() + 5 * 16), data);
    EXPECT_EQ(Bytes(answer.begin() + 7 * 16 + 10, answer.end()), Bytes(6, 0))
        << "key B is not readable in condition 011";

    ASSERT_EQ(ctl("save 04A1B2C3 " + dir.file("after.txt")), "ok");
    std::ifstream in(dir.file("after.txt"));
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), formatCardImage(*expected));
}

TEST_P(OverTransport, InjectedFaultsGiveTheirAnswerCodesAndTheNextExchangeIsClean)
{
    start();
    ASSERT_TRUE(use(GetParam()));
    const bool serial = GetParam() == Transport::Serial;
    struct Case {
        const char* fault;
        std::uint8_t code;
    };
    const Case cases[] = {
        {"silent", ZELK_RC_NO_ANSWER},
        {"badcheck", ZELK_RC_CHECK},
        {"badseq", ZELK_RC_SEQUENCE},
        {"noise", 0},
        {"dribble 1 5", 0},
        {"dribble 1 250", ZELK_RC_NO_ANSWER},  // gaps beyond ReadNextByteTimeout
        {"cut", ZELK_RC_NO_ANSWER},
        {"nack1", ZELK_RC_NACK1},
        {"split 1 20", 0},
        {"stale", static_cast<std::uint8_t>(serial ? ZELK_RC_SEQUENCE : 0)},  // a serial host stops at the first frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(ctl(std::string("fault ") + c.fault).substr(0, 2), "ok");
        EXPECT_EQ(io(0x00), c.code);
        if (c.code == 0) {
            EXPECT_EQ(answer.size(), 40u);
        }
        EXPECT_EQ(ctl("faults"), "ok ");
        EXPECT_EQ(io(0x00), 0) << "the exchange after the fault";
    }

    // NACK1 means the reader did not carry the command out; silence means it did.
    ctl("fault nack1");
    EXPECT_EQ(io(0x5F, {5, 1, 2, 3, 4, 5, 6}), ZELK_RC_NACK1);
    EXPECT_EQ(ctl("get key 5"), "ok FFFFFFFFFFFF");
    ctl("fault silent");
    EXPECT_EQ(io(0x5F, {5, 1, 2, 3, 4, 5, 6}), ZELK_RC_NO_ANSWER);
    EXPECT_EQ(ctl("get key 5"), "ok 010203040506");
}

INSTANTIATE_TEST_SUITE_P(All, OverTransport, ::testing::Values(Transport::Serial, Transport::Tcp, Transport::Udp),
                         transportName);

TEST_F(ReaderSim, AnEchoOnASharedLineIsSkippedWhenFramesCarryAddresses)
{
    start({"--with-address", "--address", "1"});
    ASSERT_TRUE(use(Transport::Serial));
    TProtocolInfo p{0, {}, 3};
    W_SetProtocolParams(&p);
    ctl("fault echo 2");
    EXPECT_EQ(io(0x45, {0x00}, 1), 0);
    EXPECT_EQ(answer.size(), 7u);
    EXPECT_EQ(io(0x00, {}, 1), 0);
    EXPECT_EQ(answer.size(), 40u);
    EXPECT_EQ(io(0x00, {}, 2), ZELK_RC_NO_ANSWER) << "another reader's address";
}

TEST_F(ReaderSim, SerialRequestsAreAnsweredOnlyAtTheReadersLineSpeed)
{
    start();
    ASSERT_TRUE(use(Transport::Serial, 19200));
    EXPECT_EQ(io(0x00), ZELK_RC_NO_ANSWER);
    ASSERT_TRUE(use(Transport::Serial, 9600));
    EXPECT_EQ(io(0x00), 0);
    // Speed code 4 is 19200: the answer still comes at 9600, then the reader moves.
    EXPECT_EQ(io(0x01, {0x02, 0x04}), 0);
    EXPECT_EQ(answer.size(), 40u);
    EXPECT_EQ(io(0x00), ZELK_RC_NO_ANSWER);
    ASSERT_TRUE(use(Transport::Serial, 19200));
    EXPECT_EQ(io(0x02, {0x02}), 0);
    EXPECT_EQ(answer, Bytes{4});
    EXPECT_EQ(ctl("get speed"), "ok 19200");
}

TEST_F(ReaderSim, SpeedsOffTheClassicTableWork)
{
    start({"--speed", "250000"});
    ASSERT_TRUE(use(Transport::Serial, 9600));
    EXPECT_EQ(io(0x00), ZELK_RC_NO_ANSWER);
    for (std::uint32_t baud : {250000u, 14400u, 56000u}) {
        EXPECT_EQ(ctl("set speed " + std::to_string(baud)), "ok");
        ASSERT_TRUE(use(Transport::Serial, baud)) << baud;
        EXPECT_EQ(io(0x00), 0) << baud;
        EXPECT_EQ(io(0x02, {0x02}), 0);
        EXPECT_EQ(answer, Bytes{0}) << "no speed code for " << baud;
    }
}

TEST_F(ReaderSim, GarbageOversizedFramesAndAbruptDisconnectsLeaveItServing)
{
    start();
    // TCP: noise with stray delimiters, a frame far too long, then a half frame and a hang-up.
    {
        platform::Socket s;
        ASSERT_TRUE(s.create(platform::Socket::Stream));
        ASSERT_TRUE(s.connect(platform::makeAddress(0x7F000002, tcpPort), 2000));
        Bytes junk = {0xFE, 0x00, 0xFD, 0xFE, 0xFD, 0xFF, 0xFF, 0xFE, 0x13};
        junk.push_back(0xFD);
        junk.insert(junk.end(), 100000, 0x42);
        junk.push_back(0xFE);
        junk.insert(junk.end(), {0xFD, 0x05, 0x00});
        ASSERT_GT(s.send(junk.data(), junk.size()), 0);
    }
    // UDP: a datagram of garbage and an empty one.
    {
        platform::Socket u;
        ASSERT_TRUE(u.create(platform::Socket::Datagram));
        const Bytes junk(2000, 0xFD);
        u.sendTo(junk.data(), junk.size(), platform::makeAddress(0x7F000002, udpPort));
        u.sendTo(junk.data(), 0, platform::makeAddress(0x7F000002, udpPort));
    }
    // Serial: garbage straight onto the line.
    {
        const std::string path = dir.path() + "/COM" + std::to_string(kCom);
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        const Bytes junk(5000, 0xFE);
        ASSERT_GT(::write(fd, junk.data(), junk.size()), 0);
        ::close(fd);
    }
    EXPECT_EQ(ctl("list"), "ok 1 04A1B2C3:classic1k");
    for (Transport t : {Transport::Serial, Transport::Tcp, Transport::Udp}) {
        ASSERT_TRUE(use(t));
        EXPECT_EQ(io(0x00), 0);
        EXPECT_EQ(io(0x78), ZELK_RC_NACK2);
        EXPECT_EQ(io(0x51, {4, 4}), ZELK_RC_NACK3);
    }
}

TEST_F(ReaderSim, ZelkcmdTalksToItOverTheVirtualComPort)
{
    start();
    testsupport::Process cmd;
    ASSERT_TRUE(cmd.start(testsupport::programPath("zelkcmd"), {"--port", std::to_string(kCom), "45", "00"}));
    EXPECT_EQ(cmd.wait(10000), 0) << cmd.output();
    EXPECT_NE(cmd.output().find("RX 00: 04 00 08 04 A1 B2 C3"), std::string::npos) << cmd.output();
}

TEST_F(ReaderSim, ControlChannelPutsRemovesAndReportsCards)
{
    start();
    ASSERT_TRUE(use(Transport::Tcp));
    EXPECT_EQ(ctl("new ultralight 04112233445566"), "ok 04112233445566");
    EXPECT_EQ(ctl("new classic1k 04A1B2C3").substr(0, 5), "error") << "UIDs are unique in the field";
    EXPECT_EQ(ctl("remove 04A1B2C3"), "ok");
    ASSERT_EQ(io(0x45, {0x00}), 0);
    EXPECT_EQ(answer.size(), 10u) << "the Ultralight, 7-byte UID";
    EXPECT_EQ(ctl("list"), "ok 1 04112233445566:ultralight:selected");
    EXPECT_EQ(ctl("remove all"), "ok");
    EXPECT_EQ(io(0x51, {4}), code(CardStatus::NoCard));
    EXPECT_EQ(ctl("put " + dir.file("card.txt")), "ok 04A1B2C3");
    EXPECT_EQ(ctl("put " + dir.file("missing.txt")).substr(0, 5), "error");
    EXPECT_EQ(ctl("bogus"), "error unknown command or wrong arguments; try help");
}

TEST_F(ReaderSim, PlusCardSpeaksLevel4ThroughCommand4AWithItsCardFaults)
{
    start();
    ASSERT_TRUE(use(Transport::Tcp));
    // The Classic card has no level 4.
    ASSERT_EQ(io(0x45, {0x00}), 0);
    EXPECT_EQ(io(0x4A, {0x01, 0xE0, 0x70}), code(CardStatus::NotSupported));
    EXPECT_EQ(ctl("remove all"), "ok");
    EXPECT_EQ(ctl("new plus4k 04112233445566"), "ok 04112233445566");
    ASSERT_EQ(io(0x45, {0x00}), 0);
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[2], 0x20) << "SAK at security level 0: ISO 14443-4 only";
    ASSERT_EQ(io(0x4A, {0x01, 0xE0, 0x70}), 0);
    EXPECT_EQ(answer, (Bytes{0x05, 0x75, 0x77, 0x81, 0x02}));
    // CommitPerso before any key: refused with 06 inside an I-block, after an S(WTX).
    EXPECT_EQ(ctl("fault wtx"), "ok wtx*1");
    ASSERT_EQ(io(0x4A, {0x01, 0x02, 0xAA}), 0);
    EXPECT_EQ(answer, (Bytes{0xF2, 0x01}));
    ASSERT_EQ(io(0x4A, {0x01, 0xF2, 0x01}), 0);
    EXPECT_EQ(answer, (Bytes{0x02, 0x06}));
    // A block lost on the air: no card answers; the same block again is answered.
    EXPECT_EQ(ctl("fault mute"), "ok mute*1");
    EXPECT_EQ(io(0x4A, {0x01, 0x03, 0xAA}), code(CardStatus::NoCard));
    ASSERT_EQ(io(0x4A, {0x01, 0x03, 0xAA}), 0);
    EXPECT_EQ(answer, (Bytes{0x03, 0x06}));
    EXPECT_EQ(ctl("list"), "ok 1 04112233445566:plus4k:selected:sl0");
    EXPECT_EQ(ctl("save 04112233445566 " + dir.file("plus.txt")), "ok");
    std::string error;
    auto saved = loadCardImage(dir.file("plus.txt"), &error);
    ASSERT_TRUE(saved) << error;
    EXPECT_EQ(saved->type(), CardType::Plus4K);
}

TEST_F(ReaderSim, AnswersEchoEverySequenceByteAndBadChecksGetNack1)
{
    start();
    const link::FrameSettings fcs{true, link::CheckMode::Fcs};
    platform::Socket u;
    ASSERT_TRUE(u.create(platform::Socket::Datagram));
    ASSERT_TRUE(u.connect(platform::makeAddress(0x7F000002, udpPort)));
    auto exchange = [&](const Bytes& request) {
        EXPECT_EQ(u.send(request.data(), request.size()), static_cast<long>(request.size()));
        Bytes got(4096);
        if (u.waitReadable(2000) != 1)
            return Bytes{};
        const long n = u.recv(got.data(), got.size());
        got.resize(static_cast<std::size_t>(std::max(n, 0L)));
        return got;
    };
    // The issuers count through all 256 values, the stuffed ones included.
    for (int seq : {0x00, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF}) {
        const Bytes answer = exchange(link::buildRequest(fcs, 0, static_cast<std::uint8_t>(seq), 0x02, Bytes{0x02}));
        const auto check = link::checkAnswer(answer, fcs, static_cast<std::uint8_t>(seq), 0x02);
        EXPECT_EQ(check.code, 0) << "sequence " << seq;
        EXPECT_EQ(check.data, Bytes{3}) << "sequence " << seq;
    }
    Bytes spoilt = link::buildRequest(fcs, 0, 0xFE, 0x00, {});
    spoilt[spoilt.size() - 2] ^= 0x01;
    EXPECT_EQ(link::checkAnswer(exchange(spoilt), fcs, 0xFE, 0x00).code, ZELK_RC_NACK1);
}

// A host that speaks like the card issuers: no address byte, the FCS check, a sequence byte
// counted through all 256 values (the stuffed 0xFD..0xFF included), an answer taken only with
// the sequence byte of its request, and a silence of 100 ms ending the wait.
class IssuerHost {
public:
    explicit IssuerHost(platform::SerialPort& port) : port_(port) {}

    // Code 0xFF (no answer) when the reader stays silent.
    link::AnswerCheck exchange(std::uint8_t command, const Bytes& data = {})
    {
        ++sequence_;
        const Bytes request = link::buildRequest(kFrame, 0, sequence_, command, data);
        if (!port_.writeAll(request.data(), request.size()))
            return {};
        Bytes got;
        link::FrameFinder finder(true);
        std::uint8_t byte = 0;
        while (port_.read(&byte, 1, 100) == 1 && got.size() < 1024) {
            got.push_back(byte);
            if (finder.push(byte, got.size() - 1))
                return link::checkAnswer(link::ByteView(got).subspan(finder.start()), kFrame, sequence_, command);
        }
        return {};
    }
    std::uint8_t sequence() const { return sequence_; }

private:
    static constexpr link::FrameSettings kFrame{true, link::CheckMode::Fcs};
    platform::SerialPort& port_;
    std::uint8_t sequence_ = 0;  // the first request carries 1
};

TEST_F(ReaderSim, AnIssuerFindsItWithItsOwnProbeAndWorksItsCardsOverTheComPort)
{
    start({"--serial", "11223344"});
    auto port = platform::makeSerialPort();
    ASSERT_TRUE(port->open(kCom, 115200));
    IssuerHost host(*port);

    // The probe: get information at each speed, fastest first. The reader, at 9600 bit/s, hears
    // only the last; it is known by bytes 21..23 of its record and shows its serial number.
    std::uint32_t found = 0;
    for (std::uint32_t baud : {115200u, 57600u, 38400u, 19200u, 9600u}) {
        ASSERT_TRUE(port->setBaud(baud));
        const auto info = host.exchange(0x00);
        if (info.code == ZELK_RC_NO_ANSWER)
            continue;
        ASSERT_EQ(info.code, 0);
        ASSERT_EQ(info.data.size(), 40u);
        EXPECT_EQ(Bytes(info.data.begin() + 21, info.data.begin() + 24), (Bytes{0x1C, 0x03, 0x00}));
        EXPECT_EQ((Bytes{info.data[35], info.data[34], info.data[33], info.data[32]}), (Bytes{0x11, 0x22, 0x33, 0x44}));
        found = baud;
        break;
    }
    ASSERT_EQ(found, 9600u);
    EXPECT_EQ(host.exchange(0x22).code, ZELK_RC_ACK) << "field reset to ISO 14443A";
    // Speed 7 (115200 bit/s): answered at the old speed, then the line moves.
    EXPECT_EQ(host.exchange(0x01, {0x02, 0x07}).code, 0);
    EXPECT_EQ(host.exchange(0x00).code, ZELK_RC_NO_ANSWER) << "the reader left 9600 bit/s";
    ASSERT_TRUE(port->setBaud(115200));
    ASSERT_EQ(host.exchange(0x00).code, 0);

    // The card commands the issuers use, with the answer shapes they take apart.
    EXPECT_EQ(host.exchange(0x45, {0x00}).data, (Bytes{0x04, 0x00, 0x08, 0x04, 0xA1, 0xB2, 0xC3})) << "ATQA, SAK, UID";
    auto auth = host.exchange(0x50, concat({{0x02, 8}, Bytes(6, 0xFF)}));
    EXPECT_EQ(auth.code, 0);
    EXPECT_EQ(auth.data.size(), 1u);
    const Bytes block{0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(host.exchange(0x52, concat({{8}, block})).code, ZELK_RC_ACK);
    EXPECT_EQ(host.exchange(0x51, {8}).data, block);
    // Key memory loaded with 0x5F serves the key-memory modes: a 4-byte slot mask, two zero bytes.
    EXPECT_EQ(host.exchange(0x5F, concat({{17}, Bytes(kKeyA.begin(), kKeyA.end())})).code, ZELK_RC_ACK);
    auth = host.exchange(0x50, {0x00, 4, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(auth.code, 0);
    EXPECT_EQ(auth.data, Bytes{17}) << "the slot that matched";
    EXPECT_EQ(host.exchange(0x51, {4}).data.size(), 16u);
    // The fault for an issuer's short-select case: the answer cut to ATQA and SAK.
    ASSERT_EQ(ctl("fault short").substr(0, 2), "ok");
    const auto cut = host.exchange(0x45, {0x00});
    EXPECT_EQ(cut.code, 0);
    EXPECT_EQ(cut.data, (Bytes{0x04, 0x00, 0x08}));
    // A refused key halts the card; the reselect answers one byte; a halt leaves the field empty.
    EXPECT_EQ(host.exchange(0x50, concat({{0x03, 8}, Bytes(6, 0x11)})).code, code(CardStatus::AuthRefused));
    EXPECT_EQ(host.exchange(0x46).data, Bytes{0x08});
    EXPECT_EQ(host.exchange(0x43).code, ZELK_RC_ACK);
    EXPECT_EQ(host.exchange(0x45, {0x00}).code, code(CardStatus::NoCard));

    // Every sequence value comes back, 0xFD..0xFF stuffed, and the count wraps to 0.
    bool wrapped = false;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(host.exchange(0x00).code, 0) << "sequence " << int(host.sequence());
        wrapped = wrapped || host.sequence() == 0;
    }
    EXPECT_TRUE(wrapped);
    // The fault for a reader that acknowledges a speed and stays where it was.
    ASSERT_EQ(ctl("fault keepspeed").substr(0, 2), "ok");
    EXPECT_EQ(host.exchange(0x01, {0x02, 0x03}).code, 0) << "9600 bit/s acknowledged";
    EXPECT_EQ(host.exchange(0x00).code, 0) << "and the line still at 115200 bit/s";
    EXPECT_EQ(host.exchange(0x03).code, ZELK_RC_ACK) << "minimise power, as an issuer leaves";
}

TEST_F(ReaderSim, PacedAnswersTakeTheirTimeOnTheLine)
{
    start({"--pace"});
    ASSERT_TRUE(use(Transport::Serial));
    // The 40-byte record and its frame are about 47 bytes: some 49 ms at 9600 bit/s.
    const auto t0 = platform::monoMs();
    ASSERT_EQ(io(0x00), 0);
    EXPECT_GE(platform::monoMs() - t0, 40u);
    EXPECT_EQ(answer.size(), 40u);
}

TEST_F(ReaderSim, EndsCleanlyOnSigtermAndOneComNumberServesOneSimulator)
{
    start();
    testsupport::Process second;
    ASSERT_TRUE(second.start(testsupport::programPath("readersim"), {"--com", std::to_string(kCom)}));
    EXPECT_EQ(second.wait(10000), 1);
    EXPECT_NE(second.output().find("COM7: already published"), std::string::npos) << second.output();
    // Nor one control socket: a second simulator would take it over and delete it on its way out.
    testsupport::Process thief;
    ASSERT_TRUE(thief.start(testsupport::programPath("readersim"), {"--tcp", "0", "--control", control}));
    EXPECT_EQ(thief.wait(10000), 1);
    EXPECT_NE(thief.output().find("another simulator answers there"), std::string::npos) << thief.output();

    testsupport::Process client;
    ASSERT_TRUE(client.start(testsupport::programPath("readersim"), {"--ctl", control, "list"}));
    EXPECT_EQ(client.wait(10000), 0);
    EXPECT_NE(client.output().find("ok 1 04A1B2C3:classic1k"), std::string::npos) << client.output();

    sim.kill(SIGTERM);
    EXPECT_EQ(sim.wait(10000), 0);
    struct stat st {};
    EXPECT_NE(::lstat(dir.file("COM7").c_str(), &st), 0) << "the port entry is removed";
    EXPECT_NE(::lstat(control.c_str(), &st), 0) << "the control socket is removed";
}

// Control commands and the transports share one thread: a file that never opens must not
// stop either.
TEST_F(ReaderSim, ControlRefusesFifosAndTheTransportsKeepServing)
{
    start();
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(ctl("put " + fifo), "error " + fifo + ": not a regular file");
    EXPECT_EQ(ctl("save 04A1B2C3 " + fifo), "error " + fifo + ": not a regular file");
    ASSERT_TRUE(use(Transport::Tcp));
    EXPECT_EQ(io(0x00), 0);
}

TEST_F(ReaderSim, SilentControlClientsCannotLockOtherClientsOut)
{
    start();
    struct Clients {
        std::vector<int> fds;
        ~Clients()
        {
            for (int fd : fds)
                ::close(fd);
        }
    } silent;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    std::strcpy(sa.sun_path, control.c_str());
    for (std::size_t i = 0; i < Simulator::kMaxControlClients + 8; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        silent.fds.push_back(fd);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0) << std::strerror(errno);
    }
    EXPECT_EQ(ctl("list"), "ok 1 04A1B2C3:classic1k") << "served within ctl's 5 s";
    // The first silent client made room for a later one: it is told why, then closed.
    pollfd p{silent.fds.front(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    char buf[256];
    const ssize_t n = ::recv(p.fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
              "error too many control clients; this one was idle longest\n");
}

}  // namespace
}  // namespace zelk::sim
