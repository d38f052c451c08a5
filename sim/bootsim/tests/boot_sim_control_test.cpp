// bootsim's faults: one table for the command line and the control socket, and the socket
// switching them while the simulator serves.
#include <arpa/inet.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "zelk/common/crc.h"
#include "zelk/sim/boot_sim_options.h"
#include "zelk/sim/boot_sim_server.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::sim {
namespace {

struct FaultRow {
    // Command-line words for the fault. A flag without a value, like --echo, has a single word.
    std::vector<std::string> option;  // on the command line
    std::string value;                // the same at run time: "fault NAME VALUE"
    std::string shown;                // as "faults" lists it; empty: refused
};

// Each fault takes the same value on the command line and on the control socket, and the
// same value is refused by both.
TEST(BootSimFaults, TheCommandLineAndTheControlLinesTakeTheSameValues)
{
    // Rows with an empty shown must be refused by both the parser and setBootFault.
    const FaultRow rows[] = {
        {{"--finish-refuse", "F4:3"}, "F4:3", "finish-refuse=F4:3"},
        {{"--silent", "2"}, "2", "silent=2"},
        {{"--refuse", "F1:1"}, "F1:1", "refuse=F1:1"},
        {{"--refuse-sector", "3:F3"}, "3:F3", "refuse-sector=3:F3"},
        {{"--refuse-sector", "3:F3:2"}, "3:F3:2", "refuse-sector=3:F3:2"},
        {{"--wrong-echo", "1"}, "1", "wrong-echo=1"},
        {{"--corrupt-refusal", "4"}, "4", "corrupt-refusal=4"},
        {{"--echo"}, "", "echo=on"},
        {{"--garbage", "7"}, "7", "garbage=7"},
        {{"--tcp-split", "2"}, "2", "tcp-split=2"},
        {{"--slow", "21:500"}, "21:500", "slow=21:500"},
        {{"--silent", "x"}, "x", ""},
        {{"--garbage", "1001"}, "1001", ""},
        {{"--refuse", "F1"}, "F1", ""},
        {{"--slow", "21:1:2"}, "21:1:2", ""},
    };
    for (const FaultRow& row : rows) {
        SCOPED_TRACE(row.option.front() + " " + row.value);
        // Strips the leading "--" to get the name used on the control socket.
        const std::string name = row.option.front().substr(2);
        std::vector<std::string> args = {"--udp", "0"};
        args.insert(args.end(), row.option.begin(), row.option.end());
        BootSimCommandLine cl;
        std::string error;
        const bool parsed = parseBootSimCommandLine(args, cl, error);
        EXPECT_EQ(parsed, !row.shown.empty()) << error;
        if (parsed) {
            EXPECT_EQ(describeBootFaults(cl.device, cl.options), row.shown);
        }

        BootDeviceConfig device;
        BootSimOptions line;
        const bool set = setBootFault(name, row.value, device, line, error);
        EXPECT_EQ(set, !row.shown.empty()) << error;
        // A refused value must leave the description at "none".
        EXPECT_EQ(describeBootFaults(device, line), set ? row.shown : "none") << "a refused value changes nothing";
        clearBootFaults(device, line);
        EXPECT_EQ(describeBootFaults(device, line), "none");
    }
}

// A UDP host and the control socket of a bootsim served on a thread of its own.
class BootSimControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        BootSimOptions options;
        // Port 0 lets the system choose the port, which is then read from the ready line.
        options.udpPort = 0;
        options.controlPath = dir.file("control");
        server = std::make_unique<BootSimServer>(BootDeviceConfig{}, options);
        std::string error;
        ASSERT_TRUE(server->start(error)) << error;
        ASSERT_NE(server->readyLine().find(" control=" + options.controlPath), std::string::npos);
        // run returns once this eventfd becomes readable, and TearDown writes 1 to it.
        stop = ::eventfd(0, EFD_CLOEXEC);
        serving = std::thread([this] { server->run(stop); });
        ASSERT_TRUE(host.create(platform::Socket::Datagram) && host.bind(0x7F000001, 0));
        const auto at = server->readyLine().find("udp=");
        device.sin_family = AF_INET;
        device.sin_addr.s_addr = htonl(0x7F000001);
        // stoi reads the digits after "udp=" and stops at the next space.
        device.sin_port = htons(static_cast<std::uint16_t>(std::stoi(server->readyLine().substr(at + 4))));
    }
    void TearDown() override
    {
        if (serving.joinable()) {
            const std::uint64_t one = 1;
            (void)!::write(stop, &one, sizeof one);
            serving.join();
        }
        if (stop >= 0)
            ::close(stop);
    }

    std::string ctl(const std::string& line)
    {
        std::string error;
        // Waits up to 5000 ms. A failure becomes "no reply: " plus the reason, so a failed
        // expectation shows why.
        return simcontrol::controlRequest(dir.file("control"), line, 5000, &error).value_or("no reply: " + error);
    }

    // The status of the answer to a card request, or nothing when none comes within 300 ms.
    std::optional<std::uint8_t> readCard()
    {
        // Card request to address 0: 7E 20 00 00, CRC low, CRC high, 7E.
        Bytes f = {0x7E, 0x20, 0x00, 0x00};
        const std::uint16_t crc = common::crc16Xmodem({f.data() + 1, f.size() - 1});
        f.push_back(static_cast<std::uint8_t>(crc));
        f.push_back(static_cast<std::uint8_t>(crc >> 8));
        f.push_back(0x7E);
        host.sendTo(f.data(), f.size(), device);
        if (host.waitReadable(300) <= 0)
            return std::nullopt;
        std::uint8_t buf[512];
        sockaddr_in from{};
        const long n = host.recvFrom(buf, sizeof buf, &from);
        // An answer too short to hold a status counts as no answer.
        if (n < 2)
            return std::nullopt;
        return buf[1];
    }

    testsupport::TempDir dir;
    std::unique_ptr<BootSimServer> server;
    int stop = -1;
    std::thread serving;
    platform::Socket host;
    sockaddr_in device{};
};

TEST_F(BootSimControl, FaultsSwitchWhileServing)
{
    EXPECT_EQ(readCard(), 0x55);
    // Each fault counts down as it is used. Silence applies before the refusal, so the first card
    // request gets nothing and the second gets F2.
    EXPECT_EQ(ctl("fault refuse F2:1"), "ok refuse=F2:1");
    EXPECT_EQ(ctl("fault silent 1"), "ok silent=1 refuse=F2:1");
    EXPECT_EQ(readCard(), std::nullopt) << "silent first";
    EXPECT_EQ(readCard(), 0xF2) << "then refused";
    EXPECT_EQ(ctl("faults"), "ok none") << "both used up";
    EXPECT_EQ(readCard(), 0x55);

    EXPECT_EQ(ctl("fault refuse F3:5"), "ok refuse=F3:5");
    EXPECT_EQ(readCard(), 0xF3);
    // One use of refuse F3:5 leaves four.
    EXPECT_EQ(ctl("faults"), "ok refuse=F3:4");
    EXPECT_EQ(ctl("fault clear"), "ok");
    EXPECT_EQ(readCard(), 0x55);

    // spoof-from is set only at start, so the control socket rejects it as an unknown fault.
    EXPECT_EQ(ctl("fault spoof-from 127.0.0.3").rfind("error unknown fault; one of: finish-refuse", 0), 0u)
        << "set only at start";
    EXPECT_EQ(ctl("fault silent"), "error fault silent needs a value");
    EXPECT_EQ(ctl("fault echo on"), "error fault echo takes no value");
    EXPECT_EQ(ctl("dance"), "error unknown command or wrong arguments; try help");
    EXPECT_EQ(ctl(""), "error empty command");
}

}  // namespace
}  // namespace zelk::sim
