#include "zelk/platform/ini_file.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"
#ifndef _WIN32
#include <sys/stat.h>

#include <set>
#include <thread>
#include <vector>

#include "zelk/testsupport/full_disk.h"
#endif

namespace zelk::platform {
namespace {

TEST(IniFile, ReadsWithDefaultsAndWritesInPlace)
{
    testsupport::TempDir dir;
    dir.write("a.ini", "; kept\r\n[Port]\r\nComPort=5\r\nBaudRate = 19200\r\nBad=12x\r\n\r\n[Main]\r\nAccess=\r\n");
    const IniFile ini(dir.file("a.ini"));
    EXPECT_EQ(ini.readInt("port", "comport", 1), 5) << "names compare without case";
    EXPECT_EQ(ini.readInt("Port", "BaudRate", 9600), 19200);
    EXPECT_EQ(ini.readInt("Port", "Bad", 7), 7) << "not a number";
    EXPECT_EQ(ini.readInt("Port", "Missing", 3), 3);
    EXPECT_EQ(ini.readString("Main", "Access", "x"), "") << "present but empty";
    EXPECT_EQ(IniFile(dir.file("none.ini")).readInt("Port", "ComPort", 1), 1);

    ASSERT_TRUE(ini.writeInt("Port", "ComPort", 7));
    ASSERT_TRUE(ini.writeBool("Port", "AccessMethod", true));
    ASSERT_TRUE(ini.write("Protokol", "CheckMode", "3"));
    ASSERT_TRUE(ini.write("Main", "DebugMemo", "two\r\nlines"));
    EXPECT_EQ(dir.read("a.ini"),
              "; kept\r\n[Port]\r\nComPort=7\r\nBaudRate = 19200\r\nBad=12x\r\nAccessMethod=1\r\n\r\n"
              "[Main]\r\nAccess=\r\nDebugMemo=two  lines\r\n\r\n[Protokol]\r\nCheckMode=3\r\n");
    EXPECT_TRUE(ini.readBool("Port", "AccessMethod", false));
    EXPECT_FALSE(IniFile("/nonexistent-dir/x.ini").write("A", "B", "C"));
}

#ifndef _WIN32
// Every write keeps what the file held; a file that cannot be read is not written over, and
// two programs adding keys at once (here: threads, each with its own open file and lock) each
// get a key of their own, none lost.
TEST(IniFile, WritesUnderItsLockAndNeverOverAFileItCouldNotRead)
{
    testsupport::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    const IniFile fifo(dir.file("fifo.ini"));
    EXPECT_FALSE(fifo.write("FStrings", "0", "x"));
    EXPECT_FALSE(fifo.writeNextNumbered("FStrings", "x"));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("fifo.ini").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a file holding only the new key";

    dir.write("shared.ini", "[Port]\r\nComPort=3\r\n");
    constexpr int kThreads = 6, kEach = 8;
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> keys(kThreads);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const IniFile ini(dir.file("shared.ini"));
            for (int i = 0; i < kEach; ++i)
                keys[t].push_back(ini.writeNextNumbered("FStrings", "t" + std::to_string(t) + "." + std::to_string(i))
                                      .value_or(-1));
        });
    for (auto& t : threads)
        t.join();
    std::set<int> taken;
    for (const auto& k : keys)
        taken.insert(k.begin(), k.end());
    EXPECT_EQ(taken.size(), std::size_t{kThreads * kEach});
    EXPECT_EQ(*taken.begin(), 0);
    EXPECT_EQ(*taken.rbegin(), kThreads * kEach - 1);
    const IniFile ini(dir.file("shared.ini"));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(ini.read("FStrings", std::to_string(keys[t][i])), "t" + std::to_string(t) + "." + std::to_string(i));
    EXPECT_EQ(ini.readInt("Port", "ComPort", 0), 3);

    // A full disk: the write fails and the file is as it was.
    const std::string before = dir.read("shared.ini");
    {
        testsupport::ScopedFullDisk full(before.size() / 2);
        EXPECT_FALSE(ini.write("Port", "ComPort", "4"));
    }
    EXPECT_EQ(dir.read("shared.ini"), before);
}
#endif

TEST(IniFile, NamesAndValuesFollowProfileRules)
{
    testsupport::TempDir dir;
    dir.write("a.ini",
              "Orphan=1\r\n"
              "[Port]\r\n"
              "ComPort=5\r\n"
              "comport=6\r\n"
              "  Spaced Key  =  padded value  \r\n"
              "Eq=a=b\r\n"
              "[ port ]\r\n"
              "ComPort=7\r\n"
              "[Main]\n"
              "Access=\n"
              "[Empty]\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"Port", "ComPort", "5"},  // the first of two lines, and of two sections of one name
        {"PORT", "comport", "5"},         {"Port", "Spaced Key", "padded value"}, {"Port", "Eq", "a=b"},
        {"Main", "Access", ""},            // LF-only lines
        {"Port", "Orphan", std::nullopt},  // before any section
        {"Port", "Com", std::nullopt},    {"Empty", "ComPort", std::nullopt},     {"Nope", "ComPort", std::nullopt},
    };
    const IniFile ini(dir.file("a.ini"));
    for (const auto& c : cases)
        EXPECT_EQ(ini.read(c.section, c.key), c.value) << c.section << "/" << c.key;
}

// Reading each key must not mean reading the file again: a large file is parsed once for
// all its keys, and again only when it has changed.
TEST(IniFile, ParsesALargeFileOnceForAllItsKeysAndAgainOnlyAfterAChange)
{
    testsupport::TempDir dir;
    constexpr int kSections = 50, kKeys = 40;
    std::string text(200000, '\n');  // blank lines, as in a file grown by a broken writer
    for (int s = 0; s < kSections; ++s) {
        text += "[S" + std::to_string(s) + "]\r\n";
        for (int k = 0; k < kKeys; ++k)
            text += "K" + std::to_string(k) + "=" + std::to_string(s * 1000 + k) + "\r\n";
    }
    dir.write("big.ini", text);
    const IniFile ini(dir.file("big.ini"));
    for (int s = 0; s < kSections; ++s)
        for (int k = 0; k < kKeys; ++k)
            ASSERT_EQ(ini.readInt("s" + std::to_string(s), "k" + std::to_string(k), -1), s * 1000 + k);
    EXPECT_EQ(ini.readInt("S0", "Missing", -1), -1);
    EXPECT_EQ(ini.parseCount(), 1u);

    // Another program's write (replacing the file), an in-place edit, then our own write.
    ASSERT_TRUE(IniFile(dir.file("big.ini")).writeInt("S1", "K1", 1002));
    EXPECT_EQ(ini.readInt("S1", "K1", -1), 1002);
    EXPECT_EQ(ini.readInt("S1", "K2", -1), 1002);
    EXPECT_EQ(ini.parseCount(), 2u);
    dir.write("big.ini", "[S1]\r\nK1=changed\r\n");
    EXPECT_EQ(ini.readString("S1", "K1", ""), "changed");
    ASSERT_TRUE(ini.write("S1", "K1", "ours"));
    EXPECT_EQ(ini.readString("S1", "K1", ""), "ours");
    EXPECT_EQ(ini.parseCount(), 4u);
    ASSERT_EQ(std::remove(dir.file("big.ini").c_str()), 0);
    EXPECT_EQ(ini.read("S1", "K1"), std::nullopt) << "a removed file has no keys";

    ASSERT_TRUE(IniFile(dir.file("new.ini")).write("Port", "ComPort", "3"));
    EXPECT_EQ(dir.read("new.ini"), "[Port]\r\nComPort=3\r\n");
}

}  // namespace
}  // namespace zelk::platform
