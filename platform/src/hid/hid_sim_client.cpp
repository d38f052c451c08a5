// Devices of a HID simulator: every Unix socket in the folder is one device.
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "hid_wait.h"
#include "zelk/platform/hid.h"
#include "zelk/platform/hid_sim_wire.h"

namespace zelk::platform {

namespace {

namespace wire = hidsim;

// A simulator answers at once; one that takes longer is hung and counts as a failure.
constexpr int kAnswerMs = 5000;
// The queue the simulator keeps per open device, as the kernel does per open file.
constexpr std::size_t kSimQueue = 64;

// Opens a sequenced-packet connection to the socket at path, so each send and receive is one whole
// message. A path too long for sun_path with its terminator fails.
int connectTo(const std::string& path)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendPacket(int fd, std::uint8_t op, const std::uint8_t* data, std::size_t length)
{
    Bytes packet;
    packet.reserve(length + 1);
    packet.push_back(op);
    packet.insert(packet.end(), data, data + length);
    // The packet is the operation byte followed by the data. MSG_NOSIGNAL turns a closed peer into
    // a failed send instead of SIGPIPE, and a short send also fails.
    return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

// One answer packet; nothing on silence, a closed connection or an error.
std::optional<Bytes> receivePacket(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    // A signal restarts the wait with the full timeout.
    do
        n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    Bytes buf(wire::kMaxPacket);
    const ssize_t got = ::recv(fd, buf.data(), buf.size(), 0);
    if (got <= 0)
        return std::nullopt;
    buf.resize(static_cast<std::size_t>(got));
    return buf;
}

// A device handle over two connections. fd_ carries requests and answers one at a time under the
// mutex. input_, attached on the first readInput with the session number, carries input reports,
// and wake_ lets cancelRead end a wait.
class SimHandle final : public HidHandle {
public:
    // Session 0: a device another host holds, asked only for its identity.
    SimHandle(std::string path, int fd, std::uint32_t session, int wake)
        : path_(std::move(path)), fd_(fd), session_(session), wake_(wake)
    {
    }
    ~SimHandle() override
    {
        ::close(fd_);
        if (input_ >= 0)
            ::close(input_);
        ::close(wake_);
    }

    std::optional<HidAttributes> attributes() override
    {
        const auto a = request(wire::kAttributes, {});
        if (!a || a->size() != 4)
            return std::nullopt;
        // The answer is exactly two little-endian 16-bit values.
        return HidAttributes{le16(a->data()), le16(a->data() + 2)};
    }

    std::optional<std::u16string> string(HidString which) override
    {
        const std::uint8_t w = static_cast<std::uint8_t>(which);
        const auto a = request(wire::kString, Bytes{w});
        if (!a || a->size() % 2)
            return std::nullopt;
        std::u16string s;
        // Odd-length answers are refused; at most 127 characters are kept.
        for (std::size_t i = 0; i + 1 < a->size() && s.size() < 127; i += 2)
            s.push_back(static_cast<char16_t>(le16(a->data() + i)));
        return s;
    }

    std::optional<Bytes> reportDescriptor() override { return request(wire::kDescriptor, {}); }

    bool setFeature(const std::uint8_t* report, std::size_t length) override
    {
        // A peeked handle (session 0) and an empty report are refused without asking.
        return session_ != 0 && length > 0 && request(wire::kSetFeature, Bytes(report, report + length)).has_value();
    }

    bool getFeature(std::uint8_t* report, std::size_t length) override
    {
        // As from the kernel, a short answer is no report.
        return fetch(wire::kGetFeature, report, length, true);
    }

    bool getInputReport(std::uint8_t* report, std::size_t length) override
    {
        return fetch(wire::kGetInput, report, length, false);
    }

    // Reads one input report. It attaches the input connection if needed, sends one read request,
    // and waits for a report or a wake. It then copies the report without its leading kind byte.
    HidRead readInput(std::uint8_t* buffer, std::size_t length, int timeoutMs, std::size_t* received) override
    {
        if (session_ == 0)
            return HidRead::Failed;
        // The simulator refuses or has gone: either way its device is no longer there.
        if (input_ < 0 && !attachInput())
            return HidRead::Gone;
        // One request stays outstanding until its report comes, however many waits end early.
        if (!requested_) {
            if (!sendPacket(input_, wire::kReadInput, nullptr, 0))
                return HidRead::Gone;
            requested_ = true;
        }
        switch (hidwait::waitForReport(input_, wake_, timeoutMs)) {
        case hidwait::Wake::Readable:
        case hidwait::Wake::HungUp: break;  // the receive tells which
        case hidwait::Wake::Cancelled: return HidRead::Cancelled;
        case hidwait::Wake::TimedOut: return HidRead::TimedOut;
        case hidwait::Wake::Failed: return HidRead::Failed;
        }
        Bytes packet(wire::kMaxPacket);
        const ssize_t got = ::recv(input_, packet.data(), packet.size(), 0);
        if (got <= 0)
            return HidRead::Gone;
        // Cleared once any packet arrives, so the next call sends a fresh request.
        requested_ = false;
        if (packet[0] != wire::kReport)
            return HidRead::Failed;
        // As from the kernel: a report longer than the buffer comes cut to it.
        const std::size_t size = std::min(static_cast<std::size_t>(got) - 1, length);
        // E.g. a 65-byte packet with a 32-byte buffer gives 32 bytes; the rest is dropped.
        std::memcpy(buffer, packet.data() + 1, size);
        *received = size;
        return HidRead::Ok;
    }

    void cancelRead() override { hidwait::cancelWait(wake_); }

    std::size_t inputQueueLength() const override { return kSimQueue; }
    bool setInputQueueLength(std::size_t) override { return false; }

private:
    // Connects anew and sends the session number as 32-bit little-endian. The simulator must
    // answer with kOk within kAnswerMs, or the connection is closed.
    bool attachInput()
    {
        const int fd = connectTo(path_);
        if (fd < 0)
            return false;
        Bytes s;
        putLe32(s, session_);
        const auto a =
            sendPacket(fd, wire::kAttachInput, s.data(), s.size()) ? receivePacket(fd, kAnswerMs) : std::nullopt;
        if (!a || a->empty() || (*a)[0] != wire::kOk) {
            ::close(fd);
            return false;
        }
        input_ = fd;
        return true;
    }

    // Asks for length bytes of the report whose id is report[0]. The length is sent as 16 bits,
    // hence the 0xFFFF limit. With whole, an answer shorter than length fails; otherwise a short
    // answer is copied as far as it goes.
    bool fetch(std::uint8_t op, std::uint8_t* report, std::size_t length, bool whole)
    {
        if (session_ == 0 || length == 0 || length > 0xFFFF)
            return false;
        Bytes ask;
        putLe16(ask, static_cast<std::uint16_t>(length));
        ask.push_back(report[0]);
        const auto a = request(op, ask);
        if (!a || a->empty() || (whole && a->size() < length))
            return false;
        std::memcpy(report, a->data(), std::min(a->size(), length));
        return true;
    }

    // Sends one request and waits for its answer. The answer must begin with kOk, which is
    // stripped, leaving only the payload.
    std::optional<Bytes> request(std::uint8_t op, const Bytes& data)
    {
        // The window thread and a command-line run share a handle one request at a time.
        std::lock_guard lock(mutex_);
        if (!sendPacket(fd_, op, data.data(), data.size()))
            return std::nullopt;
        auto a = receivePacket(fd_, kAnswerMs);
        if (!a || a->empty() || (*a)[0] != wire::kOk)
            return std::nullopt;
        a->erase(a->begin());
        return a;
    }

    std::string path_;
    int fd_;
    std::uint32_t session_;
    int wake_;
    int input_ = -1;
    bool requested_ = false;
    std::mutex mutex_;
};

class SimSystem final : public HidSystem {
public:
    explicit SimSystem(std::string folder) : folder_(std::move(folder)) {}

    // Lists the sockets in the folder, skipping names that start with a dot, sorted naturally by
    // name and returned as full paths.
    std::vector<std::string> devicePaths() override
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(folder_.c_str())) {
            while (const dirent* e = ::readdir(dir)) {
                struct stat st {};
                const std::string path = folder_ + "/" + e->d_name;
                if (e->d_name[0] != '.' && ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                    names.emplace_back(e->d_name);
            }
            ::closedir(dir);
        }
        sortNatural(names);
        for (auto& n : names)
            n = folder_ + "/" + n;
        return names;
    }

    // Connects without sending an open request, giving a session-0 handle that answers identity
    // queries but refuses feature and input calls.
    std::unique_ptr<HidHandle> peek(const std::string& path) override
    {
        const int fd = connectTo(path);
        const int wake = fd >= 0 ? hidwait::makeWakeFd() : -1;
        if (wake < 0) {
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        return std::make_unique<SimHandle>(path, fd, 0, wake);
    }

protected:
    std::unique_ptr<HidHandle> openDevice(const std::string& path, HidOpenFailure& why) override
    {
        const int fd = connectTo(path);
        if (fd < 0)
            return nullptr;
        // The simulator answers with kBusy alone when another host holds the device, or with kOk
        // followed by a 32-bit session number.
        const auto a = sendPacket(fd, wire::kOpen, nullptr, 0) ? receivePacket(fd, kAnswerMs) : std::nullopt;
        if (a && a->size() == 1 && (*a)[0] == wire::kBusy)
            why = HidOpenFailure::Busy;
        // Any other answer, or no answer, fails; why is left as it was unless the device was busy.
        const int wake = a && a->size() == 5 && (*a)[0] == wire::kOk ? hidwait::makeWakeFd() : -1;
        if (wake < 0) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<SimHandle>(path, fd, le32(a->data() + 1), wake);
    }

private:
    std::string folder_;
};

}  // namespace

// Each call makes an independent system over the given folder.
std::unique_ptr<HidSystem> makeSimulatedHidSystem(const std::string& folder)
{
    return std::make_unique<SimSystem>(folder);
}

}  // namespace zelk::platform
