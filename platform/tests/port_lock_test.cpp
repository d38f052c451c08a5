/*
 * Tests PortLock, a named lock per port kept as a file in the folder named by ZELK_LOCK_DIR: it
 * excludes other threads and processes, acquire waits up to the given milliseconds before
 * returning TimedOut, and a lock held by a killed process becomes free.
 */
#include "zelk/platform/port_lock.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "zelk/platform/clock.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

class PortLockTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Pointing the lock folder at the temporary directory keeps each test's locks apart from any
    // others.
    testsupport::ScopedEnv env{"ZELK_LOCK_DIR", dir.path().c_str()};
};

TEST_F(PortLockTest, NameFollowsPortNumber)
{
    EXPECT_EQ(PortLock::nameForComPort(12), "ZelkCOM12");
}

TEST_F(PortLockTest, ExcludesOtherThreadsUntilReleased)
{
    PortLock a("ZelkCOM3");
    ASSERT_EQ(a.acquire(0), LockResult::Acquired);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("ZelkCOM3.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << "every user must be able to take the lock";

    LockResult other{};
    std::uint64_t waited = 0;
    std::thread t([&] {
        PortLock b("ZelkCOM3");
        const auto t0 = monoMs();
        other = b.acquire(80);
        waited = monoMs() - t0;
    });
    t.join();
    EXPECT_EQ(other, LockResult::TimedOut);
    // One millisecond of slack for clock rounding.
    EXPECT_GE(waited, 79u);

    PortLock c("ZelkCOM4");
    EXPECT_EQ(c.acquire(0), LockResult::Acquired) << "another port has its own lock";

    std::thread waiter([&] {
        PortLock b("ZelkCOM3");
        other = b.acquire(5000);
    });
    // Gives the waiter time to start blocking before the release, so the test covers an acquire
    // that was waiting.
    sleepMs(20);
    a.release();
    waiter.join();
    EXPECT_EQ(other, LockResult::Acquired);
}

TEST_F(PortLockTest, HeldByAnotherProcessAndFreedWhenItDies)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
        PortLock held("ZelkCOM9");
        char c = held.acquire(0) == LockResult::Acquired ? 'y' : 'n';
        // The child reports over the pipe, then pause keeps it alive, and its lock held, until it
        // is killed.
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    PortLock mine("ZelkCOM9");
    EXPECT_EQ(mine.acquire(50), LockResult::TimedOut);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // After waitpid the child is gone, and its hold on the lock with it.
    EXPECT_EQ(mine.acquire(1000), LockResult::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

}  // namespace
}  // namespace zelk::platform
