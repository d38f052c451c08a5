/*
 * Serial ports on POSIX terminals. PosixSerialPort opens a device raw, 8N1, without flow control
 * and non-blocking, under an exclusive flock so every program of the suite sees it busy. Writes
 * and reads loop on non-blocking calls and poll until a deadline; a read also ends on a stop
 * signal. Each failure leaves its error code in err_ for lastError. comPortHolder finds the
 * process holding a port's flock in /proc/locks, and scanFreeComPorts tries that lock on each
 * listed port.
 */
#include "zelk/platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "line_speed.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"

namespace zelk::platform {

namespace {

class PosixSerialPort final : public SerialPort {
public:
    ~PosixSerialPort() override { close(); }

    bool open(int comPort, std::uint32_t baud) override
    {
        const std::string path = comDevicePath(comPort);
        if (path.empty()) {
            err_ = ENOENT;
            return false;
        }
        return openPath(path, baud);
    }

    bool openPath(const std::string& devicePath, std::uint32_t baud) override
    {
        // Opening again first closes any earlier device, so one object holds at most one
        // descriptor.
        close();
        int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return fail();
        // TIOCEXCL keeps other users out of the tty, but root ignores it; the flock on the
        // open device is what makes every program of the suite (root included) see it busy.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // A lock held elsewhere is reported as EBUSY; any other flock error is reported as
            // itself.
            err_ = errno == EWOULDBLOCK ? EBUSY : errno;
            ::close(fd);
            return false;
        }
        ::ioctl(fd, TIOCEXCL);
        fd_ = fd;
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) {
            fail();
            close();
            return false;
        }
        ::cfmakeraw(&tio);
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
        // VMIN and VTIME of 0 make read() return at once with whatever is queued; all waiting is
        // done by poll in read and writeAll.
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0 || !setBaud(baud)) {
            // errno is saved before close() can change it, and a zero errno is reported as EINVAL.
            const int e = errno;
            close();
            err_ = e ? e : EINVAL;
            return false;
        }
        return true;
    }

    void close() override
    {
        if (fd_ < 0)
            return;
        // The exclusive flag outlives this handle when someone else (a simulator) keeps the
        // terminal open, and would lock out the next open by an ordinary user.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
        fd_ = -1;
    }

    bool isOpen() const override { return fd_ >= 0; }

    bool setBaud(std::uint32_t baud) override
    {
        if (fd_ < 0)
            return failWith(EBADF);
        if (baud == 0)
            return failWith(EINVAL);
        const unsigned speed = speedFromBaud(baud);
        // A 0 from speedFromBaud sends the rate through termios2 instead of the cfset calls. The
        // `|| fail()` form records errno and yields false, and it is reached only on failure.
        if (speed == 0)
            return detail::setCustomSpeed(fd_, baud) || fail();
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return fail();
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        return ::tcsetattr(fd_, TCSANOW, &tio) == 0 || fail();
    }

    bool setDtr(bool on) override { return modemLine(TIOCM_DTR, on); }
    bool setRts(bool on) override { return modemLine(TIOCM_RTS, on); }

    bool purge() override
    {
        if (fd_ < 0)
            return failWith(EBADF);
        return ::tcflush(fd_, TCIOFLUSH) == 0 || fail();
    }

    bool writeAll(const std::uint8_t* data, std::size_t len) override
    {
        if (fd_ < 0)
            return failWith(EBADF);
        // Generous bound for a blocked line: 10 ms per byte plus half a second.
        const std::uint64_t deadline = monoMs() + 500 + 10 * len;
        while (len > 0) {
            ssize_t n = ::write(fd_, data, len);
            if (n > 0) {
                data += n;
                len -= static_cast<std::size_t>(n);
                continue;
            }
            // A write of 0 bytes, or EAGAIN or EINTR, means the output queue is full, so the loop
            // waits for POLLOUT and tries again.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return fail();
            const std::uint64_t now = monoMs();
            if (now >= deadline)
                return failWith(ETIMEDOUT);
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(deadline - now));
        }
        return true;
    }

    long read(std::uint8_t* buf, std::size_t max, unsigned timeoutMs, const StopSignal* stop) override
    {
        if (fd_ < 0) {
            err_ = EBADF;
            return kReadError;
        }
        if (stop && stop->raised())
            return kReadStopped;
        // A timeout of 0 still makes one read attempt before returning 0.
        const std::uint64_t deadline = monoMs() + timeoutMs;
        for (;;) {
            ssize_t n = ::read(fd_, buf, max);
            // Returns as soon as any bytes arrive, which may be fewer than max.
            if (n > 0)
                return n;
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                err_ = errno;
                return kReadError;
            }
            const std::uint64_t now = monoMs();
            if (now >= deadline)
                return 0;
            pollfd p[2] = {{fd_, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
            // Without a stop signal the count of 1 leaves the second entry out of the poll.
            int r = ::poll(p, stop ? 2 : 1, static_cast<int>(deadline - now));
            if (r < 0 && errno != EINTR) {
                err_ = errno;
                return kReadError;
            }
            // A raised stop is reported before any data or error seen in the same poll.
            if (stop && (p[1].revents & POLLIN))
                return kReadStopped;
            if (p[0].revents & (POLLERR | POLLNVAL)) {
                err_ = EIO;
                return kReadError;
            }
            // POLLHUP on a terminal whose other side went away: the read above reports EIO.
        }
    }

    int lastError() const override { return err_; }

private:
    bool modemLine(int bit, bool on)
    {
        if (fd_ < 0)
            return failWith(EBADF);
        if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0)
            return true;
        // Pseudo-terminals and some adapters have no modem lines.
        return errno == ENOTTY || errno == EINVAL || fail();
    }

    bool fail()
    {
        err_ = errno;
        return false;
    }
    bool failWith(int e)
    {
        err_ = e;
        return false;
    }

    // -1 while no device is open; every operation checks it first.
    int fd_ = -1;
    // The error of the last failure; a later success does not clear it.
    int err_ = 0;
};

}  // namespace

std::unique_ptr<SerialPort> makeSerialPort()
{
    return std::make_unique<PosixSerialPort>();
}

std::string comPortHolder(int comPort)
{
    struct stat st {};
    const std::string path = comDevicePath(comPort);
    // An empty answer comes from an unknown port, a missing device, or a device with no flock
    // recorded.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return {};
    // The kernel's table of file locks names the holder of every flock: "1: FLOCK ADVISORY WRITE
    // <pid> <major>:<minor>:<inode> 0 EOF", the device numbers in hexadecimal.
    std::ifstream locks("/proc/locks");
    char inode[64];
    // The device numbers are in hex and the inode in decimal, e.g. major 0, minor 5, inode 22
    // gives "00:05:22".
    std::snprintf(inode, sizeof inode, "%02x:%02x:%llu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, pid, where;
        // Only FLOCK lines are matched; lines too short to hold all six fields are skipped.
        if (!(words >> number >> kind) || kind != "FLOCK" || !(words >> mode >> access >> pid >> where) ||
            where != inode)
            continue;
        std::ifstream comm("/proc/" + pid + "/comm");
        std::string name;
        std::getline(comm, name);
        // The first matching lock decides; an empty or unreadable comm name gives "a program".
        return (name.empty() ? std::string("a program") : name) + ", pid " + pid;
    }
    return {};
}

std::vector<int> scanFreeComPorts()
{
    std::vector<int> free;
    for (int port : listComPorts()) {
        // A port that cannot be opened is left out, as is one whose flock another holds; close()
        // releases the test lock.
        const int fd = ::open(comDevicePath(port).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            free.push_back(port);
        ::close(fd);
    }
    return free;
}

}  // namespace zelk::platform
