#include "zelk/platform/ini_file.h"

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"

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

}  // namespace
}  // namespace zelk::platform
