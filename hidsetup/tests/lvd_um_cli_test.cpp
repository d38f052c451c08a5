// lvd_um-cli end to end: the programs hidsim (a HID reader on simulated USB) and readersim (a
// reader on a virtual COM port) each hold the record; a file written to either is read back
// equal, and the simulators' own copies of the record are compared byte for byte.
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelk/readersim/simulator.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::hidsetup {
namespace {

// A site's settings: Cyrillic in the identifier and the template, a CR the reader types last.
constexpr const char* kSiteFile =
    "# door readers of building 2\n"
    "identifier \"КОРП-2\"\n"
    "autorepeat 15\n"
    "wakeup-timeout 4\n"
    "no-keyboard no\n"
    "low-power yes\n"
    "template \"Карта %33fc.D\\x0D\"\n";
// The same as record bytes from offset 3: "КОРП-2" in windows-1251, autorepeat 0F, byte 12
// 0x84 (low power, 4), then "Карта %33fc.D" and CR.
constexpr const char* kSiteBytes =
    "CACED0CF2D320000"
    "0F"
    "84"
    "000000"
    "CAE0F0F2E0202533336663 2E440D";

std::string Hex(std::string s)
{
    std::erase(s, ' ');
    return s;
}

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

class LvdUmCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir.mkdir("ports");
        dir.mkdir("nohid");
        ::setenv("ZELK_PORT_DIR", dir.file("ports").c_str(), 1);
        ::setenv("ZELK_HID_SIM", dir.file("nohid").c_str(), 1);
        dir.write("site.lvd", kSiteFile);
    }

    void StartHid(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args{"--dir", dir.file("hid"), "--control", dir.file("hid.ctl"), "--keyboard"};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(hidsim.start(testsupport::programPath("hidsim"), args));
        ASSERT_TRUE(hidsim.waitForLine("hidsim: ready", 10000)) << hidsim.output();
        ::setenv("ZELK_HID_SIM", dir.file("hid").c_str(), 1);
    }

    void StartSerial()
    {
        ASSERT_TRUE(readersim.start(testsupport::programPath("readersim"),
                                    {"--com", "4", "--speed", "19200", "--control", dir.file("rs.ctl"),
                                     "--reader-image", dir.file("reader.img")}));
        ASSERT_TRUE(readersim.waitForLine("readersim: ready", 10000)) << readersim.output();
    }

    std::string Ctl(const std::string& socket, const std::string& line)
    {
        std::string error;
        const auto reply = sim::controlRequest(dir.file(socket), line, 5000, &error);
        return reply ? *reply : "no reply: " + error;
    }

    // `redirect`: more of the shell's redirections, such as ">/dev/full".
    CliRun Cli(const std::vector<std::string>& args, const std::string& redirect = "")
    {
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" 2>'" + dir.file("stderr.txt") + "' " + redirect,
                                       testsupport::programPath("lvd_um-cli")};
        shell.insert(shell.end(), args.begin(), args.end());
        testsupport::Process p;
        CliRun r;
        if (!p.start("/bin/sh", shell))
            return r;
        r.status = p.wait(60000);
        r.out = p.output();
        r.err = dir.read("stderr.txt");
        return r;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv portDir{"ZELK_PORT_DIR", nullptr};
    testsupport::ScopedEnv hidDir{"ZELK_HID_SIM", nullptr};
    testsupport::Process hidsim;
    testsupport::Process readersim;
};

TEST_F(LvdUmCli, WritesAFileToTheHidReaderAndReadsItBackEqual)
{
    StartHid();
    const CliRun list = Cli({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("hidraw1 product \"RFID reader\""), std::string::npos) << list.out;

    const CliRun w = Cli({"write", dir.file("site.lvd")});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.err.find("HID reader found"), std::string::npos);
    // Device 1: the keyboard comes first. Version 12 and jumpers 01 stay the reader's.
    EXPECT_EQ(Ctl("hid.ctl", "device 1 get record").substr(0, 3 + 2 * 30), "ok 031201" + Hex(kSiteBytes));

    const CliRun r = Cli({"read", "--out", dir.file("back.lvd")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string back = dir.read("back.lvd");
    EXPECT_EQ(back,
              "# lvd_um configuration record, written by lvd_um\nversion 12\njumpers 01\nidentifier \"КОРП-2\"\n"
              "autorepeat 15\nwakeup-timeout 4\nno-rs232 no\nno-keyboard no\nno-wakeup no\nlow-power yes\n"
              "template \"Карта %33fc.D\\x0D\"\n# end of the record\n");
    // What was read writes back to the same bytes.
    ASSERT_EQ(Cli({"write", dir.file("back.lvd")}).status, 0);
    EXPECT_EQ(Ctl("hid.ctl", "device 1 get record").substr(0, 3 + 2 * 30), "ok 031201" + Hex(kSiteBytes));
}

TEST_F(LvdUmCli, WritesAFileToTheSerialReaderAndReadsItBackEqual)
{
    StartSerial();
    const CliRun w = Cli({"write", dir.file("site.lvd")});
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_NE(w.err.find("RS232 reader found on COM4"), std::string::npos);
    EXPECT_EQ(Ctl("rs.ctl", "get setup").substr(0, 3 + 2 * 30), "ok 032100" + Hex(kSiteBytes));
    // The reader keeps it in its image, and was left at its own speed.
    EXPECT_NE(dir.read("reader.img").find("setup: 03 21 00 CA CE D0 CF 2D 32"), std::string::npos);
    EXPECT_EQ(Ctl("rs.ctl", "get speed"), "ok 19200");

    const CliRun r = Cli({"-p", "4", "read"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("identifier \"КОРП-2\"\nautorepeat 15\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("template \"Карта %33fc.D\\x0D\"\n"), std::string::npos) << r.out;
    // A write the reader refuses (NACK3) ends with that status.
    EXPECT_EQ(Ctl("rs.ctl", "set setup-refuse 1"), "ok");
    EXPECT_EQ(Cli({"-p", "4", "write", dir.file("site.lvd")}).status, 3);
    // Port 3 has no reader: with -p nothing else is tried.
    EXPECT_EQ(Cli({"-p", "3", "read"}).status, 1);
}

TEST_F(LvdUmCli, AFileThatDoesNotParseIsRefusedAndNothingWritten)
{
    StartHid();
    const std::string before = Ctl("hid.ctl", "device 1 get record");
    dir.write("bad.lvd", "identifier \"A\"\n\nwakeup-timeout 16\n");
    const CliRun r = Cli({"write", dir.file("bad.lvd")});
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("bad.lvd:3: 'wakeup-timeout' is 0..15"), std::string::npos) << r.err;
    EXPECT_EQ(Ctl("hid.ctl", "device 1 get record"), before);
    EXPECT_EQ(Cli({"write", dir.file("missing.lvd")}).status, 65);
    EXPECT_EQ(Cli({"write"}).status, 64);
    EXPECT_EQ(Cli({"--hid-only", "--serial-only", "list"}).status, 64);
}

TEST_F(LvdUmCli, FailuresGiveTheirResultCodes)
{
    // No reader anywhere.
    CliRun r = Cli({"read"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no reader found"), std::string::npos);
    // A HID reader that refuses the write: its code, and no port is tried in its place.
    StartHid();
    StartSerial();
    EXPECT_EQ(Ctl("hid.ctl", "device 1 fault setfeature"), "ok");
    const std::string serialBefore = Ctl("rs.ctl", "get setup");
    r = Cli({"write", dir.file("site.lvd")});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(Ctl("rs.ctl", "get setup"), serialBefore);
    // A feature read refused: 5, and nothing printed as the record.
    EXPECT_EQ(Ctl("hid.ctl", "device 1 fault getfeature"), "ok");
    r = Cli({"read"});
    EXPECT_EQ(r.status, 5);
    EXPECT_EQ(r.out, "");
}

TEST_F(LvdUmCli, AReaderHeldByAnotherProgramIsBusyAndNothingIsWrittenAnywhere)
{
    StartHid();
    StartSerial();
    testsupport::Process listen;
    ASSERT_TRUE(listen.start(testsupport::programPath("lvd_um-cli"), {"listen"}));
    ASSERT_TRUE(listen.waitForLine("HID reader found", 10000)) << listen.output();
    const std::string hidBefore = Ctl("hid.ctl", "device 1 get record");
    const std::string serialBefore = Ctl("rs.ctl", "get setup");

    const CliRun w = Cli({"write", dir.file("site.lvd")});
    EXPECT_EQ(w.status, 6) << w.err;
    EXPECT_NE(w.err.find("held by another program"), std::string::npos) << w.err;
    EXPECT_EQ(Ctl("hid.ctl", "device 1 get record"), hidBefore);
    EXPECT_EQ(Ctl("rs.ctl", "get setup"), serialBefore) << "the serial reader took the write";
    EXPECT_EQ(Cli({"read"}).status, 6);
    const CliRun list = Cli({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(list.out.find("hidraw1 held by another program"), std::string::npos) << list.out;
    listen.kill(SIGTERM);
    // Free again, the reader is written.
    EXPECT_EQ(listen.wait(10000), 0);
    EXPECT_EQ(Cli({"write", dir.file("site.lvd")}).status, 0);
}

TEST_F(LvdUmCli, OutputIsWrittenWholeOrTheFailureIsTheStatus)
{
    StartHid();
    const std::string before = Ctl("hid.ctl", "device 1 get record");
    // --out replaces a file whole; on a full disk it stays as it was.
    dir.write("kept.lvd", "identifier \"OLD\"\n");
    {
        testsupport::ScopedFullDisk full(200);
        const CliRun r = Cli({"read", "--out", dir.file("kept.lvd")});
        EXPECT_EQ(r.status, 65) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    EXPECT_EQ(dir.read("kept.lvd"), "identifier \"OLD\"\n");
    EXPECT_EQ(Cli({"read"}, ">/dev/full").status, 65);
    EXPECT_EQ(Cli({"list"}, ">/dev/full").status, 65);
    // "-" is standard output, not a file of that name.
    const CliRun dash = Cli({"read", "--out", "-"});
    EXPECT_EQ(dash.status, 0);
    EXPECT_NE(dash.out.find("# end of the record\n"), std::string::npos) << dash.out;

    // Files that would wipe the reader's template: empty, or ours and cut on the way.
    dir.write("empty.lvd", "");
    const CliRun whole = Cli({"read", "--out", dir.file("cut.lvd")});
    ASSERT_EQ(whole.status, 0);
    std::string cut = dir.read("cut.lvd");
    cut.resize(cut.find("identifier"));
    dir.write("cut.lvd", cut);
    for (const char* name : {"empty.lvd", "cut.lvd"}) {
        const CliRun r = Cli({"write", dir.file(name)});
        EXPECT_EQ(r.status, 65) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
    EXPECT_EQ(Ctl("hid.ctl", "device 1 get record"), before);
}

TEST_F(LvdUmCli, TheCommandLineIsTakenWholeAndOutsideTextIsShownEscaped)
{
    // Options a command does not take are refused, not ignored.
    for (const auto& args : std::vector<std::vector<std::string>>{{"read", "--count", "1"},
                                                                  {"list", "--out", "x.lvd"},
                                                                  {"write", "--timeout", "5", "site.lvd"},
                                                                  {"listen", "--serial-only"},
                                                                  {"listen", "-p", "3"}}) {
        const CliRun r = Cli(args);
        EXPECT_EQ(r.status, 64) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("does not take"), std::string::npos) << r.err;
    }
    // No reader for list --hid-only: said, not silence.
    const CliRun list = Cli({"--hid-only", "list"});
    EXPECT_EQ(list.status, 1);
    EXPECT_NE(list.err.find("no reader found"), std::string::npos);
    // A file name and a key that would steer the terminal.
    const std::string name = "bad\x1b[2J.lvd";
    dir.write(name, "colour\x1b]0;title\x07 red\n");
    const CliRun r = Cli({"write", dir.file(name)});
    EXPECT_EQ(r.status, 65);
    EXPECT_NE(r.err.find("bad\\x1B[2J.lvd:1: unknown key 'colour\\x1B]0;title\\x07'"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(Cli({"bo\x1bgus"}).err.find('\x1b'), std::string::npos);
}

TEST_F(LvdUmCli, ListenPrintsTestReports)
{
    StartHid();
    testsupport::Process listen;
    ASSERT_TRUE(listen.start(testsupport::programPath("lvd_um-cli"), {"listen", "--count", "2"}));
    ASSERT_TRUE(listen.waitForLine("HID reader found", 10000)) << listen.output();
    EXPECT_EQ(Ctl("hid.ctl", "device 1 report-id 5 not a test report"), "ok");
    EXPECT_EQ(Ctl("hid.ctl", "device 1 report 0A1B2C3D"), "ok");
    EXPECT_EQ(Ctl("hid.ctl", "device 1 report 11223344"), "ok");
    EXPECT_EQ(listen.wait(10000), 0);
    EXPECT_NE(listen.output().find("0A1B2C3D\n11223344\n"), std::string::npos) << listen.output();
    EXPECT_EQ(listen.output().find("not a test report"), std::string::npos);
    // Quiet for the time-out: status 4.
    EXPECT_EQ(Cli({"listen", "--timeout", "300"}).status, 4);
}

}  // namespace
}  // namespace zelk::hidsetup
