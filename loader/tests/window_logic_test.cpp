// What the loader's window decides: stored settings and their checks, the monitor's line cap and
// save names, the start-up file scan, the field filters and the enabled states.
#include "zelk/loader/window_logic.h"

#include <map>
#include <variant>

#include <gtest/gtest.h>

#include "zelk/loader/monitor_log.h"
#include "zelk/loader/stored_settings.h"
#include "zelk/testsupport/temp_env.h"
#ifndef _WIN32
#include "zelk/testsupport/full_disk.h"
#endif

namespace zelk::loader {
namespace {

using testsupport::TempDir;

// Keeps settings in a map, so StoredSettings can be tested without a file. Each key holds one
// value of one kind, a getter of another kind returns nothing, and setters never fail.
class MemoryStore : public SettingsStore {
public:
    using Value = std::variant<long long, std::string, Bytes>;

    std::optional<long long> number(const std::string& key) const override { return get<long long>(key); }
    std::optional<std::string> text(const std::string& key) const override { return get<std::string>(key); }
    std::optional<Bytes> binary(const std::string& key) const override { return get<Bytes>(key); }
    bool setNumber(const std::string& key, long long v) override { return set(key, v); }
    bool setText(const std::string& key, const std::string& v) override { return set(key, v); }
    bool setBinary(const std::string& key, const Bytes& v) override { return set(key, v); }

    // Public, so tests can plant values directly, out-of-range ones included, without going
    // through StoredSettings.
    std::map<std::string, Value> values;

private:
    // Replaces any earlier value under the key, whatever its kind, and always reports success.
    bool set(const std::string& key, Value v)
    {
        values[key] = std::move(v);
        return true;
    }
    template <class T>
    std::optional<T> get(const std::string& key) const
    {
        // A missing key and a value of another kind both read as absent.
        const auto it = values.find(key);
        if (it == values.end() || !std::holds_alternative<T>(it->second))
            return std::nullopt;
        return std::get<T>(it->second);
    }
};

TEST(StoredSettings, ValuesOutOfRangeReadAsDefaults)
{
    // Each case stores one value and loads it into default settings. Every field must then equal
    // the expected settings, so a rejected value leaves its field at the default and no case
    // changes any other field.
    struct Case {
        const char* key;
        MemoryStore::Value stored;
        LoaderSettings expected;
    };
    // Builds default settings with one change applied, so each case names only the field it
    // affects.
    auto with = [](auto change) {
        LoaderSettings s;
        change(s);
        return s;
    };
    // Speeds snap the way the engine snaps a setting tag's speed.
    const Case cases[] = {
        {"Settings/ConnectType", 2LL, with([](auto& s) { s.connectType = ConnectType::Network; })},
        {"Settings/ConnectType", 1LL, LoaderSettings{}},
        {"Settings/DefaultBaudRate", 20000LL, with([](auto& s) { s.defaultBaud = 19200; })},
        {"Settings/DefaultBaudRate", 999999999LL, with([](auto& s) { s.defaultBaud = 115200; })},
        {"Settings/DefaultBaudRate", -5LL, with([](auto& s) { s.defaultBaud = 1200; })},
        {"Settings/CommNum", 256LL, with([](auto& s) { s.comPort = 256; })},
        {"Settings/CommNum", 257LL, LoaderSettings{}},
        {"Settings/CommNum", 0LL, LoaderSettings{}},
        {"Settings/StrIp", std::string("7.0.168.192"), with([](auto& s) { s.strIp = "7.0.168.192"; })},
        {"Settings/StrIp", std::string("300.1.1.1"), LoaderSettings{}},
        {"Settings/StrIp", std::string("; rm -rf"), LoaderSettings{}},
        {"Settings/IpPort", 65535LL, with([](auto& s) { s.ipPort = 65535; })},
        {"Settings/IpPort", 70000LL, LoaderSettings{}},
        {"Settings/IpPort", 0LL, LoaderSettings{}},
        {"Settings/ProtocolType", 1LL, with([](auto& s) { s.protocol = Protocol::Tcp; })},
        {"Settings/ProtocolType", 7LL, LoaderSettings{}},
        {"Settings/UdpLocalPort", 0LL, with([](auto& s) { s.udpLocalPort = 0; })},
        {"Settings/UdpLocalPort", 70000LL, LoaderSettings{}},
    };
    // Baud rates are snapped rather than rejected: 20000 becomes 19200, 999999999 becomes 115200
    // and -5 becomes 1200. Other fields take only values in range: COM 256 is kept but 257 and 0
    // are not, 70000 is refused for both ports, and text that is not a dotted address with parts
    // up to 255 is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A fresh store for each case, so no value carries over into the next case.
        MemoryStore store;
        store.values[c.key] = c.stored;
        LoaderSettings s;
        StoredSettings(store).load(s);
        EXPECT_EQ(s.connectType, c.expected.connectType);
        EXPECT_EQ(s.defaultBaud, c.expected.defaultBaud);
        EXPECT_EQ(s.comPort, c.expected.comPort);
        EXPECT_EQ(s.strIp, c.expected.strIp);
        EXPECT_EQ(s.ipPort, c.expected.ipPort);
        EXPECT_EQ(s.protocol, c.expected.protocol);
        EXPECT_EQ(s.udpLocalPort, c.expected.udpLocalPort);
    }
}

// Each save must land under its key in the store's own form. The monitor's shown flag is stored as
// 268435456 and the hidden flag as 0.
TEST(StoredSettings, WrittenUnderTheirKeys)
{
    MemoryStore store;
    StoredSettings stored(store);
    stored.saveStrIp("7.0.168.192");
    stored.saveIpPort(124);
    stored.saveMonitorShown(true);
    stored.saveAddTimeout(250);
    EXPECT_EQ(store.text("Settings/StrIp"), "7.0.168.192");
    EXPECT_EQ(store.number("Settings/IpPort"), 124);
    EXPECT_EQ(store.number("Settings/View/IoMonitor/Show"), 268435456);
    EXPECT_EQ(stored.addTimeout(), 250u);
    stored.saveMonitorShown(false);
    EXPECT_EQ(store.number("Settings/View/IoMonitor/Show"), 0);
    // Written straight into the store, so addTimeout() itself must turn the too-large value into
    // 0.
    store.setNumber("Settings/AddTout", 1000000);
    EXPECT_EQ(stored.addTimeout(), 0u) << "more than its six-digit field holds";
}

// The position is a 44-byte record whose first byte holds its length. monitorPosition() gives
// nothing when there is no record, a cut record, a wrong length byte, or a rectangle that is empty
// or too wide.
TEST(StoredSettings, MonitorPositionOnlyWhenWhole)
{
    MemoryStore store;
    StoredSettings stored(store);
    EXPECT_FALSE(stored.monitorPosition());
    WindowPlacement p;
    // A rectangle from 10,20 to 610,420, so its width is 600 and its height 400.
    p.left = 10, p.top = 20, p.right = 610, p.bottom = 420;
    stored.saveMonitorPosition(p);
    const Bytes record = *store.binary("Settings/Screen/IoMonitor/Position");
    ASSERT_EQ(record.size(), 44u);
    EXPECT_EQ(record[0], 44) << "the record starts with its own length";
    const auto back = stored.monitorPosition();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->left, 10);
    EXPECT_EQ(back->width(), 600);
    EXPECT_EQ(back->height(), 400);

    Bytes cut(record.begin(), record.end() - 1);
    store.setBinary("Settings/Screen/IoMonitor/Position", cut);
    EXPECT_FALSE(stored.monitorPosition()) << "a cut record";
    Bytes wrongLength = record;
    wrongLength[0] = 40;
    store.setBinary("Settings/Screen/IoMonitor/Position", wrongLength);
    EXPECT_FALSE(stored.monitorPosition()) << "a record of another size";
    Bytes empty = record;
    // Zeroing from byte 28 on clears all four edges, which sit as 4-byte values at 28, 32, 36 and
    // 40. Left equals right, so the rectangle has no room.
    std::fill(empty.begin() + 28, empty.end(), 0);
    store.setBinary("Settings/Screen/IoMonitor/Position", empty);
    EXPECT_FALSE(stored.monitorPosition()) << "a rectangle without room";
    // Left at the lowest number, right at the highest: the width is taken without overflowing.
    Bytes extreme = record;
    // Little-endian, the bytes 00 00 00 80 give the lowest 32-bit value for left and top, and FF
    // FF FF 7F give the highest for right and bottom. Right minus left would be 4294967295, more
    // than an int holds.
    for (int at : {28, 32})
        extreme[at + 3] = 0x80, extreme[at] = extreme[at + 1] = extreme[at + 2] = 0x00;
    for (int at : {36, 40})
        extreme[at + 3] = 0x7F, extreme[at] = extreme[at + 1] = extreme[at + 2] = 0xFF;
    store.setBinary("Settings/Screen/IoMonitor/Position", extreme);
    EXPECT_FALSE(stored.monitorPosition()) << "a rectangle wider than any screen";
}

// The default cap is 50000 lines. append returns how many of the oldest lines it dropped: 0 until
// the cap is reached, then one for each line beyond it.
TEST(MonitorLog, DropsTheOldestLineBeyondTheCap)
{
    MonitorLog log;
    for (int i = 0; i < 50000; ++i)
        EXPECT_EQ(log.append("line " + std::to_string(i) + "\r\n"), 0u);
    EXPECT_EQ(log.lineCount(), 50000u);
    EXPECT_EQ(log.append("line 50000\r\n"), 1u);
    EXPECT_EQ(log.append("line 50001\r\nline 50002\r\n"), 2u);
    EXPECT_EQ(log.lineCount(), 50000u);
    EXPECT_EQ(log.line(0), "line 3");
    EXPECT_EQ(log.line(49999), "line 50002");
}

TEST(MonitorLog, LinesSplitAtTheirEnds)
{
    // A cap of three lines.
    MonitorLog log(3);
    // A piece without a line end stays the open last line, and the next append continues it.
    log.append("Out ->: 7E ");
    log.append("20 7E \r\n");
    ASSERT_EQ(log.lineCount(), 1u);
    EXPECT_EQ(log.line(0), "Out ->: 7E 20 7E ") << "a text without its line end goes on in the next";
    // LF alone also ends a line, so three lines come in. The cap of three drops the one before
    // them, and text() puts CR LF after each finished line.
    EXPECT_EQ(log.append("a\nb\r\n\r\n"), 1u);
    EXPECT_EQ(log.text(), "a\r\nb\r\n\r\n");
    // After clear, an unfinished line still counts as a line and is written without a line end.
    log.clear();
    log.append("open");
    EXPECT_EQ(log.text(), "open");
    EXPECT_EQ(log.lineCount(), 1u);
}

TEST(MonitorLog, SaveNames)
{
    // The user's own name stands when it ends in ".txt" in any case; otherwise ".txt" is added.
    const struct {
        const char* chosen;
        const char* path;
        bool renamed;
    } cases[] = {
        {"/tmp/log", "/tmp/log.txt", true},
        {"/tmp/log.txt", "/tmp/log.txt", false},
        {"/tmp/log.txt.txt", "/tmp/log.txt.txt", false},
        {"/tmp/LOG.TXT", "/tmp/LOG.TXT", false},
        {"/tmp/a.txt.bak", "/tmp/a.txt.bak.txt", true},
        {"/tmp/.txt", "/tmp/.txt.txt", true},
    };
    // A name that is only ".txt" still gets ".txt" added. renamed tells the caller that the path
    // differs from the one chosen.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const auto t = monitorSaveTarget(c.chosen);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->path, c.path);
        EXPECT_EQ(t->renamed, c.renamed);
    }
    // A relative name with no folder and a path ending in a slash both give no target.
    EXPECT_FALSE(monitorSaveTarget("log")) << "no folder";
    EXPECT_FALSE(monitorSaveTarget("/tmp/")) << "no name";
}

TEST(MonitorLog, WriteReportsTheSystemsReason)
{
    TempDir dir;
    std::string why;
    // writeTextFile returns false on failure and puts the system's error text in why.
    ASSERT_TRUE(writeTextFile(dir.file("m.txt"), "a\r\n", why));
    EXPECT_EQ(dir.read("m.txt"), "a\r\n");
    // Writing an empty text still succeeds and truncates what was there.
    ASSERT_TRUE(writeTextFile(dir.file("m.txt"), "", why));
    EXPECT_EQ(dir.read("m.txt"), "") << "an existing file is emptied";
    EXPECT_FALSE(writeTextFile(dir.file("none/m.txt"), "a", why));
    EXPECT_EQ(why, "No such file or directory");
#ifndef _WIN32
    // Known old contents, so the check after the failed write can see that they survived.
    ASSERT_TRUE(writeTextFile(dir.file("m.txt"), "kept\r\n", why));
    {
        testsupport::ScopedFullDisk full;
        EXPECT_FALSE(writeTextFile(dir.file("m.txt"), "longer than the old text\r\n", why));
    }
    EXPECT_EQ(why, "File too large") << "the system's words for the full disk this makes";
    EXPECT_EQ(dir.read("m.txt"), "kept\r\n") << "a failed save leaves the old file";
#endif
}

TEST(WindowLogic, CommandLineFirmwareIsTheFirstArgument)
{
    const struct {
        std::vector<std::string> args;
        const char* path;
    } cases[] = {
        {{}, ""},
        {{"/fw/a.hex"}, "/fw/a.hex"},
        {{"\"/fw/my file.hex\""}, "/fw/my file.hex"},
        {{"  /fw/a.hex  "}, "/fw/a.hex"},
        {{"/fw/a.hex", "/fw/b.hex"}, "/fw/a.hex"},
        {{"\" \""}, ""},
    };
    // Only the first argument counts; surrounding spaces and quotes are trimmed, and a quoted
    // blank gives an empty path.
    for (const auto& c : cases)
        EXPECT_EQ(commandLineFirmware(c.args), c.path);
    // programDirectory drops the last part of the path.
    EXPECT_EQ(programDirectory("/opt/zelk/bin/bootloader"), "/opt/zelk/bin");
}

TEST(WindowLogic, StartupScanFindsFirmwareFilesInAnyCase)
{
    TempDir dir;
    // Mixed case, a name that is only "hex", and "x.hex.bak" check that only the last extension
    // counts and that its case is ignored.
    for (const char* name : {"b.COD", "z.hex", "a.D33", "m.Hex", "notes.txt", "hex", "x.hex.bak"})
        dir.write(name, "");
    // A folder with a firmware extension must not be listed.
    dir.mkdir("folder.hex");
    const auto files = findFirmwareFiles(dir.path());
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.name);
    // By extension in the order hex, d33, cod; by name within one.
    EXPECT_EQ(names, (std::vector<std::string>{"m.Hex", "z.hex", "a.D33", "b.COD"}));
    EXPECT_EQ(files.front().path, dir.file("m.Hex"));

    // With a command-line path, planStartup reads that file. Otherwise, exactly one firmware file
    // in the folder is read directly, several give a file list, and none opens the dialog.
    EXPECT_EQ(planStartup("/fw/x.hex", dir.path()).action, StartupPlan::ReadFile) << "the command line wins";
    EXPECT_EQ(planStartup("", dir.path()).action, StartupPlan::FileList);
    TempDir one;
    one.write("only.HEX", "");
    const auto plan = planStartup("", one.path());
    EXPECT_EQ(plan.action, StartupPlan::ReadFile);
    EXPECT_EQ(plan.path, one.file("only.HEX"));
    TempDir none;
    EXPECT_EQ(planStartup("", none.path()).action, StartupPlan::OpenDialog);
}

TEST(WindowLogic, FieldFilters)
{
    const struct {
        const char* typed;
        int caret;
        std::size_t max;
        bool hex;
        const char* text;
        int caretAfter;
    } cases[] = {
        {"12a", 3, 6, false, "12", 2},    // the character just typed goes, the caret stays
        {"1a24", 2, 6, false, "124", 1},  // typed in the middle
        {"1234567", 7, 6, false, "123456", 6}, {"-5", 2, 6, false, "5", 1},
        {"cAfEg", 5, 64, true, "cAfE", 4},  // either case of the hexadecimal letters
        {"12 34", 5, 64, true, "1234", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Characters the predicate rejects are removed and the text is cut to max. The caret moves
        // back once for each character removed before it, e.g. "1a24" with the caret at 2 becomes
        // "124" with the caret at 1.
        const auto f = filterText(c.typed, c.caret, c.max, c.hex ? isHexDigit : isDigit);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.caret, c.caretAfter);
        EXPECT_TRUE(f.changed);
    }
    // Text with nothing to remove reports no change.
    EXPECT_FALSE(filterText("124", 3, 6, isDigit).changed);
    EXPECT_EQ(filterText(std::string(70, 'A'), 70, 64, isHexDigit).text.size(), 64u);

    // Only 1..65535 is a port; 70000 is not taken for 4464.
    EXPECT_EQ(ipPortFromField("124"), 124);
    EXPECT_EQ(ipPortFromField("65535"), 65535);
    EXPECT_FALSE(ipPortFromField("70000"));
    // 0 and an empty field are not ports either.
    EXPECT_FALSE(ipPortFromField("0"));
    EXPECT_FALSE(ipPortFromField(""));
}

TEST(WindowLogic, EnabledStates)
{
    // The second argument tells whether a file has been read; while it is false, start and file
    // info stay off.
    const auto idleNet = controlStates(false, true, ConnectType::Network);
    EXPECT_TRUE(idleNet.ipPort && idleNet.ipAddress && idleNet.protocol && idleNet.connectType);
    // When idle, the network choice enables the address fields and disables the COM fields. Direct
    // does the reverse.
    EXPECT_FALSE(idleNet.comPort || idleNet.defaultBaud || idleNet.loadBaud);
    const auto idleCom = controlStates(false, false, ConnectType::Direct);
    EXPECT_TRUE(idleCom.comPort && idleCom.defaultBaud && idleCom.loadBaud && idleCom.browse);
    EXPECT_FALSE(idleCom.ipPort || idleCom.start || idleCom.fileInfo) << "no file read yet";
    const auto running = controlStates(true, true, ConnectType::Direct);
    // While running, the connection choices and browsing are locked.
    EXPECT_FALSE(running.connectType || running.comPort || running.browse || running.ipPort);
    EXPECT_TRUE(running.start) << "the start button stops a running session";
}

TEST(WindowLogic, MonitorPlaceOnlyOnAScreen)
{
    // Two screens side by side, 1920 x 1040 usable on the left, 1280 x 1024 on the right.
    const std::vector<ScreenArea> screens = {{0, 0, 1920, 1040}, {1920, 0, 3200, 1024}};
    struct Case {
        const char* what;
        int left, top, right, bottom;
        bool taken;
    };
    // The cases take 60 pixels on a screen and refuse 20. A top edge that lies on no screen is
    // refused even when the rest overlaps one, while a top edge on a screen's last line is taken.
    constexpr Case kCases[] = {
        {"on the first screen", 10, 20, 610, 420, true},
        {"on the second screen", 2000, 100, 2600, 500, true},
        {"across both", 1700, 100, 2300, 500, true},
        {"mostly off the right edge, 60 pixels left to take", 3140, 100, 3740, 500, true},
        {"right of every screen (a screen unplugged since)", 3300, 100, 3900, 500, false},
        {"below every screen", 10, 1100, 610, 1500, false},
        {"top edge above the screen", 10, -300, 610, 100, false},
        {"left of every screen", -700, 20, -100, 420, false},
        {"only 20 pixels on the screen", -580, 20, 20, 420, false},
        {"a top edge on a screen's last line", 10, 1039, 610, 1439, true},
    };
    for (const Case& c : kCases) {
        WindowPlacement p;
        p.left = c.left, p.top = c.top, p.right = c.right, p.bottom = c.bottom;
        EXPECT_EQ(placementOnScreen(p, screens), c.taken) << c.what;
    }
    WindowPlacement p;
    p.right = 600, p.bottom = 400;
    // A default placement is refused when there is no screen to put it on.
    EXPECT_FALSE(placementOnScreen(p, {})) << "no screen at all";
}

// filePropertiesText builds CR LF text with a heading, creation and change dates, and the size in
// bytes. On failure it returns nothing and puts the system's reason in why.
TEST(WindowLogic, FileProperties)
{
    TempDir dir;
    // 1234 bytes, so the size line can be checked exactly.
    dir.write("fw.hex", std::string(1234, 'x'));
    std::string why;
    const auto text = filePropertiesText(dir.file("fw.hex"), why);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind("СВОЙСТВА ФАЙЛА:\r\nДата создания:      ", 0), 0u) << *text;
    EXPECT_NE(text->find("\t\r\nДата изменения:    "), std::string::npos);
    EXPECT_NE(text->find("\t\r\nРазмер: 1234 (байт)"), std::string::npos);
    EXPECT_FALSE(filePropertiesText(dir.file("none.hex"), why));
#ifdef _WIN32
    EXPECT_FALSE(why.empty());  // the system's own words, in the system's language
#else
    EXPECT_EQ(why, "No such file or directory");
#endif
}

}  // namespace
}  // namespace zelk::loader
