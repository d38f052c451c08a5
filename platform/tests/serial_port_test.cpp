/*
 * Exercises the serial port backend against a pseudo-terminal that VirtualPort creates and
 * publishes as COM7 in a temporary port directory, so no hardware is needed. The other end of the
 * terminal, masterFd(), plays the device, and hostBaud() reads back the speed the port set. The
 * tests cover exclusive opening, speed changes, reading with a time-out or a stop signal, and
 * writing. The last two tests check how VirtualPort and claimSocketPath treat what a killed
 * program leaves behind.
 */
#include "zelk/platform/serial_port.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "zelk/platform/clock.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

class SerialPortTest : public ::testing::Test {
protected:
    // create(7) relies on the env member having already pointed ZELK_PORT_DIR at dir.
    void SetUp() override { ASSERT_TRUE(vport.create(7)); }

    // Members are built in declaration order, so the directory exists before env names it and
    // before vport uses it.
    testsupport::TempDir dir;
    testsupport::ScopedEnv env{"ZELK_PORT_DIR", dir.path().c_str()};
    VirtualPort vport;
};

TEST_F(SerialPortTest, OpensExclusivelyAndReopensAfterClose)
{
    auto a = makeSerialPort();
    auto b = makeSerialPort();
    ASSERT_TRUE(a->open(7, 19200));
    EXPECT_EQ(vport.hostBaud(), 19200u);
    EXPECT_FALSE(b->open(7, 9600)) << "a second open of a held port must fail, root included";
    // A port held open is left out of the free list; once it is closed at the next step, COM7 is
    // offered again.
    EXPECT_TRUE(scanFreeComPorts().empty()) << "a held port is not offered";
    a->close();
    EXPECT_EQ(scanFreeComPorts(), std::vector<int>{7});
    EXPECT_TRUE(b->open(7, 9600));
    // No COM8 is published in the directory, so there is nothing to open.
    EXPECT_FALSE(makeSerialPort()->open(8, 9600)) << "unpublished port";
}

TEST_F(SerialPortTest, ModemLinesOnPseudoTerminalAreNotFatal)
{
    auto p = makeSerialPort();
    ASSERT_TRUE(p->open(7, 9600));
    // The test expects success on a pseudo-terminal, where these lines have no effect.
    EXPECT_TRUE(p->setDtr(true));
    EXPECT_TRUE(p->setRts(true));
    EXPECT_TRUE(p->setBaud(115200));
    EXPECT_EQ(vport.hostBaud(), 115200u);
}

TEST_F(SerialPortTest, EverySpeedOpensAndTheLineCarriesIt)
{
    // Off the classic table (the terminal's 14400 and 56000, adapters' 250000) and back onto it.
    for (std::uint32_t baud : {14400u, 56000u, 250000u, 12345u, 9600u, 2000000u}) {
        auto p = makeSerialPort();
        // Off-table speeds such as 12345 must open too, and hostBaud() must read back exactly the
        // speed asked for.
        ASSERT_TRUE(p->open(7, baud)) << baud;
        EXPECT_EQ(vport.hostBaud(), baud);
        EXPECT_TRUE(p->setBaud(115200));
        EXPECT_EQ(vport.hostBaud(), 115200u);
        EXPECT_TRUE(p->setBaud(baud));
        EXPECT_EQ(vport.hostBaud(), baud);
    }
    auto p = makeSerialPort();
    ASSERT_TRUE(p->open(7, 9600));
    // A speed of zero is refused.
    EXPECT_FALSE(p->setBaud(0));
}

TEST_F(SerialPortTest, ReadReturnsWaitingBytesAtOnceAndTimesOutOtherwise)
{
    auto p = makeSerialPort();
    ASSERT_TRUE(p->open(7, 9600));
    const std::uint8_t out[] = {0xFD, 0x00, 0xFE};
    // Bytes written at the device end become input for the port.
    ASSERT_EQ(::write(vport.masterFd(), out, 3), 3);
    std::uint8_t buf[8];
    auto t0 = monoMs();
    std::size_t got = 0;
    while (got < 3) {
        // Each read may return fewer bytes than asked, so the loop collects them until all three
        // have arrived.
        long n = p->read(buf + got, sizeof buf - got, 1000);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    // The bytes were already waiting, so the reads must not wait out their 1000 ms time-out.
    EXPECT_LT(monoMs() - t0, 500u);
    EXPECT_EQ(buf[2], 0xFE);

    t0 = monoMs();
    // With nothing waiting, the read gives 0 after its time-out; 49 allows a millisecond of clock
    // rounding.
    EXPECT_EQ(p->read(buf, 1, 50), 0);
    const auto waited = monoMs() - t0;
    EXPECT_GE(waited, 49u);
    EXPECT_LT(waited, 1000u);

    // Written by the host, arrives at the device side.
    ASSERT_TRUE(p->writeAll(out, 3));
    std::uint8_t in[3];
    std::size_t have = 0;
    // Polls the device end at most 100 times, with 2 ms pauses between empty reads.
    for (int i = 0; i < 100 && have < 3; ++i) {
        ssize_t n = ::read(vport.masterFd(), in + have, 3 - have);
        if (n > 0)
            have += static_cast<std::size_t>(n);
        else
            sleepMs(2);
    }
    EXPECT_EQ(have, 3u);
}

TEST_F(SerialPortTest, StopSignalEndsAWaitingRead)
{
    auto p = makeSerialPort();
    ASSERT_TRUE(p->open(7, 9600));
    StopSignal stop;
    // The signal is raised 30 ms into a read that would otherwise wait 10 s.
    std::thread t([&] {
        sleepMs(30);
        stop.raise();
    });
    std::uint8_t b;
    const auto t0 = monoMs();
    EXPECT_EQ(p->read(&b, 1, 10000, &stop), kReadStopped);
    EXPECT_LT(monoMs() - t0, 5000u);
    t.join();
    // The read does not consume the signal, so a later read with the same signal still stops.
    EXPECT_EQ(p->read(&b, 1, 10, &stop), kReadStopped) << "stays raised until cleared";
    stop.clear();
    // Once cleared, a read with nothing waiting ends in the normal time-out result, 0.
    EXPECT_EQ(p->read(&b, 1, 10, &stop), 0);
}

TEST(VirtualPortPublishing, StaleLinksGoLiveOnesStay)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv env{"ZELK_PORT_DIR", dir.path().c_str()};
    const std::string link = dir.file("COM9");

    // A simulator killed with SIGKILL leaves COM9 pointing at its terminal; the terminal number
    // is free again, and the next simulator gets the lowest free number: that one. Programs
    // running beside the test may take a number meanwhile; then the round is played again.
    VirtualPort next;
    bool decided = false;
    // Up to 20 rounds; a round decides only when one of the two telling outcomes is seen.
    for (int round = 0; round < 20 && !decided; ++round) {
        std::string stale;
        {
            // Leaving this scope destroys killed, and the test relies on that to free its terminal
            // while the link made below stays.
            VirtualPort killed;
            ASSERT_TRUE(killed.create(0));
            stale = killed.slavePath();
            ::unlink(link.c_str());
            ASSERT_EQ(::symlink(stale.c_str(), link.c_str()), 0);
        }
        const bool created = next.create(9);
        // errno is saved at once so that the calls that follow cannot overwrite it.
        const int error = errno;
        // Success decides only when the new terminal is the very one the stale link named, so the
        // link really pointed at a live terminal's number.
        if (created && next.slavePath() == stale) {
            decided = true;
        } else if (!created && error == EEXIST && ::access(stale.c_str(), F_OK) != 0) {
            // Refused for a link to the terminal it had just opened itself.
            ADD_FAILURE() << "COM9 refused for a stale link to its own terminal " << stale;
            decided = true;
        }
        if (!decided)
            next.close();
    }
    if (!decided)
        GTEST_SKIP() << "other programs kept taking the terminal numbers";
    ASSERT_EQ(next.linkPath(), link);

    VirtualPort second;
    // While next is alive, its COM9 link must not be replaced.
    EXPECT_FALSE(second.create(9)) << "a live simulator's number is not taken over";
    EXPECT_EQ(errno, EEXIST);
}

TEST(VirtualPortPublishing, SocketPathsOfLiveProgramsAreNotClaimed)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("control");
    // Nothing exists at the path, so the claim succeeds.
    EXPECT_TRUE(claimSocketPath(path)) << "nothing there";

    for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
        SCOPED_TRACE(type);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strcpy(sa.sun_path, path.c_str());
        const int live = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(live, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        ASSERT_EQ(::listen(live, 1), 0);
        // The claim probes the path, and a listener bound there makes it fail with EADDRINUSE.
        EXPECT_FALSE(claimSocketPath(path)) << "a live listener answers";
        EXPECT_EQ(errno, EADDRINUSE);
        pollfd p{live, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "the probe made no connection";
        ::close(live);  // as SIGKILL leaves it: the file stays, nobody answers
        struct stat st {};
        // After the close the socket file is still there.
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(claimSocketPath(path)) << "a stale socket goes";
        // The claim removed the stale socket file.
        EXPECT_NE(::lstat(path.c_str(), &st), 0);
    }
    dir.write("control", "not a socket");
    // A regular file at the path is refused with EEXIST.
    EXPECT_FALSE(claimSocketPath(path));
    EXPECT_EQ(errno, EEXIST);
}

}  // namespace
}  // namespace zelk::platform
