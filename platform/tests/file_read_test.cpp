/*
 * Checks that readRegularFile returns contents only for regular files no larger than the bound,
 * and otherwise reports why: too large, not a regular file, or a system error.
 */
#include "zelk/platform/file_read.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

TEST(ReadRegularFile, TakesOnlyRegularFilesWithinTheBound)
{
    testsupport::TempDir dir;
    dir.write("ten", std::string(10, 'x'));
#ifdef _WIN32
    dir.mkdir("folder");
#else
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
#endif
    // Each case pairs a path and a bound with the expected failure kind, or nullopt when the
    // ten-byte file should come back whole.
    struct Case {
        std::string path;
        std::uint64_t max;
        std::optional<FileReadFailure::Kind> failure;
    } const cases[] = {
        {dir.file("ten"), 10, std::nullopt},  // exactly at the bound
        {dir.file("ten"), 9, FileReadFailure::TooLarge},
#ifdef _WIN32
        {dir.file("folder"), 1 << 20, FileReadFailure::NotRegular},
#else
        {"/dev/zero", 1 << 20, FileReadFailure::NotRegular},       // endless, and never opened
        {dir.file("fifo"), 1 << 20, FileReadFailure::NotRegular},  // would wait for a writer
#endif
        {dir.path(), 1 << 20, FileReadFailure::NotRegular},
        {dir.file("missing"), 1 << 20, FileReadFailure::System},
    };
    for (const auto& c : cases) {
        FileReadFailure why;
        const auto text = readRegularFile(c.path, c.max, &why);
        EXPECT_EQ(text.has_value(), !c.failure) << c.path;
        if (text) {
            EXPECT_EQ(*text, std::string(10, 'x'));
        } else if (c.failure) {
            EXPECT_EQ(why.kind, *c.failure) << c.path;
        }
    }
    // Files that report no size are read with the bound all the same.
    const auto proc = readRegularFile("/proc/self/status", 8);
    EXPECT_FALSE(proc) << "a /proc file is larger than 8 bytes though it reports size 0";
}

}  // namespace
}  // namespace zelk::platform
