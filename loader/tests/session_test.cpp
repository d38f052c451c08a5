// Whole sessions: bootloader-cli against bootsim over a virtual COM port, UDP and TCP.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "boot_sim_rig.h"
#include "zelk/common/bytes.h"
#include "zelk/common/hex.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/serial_port.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace {

using namespace zelk::loader::test;
using zelk::Bytes;
using zelk::testsupport::Process;
using zelk::testsupport::programPath;
using zelk::testsupport::TempDir;

// The longest wait for one loader run; runCases separately expects each session to finish under 20
// s.
constexpr unsigned kRunMs = 30000;

enum class Link { Com, Udp, Tcp };

class Rig : public SimRig {
public:
    // On the COM port, -b is the connection speed and -l is the load speed, the speed the device
    // keeps after the parameters. The network links reach the simulator's ports on the loopback
    // address, and TCP is asked for through --protocol.
    std::vector<std::string> linkArgs(Link link) const
    {
        switch (link) {
        case Link::Com: return {"-p", std::to_string(kCom), "-b", "9600", "-l", "115200"};
        case Link::Udp: return {"-c", "net", "--ip", "127.0.0.1", "--ip-port", udpPort(), "--udp-local-port", "0"};
        case Link::Tcp: return {"-c", "net", "--ip", "127.0.0.1", "--ip-port", tcpPort(), "--protocol", "tcp"};
        }
        // Reached only for a value outside the enumeration.
        return {};
    }

    // Starts the loader on a firmware file holding `text`.
    void startCli(Process& cli, Link link, const std::string& text, std::vector<std::string> extra = {})
    {
        // The file is rewritten at every start, so later runs on the same rig load their own text.
        dir().write("fw.hex", text);
        std::vector<std::string> args = linkArgs(link);
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(dir().file("fw.hex"));
        // ASSERT_TRUE needs a function returning void, which is why the start sits in this helper.
        ASSERT_TRUE(cli.start(programPath("bootloader-cli"), args));
    }

    // Runs the loader to its end; returns its exit status, its output in `out`.
    int runCli(Link link, const std::string& text, std::vector<std::string> extra, std::string& out)
    {
        Process cli;
        startCli(cli, link, text, std::move(extra));
        // Waits at most kRunMs.
        const int status = cli.wait(kRunMs);
        out = cli.output();
        return status;
    }
};

// Counts non-overlapping occurrences: each search resumes after the end of the last match.
std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Runs over each link, with and without the simulator's --full-write, six runs in all.
class LoadOverLink : public testing::TestWithParam<std::tuple<Link, bool>> {};

TEST_P(LoadOverLink, MemoryEqualsTheImage)
{
    const auto [link, fullWrite] = GetParam();
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(
        rig.startSim(fullWrite ? std::vector<std::string>{"--full-write"} : std::vector<std::string>{}));
    const Firmware fw;
    std::string out;
    ASSERT_EQ(rig.runCli(link, fw.text, {}, out), 0) << out;
    // 65 sectors in the span, 62 of them blank: sent as 0x24 unless the device wants them in full.
    ASSERT_TRUE(rig.sim.waitForLine(fullWrite ? "loaded 1 sectors=65 erased=0" : "loaded 1 sectors=3 erased=62", 5000))
        << rig.sim.output();
    // The simulated device's saved memory must equal the firmware's image byte for byte.
    EXPECT_TRUE(rig.savedMemory() == fw.memory);
    EXPECT_NE(out.find("Успешно завершена..."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Links, LoadOverLink,
                         testing::Combine(testing::Values(Link::Com, Link::Udp, Link::Tcp), testing::Bool()));

// sim holds the simulator's options, cli the loader's extra options, and status the expected exit
// status.
struct SessionCase {
    const char* what;
    Link link;
    std::vector<std::string> sim;
    std::vector<std::string> cli;
    int status;
    std::vector<const char*> output;  // texts the loader's output must hold
};

// Each case gets a fresh rig and simulator, so a refusal or fault set up for one case cannot reach
// the next. The firmware is built once from tags and shared by all cases.
void runCases(const std::vector<SessionCase>& cases, const std::string& tags = "")
{
    const Firmware fw(tags);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startSim(c.sim));
        std::string out;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rig.runCli(c.link, fw.text, c.cli, out), c.status) << out;
        // The retries' time-outs and slack: a fault never makes a session hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        for (const char* text : c.output)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        // A success must be finished on the simulator as its first load, with memory equal to the
        // image.
        if (c.status == 0) {
            ASSERT_TRUE(rig.sim.waitForLine("loaded 1", 5000));
            EXPECT_TRUE(rig.savedMemory() == fw.memory);
        } else {
            // A load that failed was never finished on the device either.
            EXPECT_EQ(rig.sim.output().find("loaded"), std::string::npos) << rig.sim.output();
        }
    }
}

TEST(Session, Authorisation)
{
    // The loader's hex answer may be written in lower case. In text mode, request bytes 41 42 43
    // 00 show as ABC, and answer characters 3132 go out as bytes 33 31 33 32. A wrong answer draws
    // error F5. --auth-skip still sends the parameters, which the device then refuses.
    runCases({
        {"hexadecimal request and answer",
         Link::Com,
         {"--auth-request", "0A0B", "--auth-answer", "CAFE"},
         {"--auth-answer", "cafe"},
         0,
         {"0A0B"}},
        {"text request, answer characters sent as they are",
         Link::Udp,
         {"--auth-mode", "1", "--auth-request", "41424300", "--auth-answer", "33313332"},
         {"--auth-answer", "3132"},
         0,
         {"данные авторизации: ABC\n"}},
        {"wrong answer",
         Link::Com,
         {"--auth-answer", "CAFE"},
         {"--auth-answer", "BEEF", "-m"},
         1,
         {"Устройство вернуло код ошибки 0хF5 при ответе на авторизацию!", "Запись авторизации: Отрицательный ответ!"}},
        {"not authorising still sends the parameters",
         Link::Tcp,
         {"--auth-answer", "CAFE"},
         {"--auth-skip", "-m"},
         1,
         {"Параметры соединения: Устройство не восприняло указанные параметры!",
          "Устройство не приняло параметры соединения!"}},
    });
}

TEST(Session, EndOfLoadIsTriedThreeTimes)
{
    Rig rig;
    // F4:3 refuses the end of load with F4 three times, so every try fails. Each try verifies the
    // firmware again, and the file is reloaded between tries.
    ASSERT_NO_FATAL_FAILURE(rig.startSim({"--finish-refuse", "F4:3"}));
    std::string out;
    EXPECT_EQ(rig.runCli(Link::Com, Firmware().text, {}, out), 1) << out;
    EXPECT_EQ(count(out, "Верификация принадлежности прошивки прошла успешно!"), 3u) << out;
    EXPECT_EQ(count(out, "Перезагрузка файла!"), 2u);
    EXPECT_NE(out.find("Загрузка завершена с ошибкой!\n\n"), std::string::npos);

    // After two refusals the third end of load is accepted, and the F5 refusal's message still
    // shows.
    runCases({{"two refused ends, the third accepted",
               Link::Udp,
               {"--finish-refuse", "F5:2"},
               {},
               0,
               {"Не сошлась КС области памяти!"}}});
}

TEST(Session, RefusalsAndLineFaults)
{
    // F3 on a sector is retried, so two F3s still end in a load, while F2 ends the load at once.
    // Echoed requests and noise before an answer are skipped. A wrong card echo fails a COM load
    // but over UDP is only a missed answer. Split TCP answers are joined. A refusal corrupted into
    // a success is dropped for its checksum, after which the F2 resend fails and the F3 resend
    // passes. A success from another address is ignored.
    runCases({
        {"sector refused twice with F3, then written", Link::Com, {"--refuse-sector", "3:F3:2"}, {}, 0, {}},
        {"sector refused with F2", Link::Com, {"--refuse-sector", "0:F2"}, {}, 1, {"Завершена с ошибкой!"}},
        {"card refused twice", Link::Tcp, {"--refuse", "F0:2"}, {}, 0, {}},
        {"a line that echoes every request", Link::Com, {"--echo"}, {}, 0, {}},
        {"noise before the answer", Link::Com, {"--garbage", "7"}, {}, 0, {}},
        {"noise before the answer datagram", Link::Udp, {"--garbage", "7"}, {}, 0, {}},
        {"wrong echo of the card on a COM port",
         Link::Com,
         {"--wrong-echo", "1"},
         {},
         1,
         {"Не удалось получить визитку устройства!"}},
        {"wrong echo on the network is no answer", Link::Udp, {"--wrong-echo", "2"}, {"-v"}, 0, {"> Попытка №3"}},
        {"a TCP answer in two writes", Link::Tcp, {"--tcp-split", "1"}, {}, 0, {}},
        {"every TCP answer in two writes", Link::Tcp, {"--tcp-split", "1000"}, {}, 0, {}},
        {"a refusal that the line turned into success fails the load",
         Link::Com,
         {"--refuse-sector", "0:F2", "--corrupt-refusal", "1"},
         {"-m"},
         1,
         {"Ответ отброшен: неверная контрольная сумма!",
          "Загрузка сектора: Попытка записи в недоступную или несуществующую область памяти!"}},
        {"a refused sector that the line turned into success is sent again",
         Link::Udp,
         {"--refuse-sector", "3:F3:1", "--corrupt-refusal", "1"},
         {},
         0,
         {}},
        {"silence for two requests", Link::Com, {"--silent", "2"}, {"-m"}, 0, {"Попытка №2\n", "Попытка №3\n"}},
        {"a forged success from another address is not taken",
         Link::Udp,
         {"--spoof-from", "127.0.0.3", "--finish-refuse", "F5:3"},
         {},
         1,
         {"Загрузка завершена с ошибкой!"}},
    });
}

TEST(Session, BrokenFilesAreFoundBeforeTheFirstByte)
{
    // Found after the parameters, a broken file left the device at the load speed, where the
    // next load at the connection speed could not reach it.
    std::string badSum = Firmware().text;
    badSum[badSum.find("\r\n") - 1] ^= 1;  // the first record's checksum
    // The second block holds a valid record, 04+01+02+03+04 = 0x0E plus F2 summing to 0 modulo
    // 256, but no end record after it. Reading therefore runs past its end, and the message names
    // block 2.
    const std::string secondBroken = ";NAME=A\r\n" + Firmware().text + ";NAME=B\r\n:0400000001020304F2\r\n";
    struct Case {
        const char* what;
        std::string text;
        std::vector<const char*> output;
    };
    // ":10000000FFFF" announces 16 data bytes but holds only two.
    const Case cases[] = {
        {"a wrong checksum",
         badSum,
         {"HEX- файл поврежден! Ошибка контрольной суммы строки!", "Ошибка в записях HEX- файла прошивки!"}},
        {"no HEX at all", "just some text\r\n", {"Попытка чтения за пределами HEX-файла!"}},
        {"a record cut short", ":10000000FFFF\r\n:00000001FF\r\n", {"Ошибка в записях HEX- файла прошивки!"}},
        {"a broken second firmware",
         secondBroken,
         {"Попытка чтения за пределами HEX-файла!", "Ошибка в записях HEX- файла прошивки! (ПРОШИВКА №2)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
        std::string out;
        EXPECT_EQ(rig.runCli(Link::Com, c.text, {"-m"}, out), 1) << out;
        for (const char* text : c.output)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
        // "Out ->" marks a request sent to the device, so its absence shows that the file was
        // rejected before any exchange.
        EXPECT_EQ(out.find("Out ->"), std::string::npos) << "nothing goes to the device\n" << out;
        // The same simulator still answers at the default 9600, so it was never switched to the
        // load speed.
        EXPECT_EQ(rig.runCli(Link::Com, Firmware().text, {}, out), 0) << "still at its connection speed\n" << out;
    }
}

TEST(Session, ADeviceThatCannotKeepTheLoadRefusesItsEnd)
{
    Rig rig;
    {
        // Inherited by the simulator: its memory file cannot be saved.
        zelk::testsupport::ScopedFullDisk full;
        ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    }
    std::string out;
    EXPECT_EQ(rig.runCli(Link::Com, Firmware().text, {}, out), 1) << out;
    EXPECT_NE(out.find("Загрузка завершена с ошибкой!"), std::string::npos) << out;
    EXPECT_TRUE(rig.sim.waitForLine("end of load refused", 5000)) << rig.sim.output();
    // The refused end leaves the load unfinished, so no "loaded" line appears.
    EXPECT_EQ(rig.sim.output().find("loaded"), std::string::npos) << rig.sim.output();
}

TEST(Session, StopFinishesTheParametersAndSaysTheSpeed)
{
    // The device takes its time over the parameters; the stop comes while they are in hand.
    Rig rig;
    // Delays the answer to the parameters request, command 0x21, by 1500 ms, which leaves time to
    // stop while it is pending.
    ASSERT_NO_FATAL_FAILURE(rig.startSim({"--slow", "21:1500"}));
    Process cli;
    rig.startCli(cli, Link::Com, Firmware().text, {"-m", "-t", "3000"});
    // The parameters frame on the monitor marks the moment to stop.
    ASSERT_TRUE(cli.waitForLine("==>>  7E 21 ", 10000)) << cli.output();
    cli.kill(SIGINT);
    EXPECT_EQ(cli.wait(kRunMs), 1);
    const std::string& out = cli.output();
    EXPECT_NE(out.find("СТОП от пользователя..."), std::string::npos) << out;
    // The device is left at the load speed given in linkArgs.
    EXPECT_NE(out.find("Устройство осталось на скорости 115200 бит/с"), std::string::npos) << out;
    EXPECT_EQ(out.find("==>>  7E 30 "), std::string::npos) << "no sector after the stop\n" << out;
    // And that is where it answers now.
    std::string again;
    EXPECT_EQ(rig.runCli(Link::Com, Firmware().text, {"-b", "115200"}, again), 0) << again;
}

TEST(Session, FirmwareWithoutDataIsRefused)
{
    // The first file has only the end record. The second has data records with no bytes, which set
    // lowest but write nothing, so neither image has data.
    const char* texts[] = {":00000001FF\r\n", ";NAME=A\r\n:0000000000\r\n:00001000F0\r\n:00000001FF\r\n"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        Rig rig;
        ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
        std::string out;
        EXPECT_EQ(rig.runCli(Link::Com, text, {"-m"}, out), 1) << out;
        EXPECT_NE(out.find("В прошивке нет данных для загрузки!"), std::string::npos) << out;
        // Neither a sector nor an end of load goes out.
        for (const char* request : {"==>>  7E 24 ", "==>>  7E 30 ", "==>>  7E 22 "})
            EXPECT_EQ(out.find(request), std::string::npos) << request;
    }
}

TEST(Session, WhatIsNotAFirmwareFileIsRefusedAtOnce)
{
    TempDir dir;
    dir.mkdir("folder");
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const char* name : {"folder", "fifo"}) {
        SCOPED_TRACE(name);
        Process cli;
        // The file is refused before port 1 is used, and the FIFO, with no writer, must not stall
        // the loader.
        ASSERT_TRUE(cli.start(programPath("bootloader-cli"), {"-p", "1", dir.file(name)}));
        EXPECT_EQ(cli.wait(kRunMs), 1) << cli.output();
        EXPECT_NE(cli.output().find("cannot read the firmware file " + dir.file(name) + ": not a regular file"),
                  std::string::npos)
            << cli.output();
    }
}

TEST(Session, IdentifiedDeviceAndVersionOnFinish)
{
    const std::string tags = ";NAME=RD\r\n;HWD=1\r\n;VER=3.0\r\n;SEG=1\r\n";
    // The device's "2.9" is earlier than VER=3.0, so no question is asked, and SEG=1 fits the two
    // segments offered.
    runCases({{"newer firmware for the device",
               Link::Com,
               {"--ident", "RD 1 2.9", "--finish-version", "--segments", "2"},
               {},
               0,
               {}}},
             tags);
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startSim({"--ident", "RD 1 3.1", "--finish-version", "--segments", "2"}));
    std::string out;
    // "3.1" is later than 3.0, so the loader asks. Yes goes on, and the simulator's end of load
    // reports the segment and version taken from the tags.
    EXPECT_EQ(rig.runCli(Link::Com, Firmware(tags).text, {"--version-answer", "yes"}, out), 0) << out;
    EXPECT_NE(out.find("более позднюю (3.1)"), std::string::npos) << out;
    EXPECT_TRUE(rig.sim.waitForLine("segment=1 version=3.0", 5000)) << rig.sim.output();
    // Answering no ends the run with 1.
    EXPECT_EQ(rig.runCli(Link::Com, Firmware(tags).text, {"--version-answer", "no"}, out), 1) << out;
}

TEST(Session, BusyPort)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    auto holder = zelk::platform::makeSerialPort();
    // Holding kCom open keeps the port busy for the loader.
    ASSERT_TRUE(holder->open(kCom, 9600));
    std::string out;
    EXPECT_EQ(rig.runCli(Link::Com, Firmware().text, {}, out), 1);
    EXPECT_NE(out.find("Последовательный порт занят!"), std::string::npos) << out;

    // Auto mode shows nothing and goes on until the port is free.
    Process cli;
    rig.startCli(cli, Link::Com, Firmware().text, {"-a", "--auto-pause", "50", "--max-loads", "1", "-v"});
    // Two busy reports show the loader retrying rather than giving up. Closing the port then lets
    // the one allowed load finish.
    ASSERT_TRUE(cli.waitForLine("Занят!", 10000)) << cli.output();
    ASSERT_TRUE(cli.waitForLine("Занят!", 10000)) << cli.output();
    holder->close();
    EXPECT_EQ(cli.wait(kRunMs), 0) << cli.output();
    EXPECT_EQ(cli.output().find("Последовательный порт занят!"), std::string::npos);
}

TEST(Session, AutoModeLoadsDeviceAfterDevice)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    std::string out;
    // The run ends after two loads with status 0.
    EXPECT_EQ(rig.runCli(Link::Udp, Firmware().text, {"-a", "--auto-pause", "100", "--max-loads", "2"}, out), 0) << out;
    EXPECT_NE(out.find("Загрузчик ПО - 2"), std::string::npos) << out;
    EXPECT_TRUE(rig.sim.waitForLine("loaded 2", 5000));
}

TEST(Session, StopEndsAWaitingExchange)
{
    for (Link link : {Link::Com, Link::Udp}) {
        Rig rig;
        // The simulator stays silent for the next 1000 requests, so an exchange waits its full
        // time-out.
        ASSERT_NO_FATAL_FAILURE(rig.startSim({"--silent", "1000"}));
        Process cli;
        rig.startCli(cli, link, Firmware().text, {"-m", "-t", "5000"});
        ASSERT_TRUE(cli.waitForLine("Out ->", 10000)) << cli.output();
        // Timed from the signal, so start-up time is not counted.
        const auto stoppedAt = zelk::platform::monoMs();
        cli.kill(SIGTERM);
        EXPECT_EQ(cli.wait(kRunMs), 1);
        // The exchange waits 6000 ms for its answer; the stop must not.
        EXPECT_LT(zelk::platform::monoMs() - stoppedAt, 2000u);
        EXPECT_NE(cli.output().find("СТОП от пользователя..."), std::string::npos) << cli.output();
    }
}

TEST(Session, StopDuringTheAutoModePause)
{
    Rig rig;
    ASSERT_NO_FATAL_FAILURE(rig.startSim({}));
    Process cli;
    rig.startCli(cli, Link::Com, Firmware().text, {"-a", "--auto-pause", "3000", "-v"});
    ASSERT_TRUE(cli.waitForLine("Загрузчик ПО - 1", 20000)) << cli.output();
    ASSERT_TRUE(cli.waitForLine("(next session in 3000 ms)", 20000)) << cli.output();
    cli.kill(SIGTERM);
    // A stop during the auto-mode pause ends with status 0, unlike a stop inside an exchange.
    EXPECT_EQ(cli.wait(kRunMs), 0);
    // The session after the pause still begins, ends as stopped, and no other follows.
    const std::string tail = cli.output().substr(cli.output().find("Загрузчик ПО - 1"));
    EXPECT_NE(tail.find("СТОП от пользователя..."), std::string::npos) << cli.output();
    EXPECT_EQ(tail.find("Загрузчик ПО - 2"), std::string::npos);
}

}  // namespace
