#include "zelk/platform/config_dir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

// An installed tree (<prefix>/bin beside <prefix>/share/zelk) and a build tree (bin alone).
class InstallLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* d : {"usr", "usr/bin", "usr/share", "usr/share/zelk", "build", "build/bin", "home"})
            dir.mkdir(d);
    }
    testsupport::TempDir dir;
    testsupport::ScopedEnv xdg{"XDG_CONFIG_HOME", nullptr};
};

TEST_F(InstallLayout, InstalledProgramsReadSharedDataAndKeepSettingsInTheUsersFolder)
{
    testsupport::ScopedEnv home("HOME", dir.file("home").c_str());
    const std::string bin = dir.file("usr/bin");
    EXPECT_TRUE(isInstalledProgramDirectory(bin));
    EXPECT_TRUE(isInstalledProgramDirectory(bin + "/"));
    EXPECT_EQ(programDataDirectory(bin), bin + "/../share/zelk");
    // The bin folder is writable here, as /usr/bin is for root: still nothing is kept there.
    EXPECT_EQ(programSettingsPath(bin, "rfterm.ini"), dir.file("home/.config/zelk/rfterm.ini"));
    struct stat st {};
    EXPECT_EQ(::stat(dir.file("home/.config/zelk").c_str(), &st), 0) << "the folder is made for the first save";

    testsupport::ScopedEnv config("XDG_CONFIG_HOME", dir.file("cfg").c_str());
    EXPECT_EQ(programSettingsPath(bin, "lvd_um.ini"), dir.file("cfg/zelk/lvd_um.ini"));
}

TEST_F(InstallLayout, OtherFoldersKeepTheirFilesBesideTheProgram)
{
    testsupport::ScopedEnv home("HOME", dir.file("home").c_str());
    for (const std::string& program : {dir.file("build/bin"), dir.file("usr/share"), dir.path()}) {
        SCOPED_TRACE(program);
        EXPECT_FALSE(isInstalledProgramDirectory(program));
        EXPECT_EQ(programDataDirectory(program), program);
        EXPECT_EQ(programSettingsPath(program, "rfterm.ini"), program + "/rfterm.ini");
    }
    // A bin folder without the suite's data beside it is a copy, not an installation.
    dir.mkdir("copy");
    dir.mkdir("copy/bin");
    EXPECT_FALSE(isInstalledProgramDirectory(dir.file("copy/bin")));
    // A folder the user cannot write falls back to the user's settings folder.
    EXPECT_EQ(programSettingsPath("/nonexistent-dir", "rfterm.ini"), dir.file("home/.config/zelk/rfterm.ini"));
}

}  // namespace
}  // namespace zelk::platform
