/*
 * Tests that writeFileAtomically replaces the target whole or leaves it untouched, leaves no
 * temporary beside it, and on failure names the step (create, write, replace) with a nonzero
 * error. On POSIX it also checks that writing through a symlink updates the target and keeps its
 * rights.
 */
#include "zelk/platform/file_write.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"
#ifndef _WIN32
#include "zelk/testsupport/full_disk.h"
#endif

namespace zelk::platform {
namespace {

// Counts every entry, files and folders alike, so a leftover temporary shows up as one more.
std::size_t filesIn(const std::string& folder)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(WriteFileAtomically, ReplacesTheWholeFileAndLeavesNothingBeside)
{
    testsupport::TempDir dir;
    dir.write("record", "old contents");
    ASSERT_TRUE(writeFileAtomically(dir.file("record"), std::string(300000, 'n')));
    EXPECT_EQ(dir.read("record"), std::string(300000, 'n'));
    ASSERT_TRUE(writeFileAtomically(dir.file("new"), ""));
    EXPECT_EQ(dir.read("new"), "");
    // Only record and new remain: any temporary used by either write must be gone.
    EXPECT_EQ(filesIn(dir.path()), 2u);
}

TEST(WriteFileAtomically, AFailedStepLeavesTheOldFileWholeAndSaysWhichStep)
{
    testsupport::TempDir dir;
    dir.write("record", "old contents");
    dir.mkdir("folder");
    dir.write("folder/inside", "x");
    struct Case {
        const char* what;
        std::string path;
        FileWriteFailure::Step step;
    } const cases[] = {
        {"folder missing", dir.file("missing/record"), FileWriteFailure::Create},
        {"a non-empty folder in the way", dir.file("folder"), FileWriteFailure::Replace},
    };
    for (const auto& c : cases) {
        FileWriteFailure why;
        EXPECT_FALSE(writeFileAtomically(c.path, "new", &why)) << c.what;
        EXPECT_EQ(why.step, c.step) << c.what;
        EXPECT_NE(why.error, 0) << c.what;
    }
#ifndef _WIN32
    {
        // The contents are longer than the four bytes the full disk allows, so the failure comes
        // at the write step.
        testsupport::ScopedFullDisk full(4);
        FileWriteFailure why;
        EXPECT_FALSE(writeFileAtomically(dir.file("record"), "longer than four bytes", &why));
        EXPECT_EQ(why.step, FileWriteFailure::Write);
        EXPECT_EQ(describe(why).rfind("cannot write: ", 0), 0u) << describe(why);
    }
#endif
    // None of the failures above may touch the original record.
    EXPECT_EQ(dir.read("record"), "old contents");
    EXPECT_EQ(filesIn(dir.path()), 2u) << "a temporary file was left behind";
}

#ifndef _WIN32
TEST(WriteFileAtomically, KeepsALinkAndTheFilesRights)
{
    testsupport::TempDir dir;
    dir.write("target", "old");
    ASSERT_EQ(::chmod(dir.file("target").c_str(), 0640), 0);
    dir.symlink("target", "link");
    ASSERT_TRUE(writeFileAtomically(dir.file("link"), "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(dir.read("target"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("target").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

}  // namespace
}  // namespace zelk::platform
