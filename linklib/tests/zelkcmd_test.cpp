// zelkcmd as scripts use it: one command per run against a responder on each transport.
#include <atomic>
#include <csignal>
#include <memory>

#include <gtest/gtest.h>

#include "scripted_peer.h"
#include "zelk/common/hex.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::link::test {
namespace {

// Every scripted peer in this file frames its answers with these settings.
const FrameSettings kFcs{true, CheckMode::Fcs};
// Sixteen bytes, the length that the echo case below shows command 51 expects; the distinct first
// and last pairs make the RX line easy to find in the output.
const Bytes kBlock{0xDE, 0xAD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xBE, 0xEF};

// A read (command 0x51) gets kBlock under the same command. Anything else gets a one-byte status
// answer: 0x55 for command 0x43, which zelkcmd takes as an ACK and success, and 0x0A otherwise,
// which it reports as an unknown answer code and returns as its exit status.
Reply answer(const ParsedRequest& r)
{
    if (r.command == 0x51)
        return Reply().then(buildAnswer(kFcs, r.sequence, r.command, kBlock));
    return Reply().then(
        buildAnswer(kFcs, r.sequence, kStatusKind, Bytes{r.command == 0x43 ? std::uint8_t{0x55} : std::uint8_t{0x0A}}));
}

// Exit status and captured output of one zelkcmd run.
struct CommandRun {
    int status;
    std::string output;
};

// A failed start is recorded as a test failure but does not stop the test; the run is waited for
// up to 20 s and its status and output are returned either way.
CommandRun zelkcmd(std::vector<std::string> args)
{
    testsupport::Process p;
    EXPECT_TRUE(p.start(testsupport::programPath("zelkcmd"), args));
    const int status = p.wait(20000);
    return {status, p.output()};
}

// Runs the same three commands over COM, UDP and TCP: a read whose block must be shown, an ACK
// that must count as success, and an answer code that must become the exit status. Afterwards it
// checks a port with no device, a bad argument and --help.
TEST(Zelkcmd, TalksOverEachTransport)
{
    // Both variables point at one temporary directory for the test's lifetime, and each zelkcmd
    // started here inherits them.
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports("ZELK_PORT_DIR", dir.path().c_str());
    testsupport::ScopedEnv locks("ZELK_LOCK_DIR", dir.path().c_str());
    // The network peers are given port 0 and report the port they actually got through netPort().
    ScriptedPeer serial(ScriptedPeer::Serial, 12, [](auto&, auto& r) { return answer(r); });
    ScriptedPeer udp(ScriptedPeer::Udp, 0, [](auto&, auto& r) { return answer(r); });
    ScriptedPeer tcp(ScriptedPeer::Tcp, 0, [](auto&, auto& r) { return answer(r); });
    // The serial entry names COM12, the port number the serial peer was created with.
    const std::vector<std::vector<std::string>> links = {
        {"-p", "COM12"},
        {"--ip", "127.0.0.2", "--udp", std::to_string(udp.netPort())},
        {"--ip", "127.0.0.2", "--tcp", std::to_string(tcp.netPort())},
    };
    for (const auto& link : links) {
        auto args = link;
        // Command 51 with data 04; the TX line, the 16-byte RX line under status 00 and the
        // success message must appear together in that order.
        args.insert(args.end(), {"51", "04"});
        CommandRun r = zelkcmd(args);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("TX 51: 04 \nRX 00: DE AD 00 00 00 00 00 00 00 00 00 00 00 00 BE EF \n"
                                "Команда выполнена успешно.\n"),
                  std::string::npos)
            << r.output;

        // args is rebuilt from link each time, so arguments from the previous command are not
        // carried over.
        args = link;
        args.push_back("43");
        r = zelkcmd(args);
        EXPECT_EQ(r.status, 0) << "an ACK is success: " << r.output;

        // answer() gives command 45 the status 0x0A, which must come back both as the exit status
        // and as the unknown-code message.
        args = link;
        args.insert(args.end(), {"45", "00"});
        r = zelkcmd(args);
        EXPECT_EQ(r.status, 0x0A) << r.output;
        EXPECT_NE(r.output.find("Неизвестный код ответа 0A."), std::string::npos) << r.output;
    }
    // No peer stands behind port 200, so the run must exit 0xFE with the cannot-open message.
    CommandRun r = zelkcmd({"-p", "200", "--total", "50", "00"});
    EXPECT_EQ(r.status, 0xFE) << r.output;
    EXPECT_NE(r.output.find("Невозможно открыть порт."), std::string::npos);
    // "zz" is not hex and is a usage error (status 2); --help exits 0.
    EXPECT_EQ(zelkcmd({"zz"}).status, 2);
    EXPECT_EQ(zelkcmd({"--help"}).status, 0);
}

TEST(Zelkcmd, ProgramsSharingAPortTakeTurns)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports("ZELK_PORT_DIR", dir.path().c_str());
    testsupport::ScopedEnv locks("ZELK_LOCK_DIR", dir.path().c_str());
    // Every request is answered with kBlock, so each run succeeds only if it got a whole answer
    // for its own request.
    ScriptedPeer serial(ScriptedPeer::Serial, 3, [](auto&, auto& r) {
        return Reply().then(buildAnswer(kFcs, r.sequence, r.command, kBlock), 2);
    });
    // 8 programs × 4 reads gives 32 requests expected at the peer.
    constexpr int kPrograms = 8, kEach = 4;
    std::vector<std::unique_ptr<testsupport::Process>> runs;
    for (int i = 0; i < kPrograms; ++i) {
        runs.push_back(std::make_unique<testsupport::Process>());
        // All eight start at once on port 3, so each one needs --wait-port to wait while another
        // holds the port; -r sets the repeat count used in the total below.
        ASSERT_TRUE(runs.back()->start(testsupport::programPath("zelkcmd"),
                                       {"-p", "3", "--wait-port", "30000", "-r", std::to_string(kEach), "51", "04"}));
    }
    for (auto& run : runs)
        EXPECT_EQ(run->wait(60000), 0) << run->output();
    EXPECT_EQ(serial.requests(), kPrograms * kEach);
    // Zero overlaps means no request reached the peer while another program's answer was still
    // due.
    EXPECT_EQ(serial.overlaps(), 0);

    // A port another program keeps open beyond the wait is busy, not missing.
    auto holder = platform::makeSerialPort();
    // With the test itself keeping COM3 open past the short wait, the run must exit 0xFB and not
    // the 0xFE seen for a port that cannot be opened.
    ASSERT_TRUE(holder->open(3, 9600));
    CommandRun r = zelkcmd({"-p", "3", "--wait-port", "100", "00"});
    EXPECT_EQ(r.status, 0xFB) << r.output;
}

// Four programs of 1000 transactions each on one port, and a fifth killed while it waits for
// an answer with the port locked: the survivors take turns, no request overlaps another's
// answer, and every answer is its own request's (each program reads its own block, and the
// reader answers a read with the block number in all 16 bytes).
TEST(Zelkcmd, FourProgramsShareAPortUnderLoadAndSurviveAKilledHolder)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports("ZELK_PORT_DIR", dir.path().c_str());
    testsupport::ScopedEnv locks("ZELK_LOCK_DIR", dir.path().c_str());
    // A request with no data, or with 0x3F as its first data byte, is never answered, so the
    // holder stays blocked with the port locked.
    constexpr std::uint8_t kNeverAnswered = 0x3F;
    // Written from the peer's thread and read by the polling loop below, hence atomic.
    std::atomic<bool> holderAsked{false};
    ScriptedPeer serial(ScriptedPeer::Serial, 6, [&](auto&, auto& r) {
        if (r.data.empty() || r.data[0] == kNeverAnswered) {
            holderAsked = true;
            return Reply();
        }
        return Reply().then(buildAnswer(kFcs, r.sequence, r.command, Bytes(16, r.data[0])), 1);
    });
    // The peer must be ready before the holder starts, or the holder's request could be lost.
    ASSERT_TRUE(serial.ready());

    testsupport::Process holder;
    ASSERT_TRUE(holder.start(testsupport::programPath("zelkcmd"), {"-p", "6", "--total", "60000", "51", "3F"}));
    // Polls up to 1000 × 10 ms = 10 s for the holder's request to reach the peer.
    for (int i = 0; i < 1000 && !holderAsked; ++i)
        platform::sleepMs(10);
    ASSERT_TRUE(holderAsked) << holder.output();

    constexpr int kPrograms = 4, kEach = 1000;
    const std::uint8_t blocks[kPrograms] = {0x04, 0x05, 0x06, 0x08};
    std::vector<std::unique_ptr<testsupport::Process>> runs;
    for (std::uint8_t block : blocks) {
        runs.push_back(std::make_unique<testsupport::Process>());
        ASSERT_TRUE(runs.back()->start(
            testsupport::programPath("zelkcmd"),
            {"-p", "6", "--wait-port", "60000", "-r", std::to_string(kEach), "-q", "51", common::toHex(Bytes{block})}));
    }
    // Gives the four programs time to start and queue behind the holder before it is killed.
    platform::sleepMs(200);  // the programs wait for the port the holder has locked
    // SIGKILL ends the holder without any clean-up of its own, so the others must still get the
    // port.
    holder.kill(SIGKILL);
    holder.wait(10000);

    for (int i = 0; i < kPrograms; ++i) {
        EXPECT_EQ(runs[i]->wait(240000), 0) << runs[i]->output().substr(0, 2000);
        // Counts non-overlapping occurrences of this program's 16-byte line; all 1000 reads must
        // have printed their own block and none another program's.
        const std::string expected = common::toHexSpaced(Bytes(16, blocks[i])) + "\n";
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = runs[i]->output().find(expected, at)) != std::string::npos;
             at += expected.size())
            ++lines;
        EXPECT_EQ(lines, static_cast<std::size_t>(kEach)) << "block " << int(blocks[i]);
    }
    // The killed holder's single request plus 4 × 1000 = 4001 requests in all.
    EXPECT_EQ(serial.requests(), 1 + kPrograms * kEach);
    EXPECT_EQ(serial.overlaps(), 0);
}

TEST(Zelkcmd, ReportsALogItCouldNotWrite)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports("ZELK_PORT_DIR", dir.path().c_str());
    testsupport::ScopedEnv locks("ZELK_LOCK_DIR", dir.path().c_str());
    ScriptedPeer serial(ScriptedPeer::Serial, 4, [](auto&, auto& r) { return answer(r); });
    // /dev/full accepts the open but fails writes, so the log cannot be written: the run must exit
    // 7 and name the file.
    CommandRun r = zelkcmd({"-p", "4", "--log", "/dev/full", "51", "04"});
    EXPECT_EQ(r.status, 7) << r.output;
    EXPECT_NE(r.output.find("/dev/full"), std::string::npos) << r.output;
    // A writable log in the temporary directory must succeed and must contain the block that was
    // read.
    r = zelkcmd({"-p", "4", "--log", dir.file("ok.log"), "51", "04"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(dir.read("ok.log").find("DE AD"), std::string::npos);
}

TEST(Zelkcmd, JudgesAnswersAgainstTheCommandTable)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports("ZELK_PORT_DIR", dir.path().c_str());
    testsupport::ScopedEnv locks("ZELK_LOCK_DIR", dir.path().c_str());
    // A line that hands the request back as it is, and a reader that acknowledges everything.
    ScriptedPeer echo(ScriptedPeer::Udp, 0, [](auto& frame, auto&) { return Reply().then(frame); });
    ScriptedPeer acks(ScriptedPeer::Serial, 5, [](auto&, auto& r) {
        return Reply().then(buildAnswer(kFcs, r.sequence, kStatusKind, Bytes{0x55}));
    });
    // The first case is the echoed one-byte answer to 51, which gives F1 and the length message;
    // the second is a bare ACK to 46, which needs data, and gives F2.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* shown;
    } const cases[] = {
        {{"--ip", "127.0.0.2", "--udp", std::to_string(echo.netPort()), "--total", "100", "51", "04"},
         0xF1,
         "RX 00: 04 \nНеизвестный код ответа F1.\nДлина ответа 1 байт, команда 51 ожидает 16.\n"},
        {{"-p", "5", "46"}, 0xF2, "Получен ACK, команда 46 ожидает данные.\n"},
        {{"-p", "5", "43"}, 0, "RX 55: \nКоманда выполнена успешно.\n"},
        {{"-p", "5", "-q", "43"}, 0, ""},
    };
    // find("") always succeeds, so the -q case checks only the exit status.
    for (const auto& c : cases) {
        const CommandRun r = zelkcmd(c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
    }
}

}  // namespace
}  // namespace zelk::link::test
