/*
 * Checks how COM port names, numbers and device paths map to each other. A name is accepted only
 * as a bare number or as "COM" in any case followed by 1 to 255. A device path comes from
 * ZELK_PORT_DIR when that is set. Otherwise it comes from a zelk/ports folder under
 * XDG_CONFIG_HOME, and where that has no entry, from a built-in table of Linux device nodes. Each
 * test sets the variables its lookup depends on.
 */
#include "zelk/platform/port_names.h"

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

TEST(PortNames, ParsesNames)
{
    struct Case {
        const char* text;
        int port;
    };
    // A result of 0 means not a port: out of range (0, 256), no digits, trailing text, a sign or a
    // leading space.
    constexpr Case cases[] = {
        {"COM1", 1}, {"com12", 12}, {"Com255", 255}, {"7", 7},     {"COM0", 0}, {"COM256", 0},
        {"COM", 0},  {"COM3x", 0},  {"", 0},         {"COM-1", 0}, {" 3", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseComPortName(c.text), c.port) << c.text;
    EXPECT_EQ(comPortName(42), "COM42");
}

TEST(PortNames, DefaultTableWithoutPortDir)
{
    testsupport::ScopedEnv noDir("ZELK_PORT_DIR", nullptr);
    // The config home points nowhere, so no user folder can stand in front of the built-in table.
    testsupport::ScopedEnv home("XDG_CONFIG_HOME", "/nonexistent-zelk");
    // Each number asserted is the first of its block (1, 33, 65, 97) or the last of the first
    // block (32); from 129 on there is no device.
    EXPECT_EQ(comDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(comDevicePath(32), "/dev/ttyS31");
    EXPECT_EQ(comDevicePath(33), "/dev/ttyUSB0");
    EXPECT_EQ(comDevicePath(65), "/dev/ttyACM0");
    EXPECT_EQ(comDevicePath(97), "/dev/rfcomm0");
    EXPECT_EQ(comDevicePath(129), "");
    EXPECT_EQ(comDevicePath(0), "");
    EXPECT_EQ(comDevicePath(256), "");
}

TEST(PortNames, PortDirIsTheOnlySourceOfPorts)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("ZELK_PORT_DIR", dir.path().c_str());
    // The path is formed inside the directory even when no COM1 entry exists there.
    EXPECT_EQ(comDevicePath(1), dir.path() + "/COM1");
    EXPECT_FALSE(comPortExists(1));
    dir.symlink("/dev/null", "COM200");
    dir.symlink("/nonexistent", "COM5");
    // Only links whose target exists are listed, so COM5, pointing at a missing file, is left out.
    EXPECT_EQ(listComPorts(), std::vector<int>{200});
}

TEST(PortNames, UserFolderOverridesDefaultTable)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv noDir("ZELK_PORT_DIR", nullptr);
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", dir.path().c_str());
    dir.mkdir("zelk");
    dir.mkdir("zelk/ports");
    dir.symlink("/dev/null", "zelk/ports/COM3");
    EXPECT_EQ(comDevicePath(3), dir.path() + "/zelk/ports/COM3");
    // COM4 has no entry in the user folder and still falls back to the table: 4 gives ttyS3.
    EXPECT_EQ(comDevicePath(4), "/dev/ttyS3");
}

}  // namespace
}  // namespace zelk::platform
