// The kernel's raw HID devices: /sys/class/hidraw names them, /dev/hidrawN carries the reports.
#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "hid_wait.h"
#include "zelk/common/code_page.h"
#include "zelk/platform/hid.h"

namespace zelk::platform {

namespace {

constexpr const char* kClassDir = "/sys/class/hidraw";
// HIDRAW_BUFFER_SIZE of drivers/hid/hidraw.c: reports each open file queues before the
// newest are dropped.
constexpr std::size_t kKernelQueue = 64;
constexpr std::size_t kMaxStringUnits = 127;

std::optional<std::string> readLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

std::u16string toUtf16(std::string_view s)
{
    std::u16string out = common::utf8ToUtf16(s);
    if (out.size() > kMaxStringUnits)
        out.resize(kMaxStringUnits);
    return out;
}

class HidrawHandle final : public HidHandle {
public:
    // An identity-only handle (another program holds the device) answers no report request.
    HidrawHandle(int fd, int wake, std::string node, bool identityOnly)
        : fd_(fd), wake_(wake), node_(std::move(node)), identityOnly_(identityOnly)
    {
    }
    ~HidrawHandle() override
    {
        ::close(fd_);
        ::close(wake_);
    }

    std::optional<HidAttributes> attributes() override
    {
        hidraw_devinfo info{};
        if (::ioctl(fd_, HIDIOCGRAWINFO, &info) < 0)
            return std::nullopt;
        return HidAttributes{static_cast<std::uint16_t>(info.vendor), static_cast<std::uint16_t>(info.product)};
    }

    std::optional<std::u16string> string(HidString which) override
    {
        // The USB device above the interface keeps the strings whole; the name ioctl joins
        // manufacturer and product and may cut them.
        const char* file = which == HidString::Manufacturer ? "manufacturer"
                           : which == HidString::Product    ? "product"
                                                            : "serial";
        char resolved[PATH_MAX];
        const std::string link = std::string(kClassDir) + "/" + node_ + "/device";
        if (!::realpath(link.c_str(), resolved))
            return std::nullopt;
        std::string dir = resolved;
        while (dir.size() > 1) {
            if (::access((dir + "/idVendor").c_str(), F_OK) == 0) {
                const auto line = readLine(dir + "/" + file);
                if (!line)
                    return std::nullopt;
                return toUtf16(*line);
            }
            dir.erase(dir.rfind('/'));
        }
        // Not a USB device (Bluetooth, I2C): the kernel knows the serial as the unique id.
        if (which == HidString::Serial) {
            char buf[256] = {};
            if (::ioctl(fd_, HIDIOCGRAWUNIQ(sizeof buf - 1), buf) >= 0)
                return toUtf16(buf);
        }
        return std::nullopt;
    }

    std::optional<Bytes> reportDescriptor() override
    {
        int size = 0;
        if (::ioctl(fd_, HIDIOCGRDESCSIZE, &size) < 0 || size < 0 || size > HID_MAX_DESCRIPTOR_SIZE)
            return std::nullopt;
        hidraw_report_descriptor desc{};
        desc.size = static_cast<__u32>(size);
        if (::ioctl(fd_, HIDIOCGRDESC, &desc) < 0)
            return std::nullopt;
        return Bytes(desc.value, desc.value + desc.size);
    }

    bool setFeature(const std::uint8_t* report, std::size_t length) override
    {
        return !identityOnly_ && length > 0 &&
               ::ioctl(fd_, HIDIOCSFEATURE(length), const_cast<std::uint8_t*>(report)) == static_cast<int>(length);
    }

    bool getFeature(std::uint8_t* report, std::size_t length) override
    {
        // The kernel answers with the bytes the device sent, which may be fewer than asked: a
        // short answer is not the report asked for.
        return !identityOnly_ && length > 0 && ::ioctl(fd_, HIDIOCGFEATURE(length), report) == static_cast<int>(length);
    }

    bool getInputReport(std::uint8_t* report, std::size_t length) override
    {
#ifdef HIDIOCGINPUT
        return !identityOnly_ && length > 0 && ::ioctl(fd_, HIDIOCGINPUT(length), report) >= 1;
#else
        // Kernels before 5.11 cannot ask a device for its current input report.
        (void)report;
        (void)length;
        return false;
#endif
    }

    HidRead readInput(std::uint8_t* buffer, std::size_t length, int timeoutMs, std::size_t* received) override
    {
        if (identityOnly_)
            return HidRead::Failed;
        for (;;) {
            switch (hidwait::waitForReport(fd_, wake_, timeoutMs)) {
            case hidwait::Wake::Readable: break;
            case hidwait::Wake::Cancelled: return HidRead::Cancelled;
            case hidwait::Wake::TimedOut: return HidRead::TimedOut;
            case hidwait::Wake::Failed: return HidRead::Failed;
            case hidwait::Wake::HungUp: return HidRead::Gone;
            }
            const ssize_t got = ::read(fd_, buffer, length);
            // Another reader of the same open file may have taken the report first.
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (got < 0)
                return errno == ENODEV || errno == EIO ? HidRead::Gone : HidRead::Failed;
            if (got == 0)
                return HidRead::Gone;
            *received = static_cast<std::size_t>(got);
            return HidRead::Ok;
        }
    }

    void cancelRead() override
    {
        hidwait::cancelWait(wake_);
    }

    std::size_t inputQueueLength() const override
    {
        return kKernelQueue;
    }
    bool setInputQueueLength(std::size_t) override
    {
        return false;
    }

private:
    int fd_;
    int wake_;
    std::string node_;
    bool identityOnly_;
};

class HidrawSystem final : public HidSystem {
public:
    std::vector<std::string> devicePaths() override
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(kClassDir)) {
            while (const dirent* e = ::readdir(dir))
                if (std::string_view(e->d_name).starts_with("hidraw"))
                    names.emplace_back(e->d_name);
            ::closedir(dir);
        }
        sortNatural(names);
        for (auto& n : names)
            n = "/dev/" + n;
        return names;
    }

    std::unique_ptr<HidHandle> peek(const std::string& path) override
    {
        // The identity ioctls read what the kernel knows and never reach the holder's reports.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        return fd < 0 ? nullptr : handle(fd, path, true);
    }

protected:
    std::unique_ptr<HidHandle> openDevice(const std::string& path, HidOpenFailure& why) override
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return nullptr;
        // One program at a time configures a reader: a second open fails, as on a port.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                why = HidOpenFailure::Busy;
            ::close(fd);
            return nullptr;
        }
        return handle(fd, path, false);
    }

private:
    static std::unique_ptr<HidHandle> handle(int fd, const std::string& path, bool identityOnly)
    {
        const int wake = hidwait::makeWakeFd();
        if (wake < 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<HidrawHandle>(fd, wake, path.substr(path.rfind('/') + 1), identityOnly);
    }
};

}  // namespace

std::unique_ptr<HidSystem> makeHidrawSystem()
{
    return std::make_unique<HidrawSystem>();
}

}  // namespace zelk::platform
