/*
 * Tests how stored settings reach the reader link and the port dialog, using a `RecordingLink`
 * that turns every configuration call into a line of text, so a test can compare the exact order
 * and values pushed at start-up. Each fixture test gets a `Reg` bound to `rfterm.ini` in a fresh
 * temporary directory. A test writes that file first, or leaves it absent to get the defaults. The
 * other tests cover the dialog form's load and save checks, the common tab's byte helpers, and
 * where the settings file is placed.
 */
#include "zelk/terminal/terminal_settings.h"

#include <gtest/gtest.h>

#include "zelk/platform/socket.h"
#include "zelk/terminal/reader_model.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::terminal {
namespace {

// Each override appends one line to `calls` and returns success; `io` answers 0xFF without
// recording anything, so only configuration calls show up.
class RecordingLink : public ReaderLink {
public:
    bool setPortParams(TComInfo info) override
    {
        // Formatted as "port <port> <baud> <total>/<next byte>/<wait>", the three time-outs in
        // that order.
        calls.push_back("port " + std::to_string(info.Port) + " " + std::to_string(info.BaudRate) + " " +
                        std::to_string(info.ReadTotalTimeout) + "/" + std::to_string(info.ReadNextByteTimeout) + "/" +
                        std::to_string(info.WaitPortTimeout));
        return true;
    }
    bool setIPParams(std::int32_t proto, const sockaddr_in& addr) override
    {
        calls.push_back("ip " + std::to_string(proto) + " " + inet_ntoa(addr.sin_addr) + ":" +
                        std::to_string(ntohs(addr.sin_port)));
        return true;
    }
    void setTimeouts(TComInfo) override { calls.push_back("timeouts"); }
    void setProtocolParams(TProtocolInfo p) override
    {
        calls.push_back("prot " + std::to_string(p.DisableAddress) + " " + std::to_string(p.CheckMode));
    }
    std::uint8_t io(std::uint8_t, std::uint8_t, std::int32_t, const std::uint8_t*, std::int32_t*,
                    std::uint8_t*) override
    {
        return 0xFF;
    }
    std::vector<std::string> calls;
};

// The directory starts empty, so `rfterm.ini` does not exist until a test calls `dir.write`.
class SettingsTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    Reg reg{dir.file("rfterm.ini")};
    RecordingLink link;
};

// No file: serial port 1 at 9600 with 300 ms for all three time-outs, then protocol parameters 1
// and 3. There is no "ip" call because no network access method is stored.
TEST_F(SettingsTest, FirstStartWithoutFilePushesDefaults)
{
    const LoadedSettings s = LoadSettings(reg, link);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"port 1 9600 300/300/300", "prot 1 3"}));
    EXPECT_EQ(s.statusPort, "COM1");
    EXPECT_EQ(s.statusBaud, "9600");
    EXPECT_FALSE(s.mainKeysRead);
}

TEST_F(SettingsTest, NetworkAndAccessCode)
{
    dir.write("rfterm.ini",
              "[Port]\nAccessMethod=1\nComPort=4\nIPAddr=10.1.2.3\nIPPort=6000\nIPProto=1\n"
              "[Main]\nAccess=52 46 49 43 00 00 00 00\nEEPGPass=11 22\nDebugMemo=memo\n");
    LoadedSettings s = LoadSettings(reg, link);
    EXPECT_EQ(link.calls, (std::vector<std::string>{"port 4 9600 300/300/300", "ip 1 10.1.2.3:6000", "prot 1 3"}));
    EXPECT_TRUE(s.mainKeysRead);
    EXPECT_TRUE(s.access.rfic);
    EXPECT_FALSE(s.access.debug);
    EXPECT_EQ(s.eepGPass, "11 22");
    EXPECT_EQ(s.debugMemo, "memo");

    // 15 digits: nothing unlocked and "Main" left unread.
    reg.RegWrite("Main", "Access", std::string("524649434442474"));
    // A 15-digit code is refused as a whole: nothing is unlocked, and the other "Main" keys such
    // as `EEPGPass` are left unread.
    s = LoadSettings(reg, link);
    EXPECT_FALSE(s.mainKeysRead);
    EXPECT_FALSE(s.access.rfic);
    EXPECT_EQ(s.eepGPass, "");
    // Spaces inside the code are ignored: "5246494344" plus three spaced bytes still counts as
    // sixteen digits and unlocks the debug page.
    reg.RegWrite("Main", "Access", std::string("5246494344 42 47 4D"));
    EXPECT_TRUE(LoadSettings(reg, link).access.debug);

    // Text that is not an address yields the all-ones IPv4 address rather than an error.
    EXPECT_EQ(socketAddress("not an address", 1).sin_addr.s_addr, 0xFFFFFFFFu);
}

TEST_F(SettingsTest, PortDialogFormLoadAndSave)
{
    dir.write("rfterm.ini", "[Port]\nAccessMethod=1\nComPort=9\nBaudRate=12345\nIPProto=0\n");
    // Port 9 is not among the scanned ports {2, 5}, so index 0 is chosen. Baud 12345 is not in the
    // list, so "9600" is selected. IPProto 0 with the network method raises the protocol warning.
    ComSetupForm f = loadComSetupForm(reg, {2, 5});
    EXPECT_EQ(f.portIndex, 0) << "configured port not found: the first scanned one";
    EXPECT_EQ(f.bauds[static_cast<std::size_t>(f.baudIndex)], "9600");
    EXPECT_EQ(f.protoIndex, 0);
    EXPECT_TRUE(f.protoWarning);
    EXPECT_EQ(f.timeout2, "300");

    f.portIndex = 1;
    f.baudIndex = 12;
    f.protoIndex = 1;
    f.timeout1 = "abc";
    // A time-out that does not parse refuses the whole save with this message, and the file keeps
    // port 9.
    EXPECT_EQ(saveComSetupForm(reg, f), std::optional<std::string>("Некорректно заданы таймауты."));
    EXPECT_EQ(TComCfg(reg).ReadPort(), 9) << "nothing stored";
    f.timeout1 = "500";
    f.ipPort = "70000";
    // Baud index 12 stores 115200, and protocol index 1 stores IPProto 2. The port 70000 is not
    // refused but kept modulo 65536, giving 4464.
    EXPECT_EQ(saveComSetupForm(reg, f), std::nullopt);
    const TComCfg com(reg);
    EXPECT_EQ(com.ReadPort(), 5);
    EXPECT_EQ(com.ReadBaud(), 115200u);
    EXPECT_EQ(com.ReadIPProto(), 2);
    EXPECT_EQ(com.ReadIPPort(), 70000 % 65536) << "kept as 16 bits";
    EXPECT_EQ(com.GetTimeout1(), 500u);

    dir.write("rfterm.ini", "[Port]\nIPProto=0\n");
    EXPECT_FALSE(loadComSetupForm(reg, {}).protoWarning) << "silent with the serial method";
}

// Numbers the port dialog refuses rather than wrap: the time-outs are 32-bit unsigned
// millisecond counts in the library's port record, the network port an integer kept as 16 bits.
TEST_F(SettingsTest, PortDialogRefusesNumbersThatDoNotFit32Bits)
{
    const std::string timeouts = "Некорректно заданы таймауты.";
    struct Case {
        // A member pointer lets one loop put the bad text into a different field of the form for
        // each case.
        std::string ComSetupForm::*field;
        const char* text;
        std::string error;
    };
    const Case cases[] = {
        {&ComSetupForm::timeout1, "4294967296", timeouts},  // 2^32 would be stored as 0
        {&ComSetupForm::timeout2, "99999999999999", timeouts},
        {&ComSetupForm::timeout3, "-1", timeouts},  // would be stored as 4294967295
        {&ComSetupForm::ipPort, "4294967297", "'4294967297' is not a valid integer value."},
        {&ComSetupForm::ipPort, "", "'' is not a valid integer value."},
    };
    dir.write("rfterm.ini", "[Port]\nComPort=9\n");
    for (const auto& c : cases) {
        ComSetupForm f = loadComSetupForm(reg, {9});
        f.*c.field = c.text;
        EXPECT_EQ(saveComSetupForm(reg, f), std::optional<std::string>(c.error)) << c.text;
        // The stored first time-out stays at its default 300, showing that a refused save writes
        // no field at all.
        EXPECT_EQ(TComCfg(reg).GetTimeout1(), 300u) << c.text << ": nothing stored";
    }

    ComSetupForm f = loadComSetupForm(reg, {9});
    f.timeout1 = "4294967295";
    ASSERT_EQ(saveComSetupForm(reg, f), std::nullopt);
    // 4294967295, the largest 32-bit value, is accepted and stored unchanged.
    EXPECT_EQ(TComCfg(reg).GetTimeout1(), 4294967295u);
    // A hand-edited file beyond 32 bits is unreadable, as any other bad value: the default.
    reg.RegWrite("Port", "ReadNextByteTimeout", 4294967296LL);
    EXPECT_EQ(TComCfg(reg).GetTimeout2(), 300u);
    EXPECT_EQ(loadComSetupForm(reg, {9}).timeout2, "300");
}

TEST_F(SettingsTest, CommonTabBytes)
{
    // The expected bytes fit a + 4·b + 16·c + 128·d. For example, (1, 2, 3, 0) gives 1 + 8 + 48 =
    // 0x39.
    EXPECT_EQ(ledBuzzerByte(0, 0, 2, 0), 0x20);
    EXPECT_EQ(ledBuzzerByte(0, 0, 0, 1), 0x80);
    EXPECT_EQ(ledBuzzerByte(1, 2, 3, 0), 0x39);
    // Choice 0 gives no data byte, the plain field reset; choice 2 gives the data byte 0x01.
    EXPECT_EQ(resetFieldByte(0), std::nullopt);
    EXPECT_EQ(resetFieldByte(2), 0x01);
}

// If the program's directory is writable, the file sits beside the program. Otherwise it goes
// under `XDG_CONFIG_HOME` in a "zelk" subdirectory.
TEST(SettingsPath, NextToTheProgramWhenWritable)
{
    testsupport::TempDir dir;
    EXPECT_EQ(defaultSettingsPath(dir.file("rfterm")), dir.file("rfterm.ini"));
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    EXPECT_EQ(defaultSettingsPath("/nonexistent-dir/rfterm"), dir.file("zelk/rfterm.ini"));
}

}  // namespace
}  // namespace zelk::terminal
