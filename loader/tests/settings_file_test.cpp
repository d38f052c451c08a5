// The loader's settings file: the form Qt's settings files take, read and written; saves that
// are atomic and say when they fail.
#include "zelk/loader/settings_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "zelk/testsupport/full_disk.h"
#endif
#include "zelk/testsupport/temp_env.h"

namespace zelk::loader {
namespace {

using testsupport::TempDir;

// Written by Qt 6's QSettings (IniFormat) for these values: the form earlier versions of the
// loader left in users' settings files.
constexpr const char* kWrittenByQt =
    "[Settings]\n"
    "At=@@x\n"
    "CommNum=5\n"
    "Odd=\" a,b;c=\\\"d\\\\ \xC3\xA9\\t\"\n"
    "Screen\\IoMonitor\\Position=\"@ByteArray(,\\0\\0\\0\\0\\0\\0\\0\\x1\\0\\0\\0"
    "\\xff\\xff\\xff\\xff\\n\\0\\0\\x30)\"\n"
    "StrIp=7.0.168.192\n"
    "View\\IoMonitor\\Show=268435456\n";

// A key path "Group/a/b" is looked up as key a\b under [Group]. Each getter answers only when the
// stored form fits its kind: text that is not digits, a byte array asked for as text, a missing
// key and another group's key all read as nothing.
TEST(SettingsText, ReadsWhatQtWrote)
{
    const SettingsText t(kWrittenByQt);
    EXPECT_EQ(t.number("Settings/CommNum"), 5);
    EXPECT_EQ(t.value("Settings/StrIp"), "7.0.168.192");
    EXPECT_EQ(t.number("Settings/View/IoMonitor/Show"), 268435456);
    EXPECT_EQ(t.value("Settings/At"), "@x");
    // The quotes around the value go and the backslash escapes are undone, while the leading space
    // and the UTF-8 bytes come back unchanged.
    EXPECT_EQ(t.value("Settings/Odd"), " a,b;c=\"d\\ \xC3\xA9\t");
    // An @ByteArray(...) value is read, escapes and all, only through binary(). A value that
    // merely starts with @@ reads as text with one @ dropped.
    EXPECT_EQ(t.binary("Settings/Screen/IoMonitor/Position"),
              (Bytes{44, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 10, 0, 0, 0x30}));
    EXPECT_FALSE(t.number("Settings/StrIp")) << "not a number";
    EXPECT_FALSE(t.value("Settings/Screen/IoMonitor/Position")) << "bytes are no text";
    EXPECT_FALSE(t.value("Settings/Missing"));
    EXPECT_FALSE(t.value("Other/CommNum")) << "another group";
}

TEST(SettingsText, WhatItWritesReadsBackAndOtherLinesStay)
{
    // The hand-written comment line and the [Other] group around the Qt text check that writes
    // change only their own keys and leave every other line where it was.
    SettingsText t(std::string("; kept by hand\n") + kWrittenByQt + "\n[Other]\nCommNum=9\n");
    t.setNumber("Settings/CommNum", 7);
    // AddTout is not in the text, so this adds a key to a group that already exists. The negative
    // value checks that the sign survives the round trip.
    t.setNumber("Settings/AddTout", -12);
    t.setText("Settings/StrIp", "1.0.0.127");
    // Each text needs quoting or an escape on write: spaces at the ends, the separators , ; =, a
    // leading @ that must not read back as a byte array, quotes and backslashes, control
    // characters, non-ASCII UTF-8 and the empty string.
    const struct {
        const char* key;
        std::string text;
    } texts[] = {
        {"Settings/Plain", "7.0.168.192"},     {"Settings/Empty", ""},          {"Settings/At", "@ByteArray(1)"},
        {"Settings/Quote", "a \"b\" \\c"},     {"Settings/Edges", " a,b;c=d "}, {"Settings/Controls", "\x01\t\r\n0A"},
        {"Settings/Utf8", "\xD0\x9F\xD0\xB0"},
    };
    for (const auto& c : texts)
        t.setText(c.key, c.text);
    // All 256 byte values, so every byte, zero included, must survive the binary form.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    t.setBinary("Settings/Screen/IoMonitor/Position", all);
    // A group not yet in the file is added at its end after a blank line, and the slashes inside
    // the key are written as backslashes.
    t.setNumber("New/Key/Sub", 1);

    // Parsing the written text again checks that writer and reader agree on every escape and form.
    const SettingsText back(t.text());
    EXPECT_EQ(back.number("Settings/CommNum"), 7);
    EXPECT_EQ(back.number("Settings/AddTout"), -12);
    EXPECT_EQ(back.value("Settings/StrIp"), "1.0.0.127");
    for (const auto& c : texts)
        EXPECT_EQ(back.value(c.key), c.text) << c.key;
    EXPECT_EQ(back.binary("Settings/Screen/IoMonitor/Position"), all);
    EXPECT_EQ(back.number("New/Key/Sub"), 1);
    EXPECT_EQ(back.number("Other/CommNum"), 9);
    EXPECT_EQ(back.number("Settings/View/IoMonitor/Show"), 268435456);
    // rfind(..., 0) == 0 is a starts-with test. The hand-written line must stay first, directly
    // before the [Settings] header.
    EXPECT_EQ(t.text().rfind("; kept by hand\n[Settings]\n", 0), 0u) << t.text();
    EXPECT_NE(t.text().find("\n\n[New]\nKey\\Sub=1\n"), std::string::npos) << t.text();
}

#ifndef _WIN32
TEST(SettingsFile, SavesAtomicallyAndSaysWhenItCannot)
{
    TempDir dir;
    // The folder conf does not exist yet. Every read gives nothing until the first save that
    // works, and that save must create the folder.
    SettingsFile file(dir.file("conf/bootloader.conf"));
    EXPECT_FALSE(file.number("Settings/CommNum")) << "no file yet";
    ASSERT_TRUE(file.setNumber("Settings/CommNum", 3)) << file.failure();
    EXPECT_EQ(file.number("Settings/CommNum"), 3) << "its folder is made";
    const std::string before = dir.read("conf/bootloader.conf");
    {
        // While the full-disk scope lives, writes fail. setText returns false, failure() starts
        // with the path and "cannot write: ", and the file on disk stays as it was, byte for byte.
        testsupport::ScopedFullDisk full;
        EXPECT_FALSE(file.setText("Settings/StrIp", "1.0.0.127"));
    }
    EXPECT_EQ(file.failure().rfind(dir.file("conf/bootloader.conf") + ": cannot write: ", 0), 0u) << file.failure();
    EXPECT_EQ(dir.read("conf/bootloader.conf"), before) << "the old file stays whole";

    // unreportedFailure() is true after the first failed save of a run and false after later
    // failures in the same run. It is true again once a save has worked in between.
    StoredSettings stored(file);
    {
        testsupport::ScopedFullDisk full;
        EXPECT_FALSE(stored.saveComPort(4));
        EXPECT_TRUE(stored.unreportedFailure());
        EXPECT_FALSE(stored.saveComPort(5));
        EXPECT_FALSE(stored.unreportedFailure()) << "a run of failures is said once";
    }
    EXPECT_TRUE(stored.saveComPort(6));
    EXPECT_FALSE(stored.unreportedFailure());
    {
        testsupport::ScopedFullDisk full;
        EXPECT_FALSE(stored.saveComPort(7));
        EXPECT_TRUE(stored.unreportedFailure()) << "said again after a save that worked";
    }

    // A file that cannot be read is not written over: it may hold what the user keeps.
    dir.mkdir("folder.conf");
    // A folder stands where the file should be, so it cannot be read. setNumber refuses rather
    // than replace it, and failure() gives the reason.
    SettingsFile folder(dir.file("folder.conf"));
    EXPECT_FALSE(folder.setNumber("Settings/CommNum", 3));
    EXPECT_NE(folder.failure().find("cannot be read: not a regular file"), std::string::npos) << folder.failure();
}
#endif

}  // namespace
}  // namespace zelk::loader
