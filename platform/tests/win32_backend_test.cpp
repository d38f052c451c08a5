// The Win32 backend: what differs from Linux (port names, the named mutex, the event).
#include <atomic>
#include <thread>
#include <windows.h>

#include <gtest/gtest.h>

#include "zelk/platform/clock.h"
#include "zelk/platform/port_lock.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/socket.h"
#include "zelk/platform/stop_signal.h"

using namespace zelk::platform;

TEST(Win32PortNames, EveryNumberOpensThroughTheDeviceNamespace)
{
    EXPECT_EQ(comDevicePath(1), "\\\\.\\COM1");
    EXPECT_EQ(comDevicePath(12), "\\\\.\\COM12");
    EXPECT_EQ(comDevicePath(255), "\\\\.\\COM255");
    EXPECT_EQ(comDevicePath(0), "");
    EXPECT_EQ(comDevicePath(256), "");
    EXPECT_EQ(parseComPortName("com12"), 12);
    // There is no port directory on this backend.
    EXPECT_EQ(portDirectory(), "");
    EXPECT_FALSE(comPortExists(0));
}

TEST(Win32SerialPort, MissingPortFailsWithTheSystemError)
{
    auto port = makeSerialPort();
    // COM254 is expected to be missing, so the open fails with a nonzero system error.
    EXPECT_FALSE(port->openPath("\\\\.\\COM254", 9600));
    EXPECT_FALSE(port->isOpen());
    EXPECT_NE(port->lastError(), 0);
    std::uint8_t b;
    // A read on a port that never opened gives kReadError, not the time-out result 0.
    EXPECT_EQ(port->read(&b, 1, 10), kReadError);
    EXPECT_FALSE(port->purge());
}

// The lock is the named mutex "ZelkCOM<n>" that other programs open by that name.
TEST(Win32PortLock, IsTheNamedMutexOfThePort)
{
    PortLock lock(PortLock::nameForComPort(77));
    ASSERT_EQ(lock.name(), "ZelkCOM77");
    ASSERT_EQ(lock.acquire(0), LockResult::Acquired);

    // Opening the mutex by name reaches the very object the lock holds.
    HANDLE other = OpenMutexA(SYNCHRONIZE, FALSE, "ZelkCOM77");
    ASSERT_NE(other, nullptr);
    std::atomic<DWORD> seen{0};
    // The wait runs on another thread because a Win32 mutex lets its owning thread wait on it
    // again successfully.
    std::thread([&] { seen = WaitForSingleObject(other, 0); }).join();
    // While the lock is held, other threads time out.
    EXPECT_EQ(seen.load(), static_cast<DWORD>(WAIT_TIMEOUT));

    lock.release();
    std::thread([&] {
        // The helper thread gets the mutex and releases it again, so it does not end owning it.
        seen = WaitForSingleObject(other, 0);
        if (seen == WAIT_OBJECT_0)
            ReleaseMutex(other);
    }).join();
    EXPECT_EQ(seen.load(), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(other);
}

TEST(Win32PortLock, HolderElsewhereMeansTimeOutThenAbandonedMeansOneFailure)
{
    PortLock lock(PortLock::nameForComPort(78));
    std::atomic<bool> taken{false}, letGo{false};
    std::thread holder([&] {
        // The holder takes the named mutex before the lock tries it.
        HANDLE m = CreateMutexA(nullptr, FALSE, "ZelkCOM78");
        WaitForSingleObject(m, INFINITE);
        taken = true;
        while (!letGo)
            Sleep(1);
        CloseHandle(m);  // the thread ends still owning it: abandoned
    });
    while (!taken)
        Sleep(1);
    const std::uint64_t t0 = monoMs();
    // The holder keeps the mutex, so the acquire waits its 50 ms; 45 allows for timer granularity.
    EXPECT_EQ(lock.acquire(50), LockResult::TimedOut);
    EXPECT_GE(monoMs() - t0, 45u);
    letGo = true;
    holder.join();
    // The abandonment is reported once as Failed, and the next acquire succeeds.
    EXPECT_EQ(lock.acquire(1000), LockResult::Failed);
    EXPECT_EQ(lock.acquire(1000), LockResult::Acquired);
    lock.release();
}

TEST(Win32StopSignal, EventStaysRaisedUntilCleared)
{
    StopSignal stop;
    EXPECT_FALSE(stop.raised());
    // Not raised: the wait ends false after its 5 ms.
    EXPECT_FALSE(stop.wait(5));
    std::thread raiser([&] {
        sleepMs(20);
        stop.raise();
    });
    // Raised from another thread after about 20 ms, well inside the 5000 ms wait.
    EXPECT_TRUE(stop.wait(5000));
    raiser.join();
    EXPECT_TRUE(stop.raised());
    // handle() is the Win32 event, and it stays signalled while the signal is raised.
    EXPECT_EQ(WaitForSingleObject(static_cast<HANDLE>(stop.handle()), 0), static_cast<DWORD>(WAIT_OBJECT_0));
    stop.clear();
    EXPECT_FALSE(stop.raised());
}

TEST(Win32Socket, WaitEndsAtOnceOnStopAndAfterTheTimeOut)
{
    Socket s;
    ASSERT_TRUE(s.create(Socket::Datagram));
    ASSERT_TRUE(s.bind(0x7F000001, 0));
    StopSignal stop;
    const std::uint64_t t0 = monoMs();
    // No datagram arrives, so the wait ends with 0 after its 30 ms time-out.
    EXPECT_EQ(s.waitReadable(30, &stop), 0);
    EXPECT_GE(monoMs() - t0, 29u);
    stop.raise();
    // A signal raised before the wait ends it with kReadStopped, not 0 after 10 s.
    EXPECT_EQ(s.waitReadable(10000, &stop), kReadStopped);
}

TEST(Win32Clock, MillisecondsMoveWithSleep)
{
    const std::uint64_t t0 = monoMs();
    sleepMs(20);
    const std::uint64_t dt = monoMs() - t0;
    // 19 allows for a millisecond of rounding; the upper bound catches a clock that jumps.
    EXPECT_GE(dt, 19u);
    EXPECT_LT(dt, 5000u);
}
