/*
 * Simulates HID devices, each listening on a packet socket named hidraw<i> in a folder. One
 * background thread polls a wake eventfd, the control server's descriptors, the listening sockets
 * and every accepted connection, and handles each packet by its first (op) byte under a shared
 * mutex. An accepted connection starts out New and may answer identity queries. An open request
 * turns it into the session's Control connection and hands back a session number; a second
 * connection presenting that number becomes the Input connection. Each read on the Input
 * connection is counted and paired with a queued report. Text control lines from control() and the
 * public methods take the same mutex. A reader's record is loaded from its file at start and saved
 * on every change, and the change is undone if saving fails.
 */
#include "zelk/hidsim/hid_sim_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>

#include "zelk/common/code_page.h"
#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/words.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/file_write.h"
#include "zelk/platform/hid_sim_wire.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/simcontrol/control_server.h"

namespace zelk::hidsim {

namespace wire = platform::hidsim;

namespace {

// Upper size limit passed to readRegularFile when loading a record file.
constexpr std::size_t kMaxRecordFile = 64 * 1024;

// Returns a listening descriptor, or -1 with *error set. The path plus its terminator must fit
// sun_path; on Linux, where sun_path holds 108 bytes, 107 characters is the longest path accepted.
int listenOn(const std::string& path, std::string* error)
{
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        *error = path + ": path too long for a socket";
        return -1;
    }
    addr.sun_family = AF_UNIX;
    // Copies the terminating zero along with the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A socket left by a killed simulator goes; a live simulator's is not taken over.
    if (!platform::claimSocketPath(path)) {
        *error =
            path + ": " + (errno == EADDRINUSE ? std::string("another simulator answers there") : std::strerror(errno));
        return -1;
    }
    // SOCK_SEQPACKET keeps message boundaries, so each recv in the loop receives one whole request
    // with its op byte first.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        *error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

// Sends the op byte followed by the payload as one packet. MSG_NOSIGNAL stops a closed peer from
// raising SIGPIPE, and MSG_DONTWAIT stops a full peer from blocking the thread while it holds the
// mutex. The result is ignored, so such a packet is simply lost.
void sendPacket(int fd, std::uint8_t op, ByteView data = {})
{
    Bytes p{op};
    p.insert(p.end(), data.begin(), data.end());
    (void)::send(fd, p.data(), p.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// HID strings are returned as UTF-16 code units, each appended with putLe16.
Bytes utf16le(const std::string& utf8)
{
    Bytes out;
    for (char16_t u : common::utf8ToUtf16(utf8))
        putLe16(out, u);
    return out;
}

}  // namespace

// Joins the hex bytes from every line, dropping anything after a '#' and treating spaces, tabs and
// carriage returns as separators. The total must be exactly the record length and start with
// kReaderReportId. Empty text fails the size test before bytes[0] is read, and record is only
// overwritten once both checks pass.
bool parseRecordText(std::string_view text, std::array<std::uint8_t, kReaderReportLength>& record, std::string* error)
{
    Bytes bytes;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        // When the line has no '#', find returns npos and the whole line is kept.
        line = line.substr(0, line.find('#'));
        const auto scan = common::scanHex(line, common::HexSyntax{" \t\r"});
        if (scan.status != common::HexScan::Ok) {
            *error = "not hexadecimal: " + line;
            return false;
        }
        bytes.insert(bytes.end(), scan.bytes.begin(), scan.bytes.end());
    }
    if (bytes.size() != record.size() || bytes[0] != kReaderReportId) {
        *error = "a record is 128 bytes starting with 03";
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return true;
}

// Reads at most kMaxRecordFile bytes of a regular file and parses it, prefixing the path to either
// kind of error.
bool loadRecordFile(const std::string& path, std::array<std::uint8_t, kReaderReportLength>& record, std::string* error)
{
    const auto text = platform::readRegularFile(path, kMaxRecordFile);
    if (!text) {
        *error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!parseRecordText(*text, record, &why)) {
        *error = path + ": " + why;
        return false;
    }
    return true;
}

// Writes a comment line and then 16 bytes per line, so a 128-byte record becomes 8 lines. The file
// is replaced atomically, and why may be null when the caller needs no reason.
bool saveRecordFile(const std::string& path, const std::array<std::uint8_t, kReaderReportLength>& record,
                    std::string* why)
{
    std::string text = "# configuration record of a simulated HID reader\n";
    for (std::size_t i = 0; i < record.size(); i += 16)
        text += common::toHex(ByteView(record.data() + i, 16)) + '\n';
    platform::FileWriteFailure failure;
    if (platform::writeFileAtomically(path, text, &failure))
        return true;
    if (why)
        *why = path + ": " + platform::describe(failure);
    return false;
}

// All of the state below is guarded by mutex: the loop thread and every public method lock it
// before touching devices or connections.
struct HidSimServer::Impl {
    // session 0 means the device is not open. controlFd and inputFd belong to the current session.
    // readsWanted counts input reads not yet answered, and queue holds reports not yet sent;
    // emitReport keeps it at kQueueLength at most.
    struct Device {
        HidDeviceModel model;
        std::string recordFile;
        std::string socketPath;
        int listenFd = -1;
        bool plugged = true;
        std::uint32_t session = 0;  // 0: not open
        int controlFd = -1;
        int inputFd = -1;
        unsigned readsWanted = 0;
        std::deque<Bytes> queue;
    };
    // device is the index into devices. role stays New until an open or an attach succeeds.
    struct Connection {
        int device = -1;
        enum Role { New, Control, Input } role = New;
    };

    std::mutex mutex;
    std::vector<Device> devices;
    std::map<int, Connection> connections;  // by descriptor
    // Eventfd that is written to wake poll, so the loop rebuilds its descriptor set after a device
    // or connection changes.
    int wake = -1;
    simcontrol::ControlServer control;
    std::atomic<bool> running{false};
    std::thread thread;
    // Starts at 1 so that session 0 can keep meaning "not open".
    std::uint32_t nextSession = 1;

    // Ends a session by closing both of its connections and taking them out of the map, so the
    // loop stops polling them. Unsent reports and pending reads are dropped with it.
    void closeSession(Device& d)
    {
        for (int fd : {d.controlFd, d.inputFd}) {
            if (fd >= 0) {
                connections.erase(fd);
                ::close(fd);
            }
        }
        d.controlFd = d.inputFd = -1;
        d.session = 0;
        d.readsWanted = 0;
        d.queue.clear();
    }

    // When the Control connection hangs up, the whole session ends, Input connection included;
    // closeSession has already closed this fd, so the function returns early. When the Input
    // connection hangs up, only input is detached and the session stays open. A New connection is
    // simply closed.
    void dropConnection(int fd)
    {
        const auto it = connections.find(fd);
        if (it == connections.end())
            return;
        const Connection c = it->second;
        if (c.role == Connection::Control) {
            closeSession(devices[static_cast<std::size_t>(c.device)]);
            return;
        }
        if (c.role == Connection::Input) {
            Device& d = devices[static_cast<std::size_t>(c.device)];
            d.inputFd = -1;
            d.readsWanted = 0;
        }
        connections.erase(fd);
        ::close(fd);
    }

    // Sends one report for each outstanding read. With 3 reports queued and 1 read wanted, one is
    // sent and two wait.
    void deliver(Device& d)
    {
        while (d.inputFd >= 0 && d.readsWanted > 0 && !d.queue.empty()) {
            sendPacket(d.inputFd, wire::kReport, d.queue.front());
            d.queue.pop_front();
            --d.readsWanted;
        }
    }

    // p is never empty, because the loop only calls this after a recv that returned more than zero
    // bytes. Identity queries are answered on New and Control connections alike.
    void serve(int fd, Connection& c, ByteView p)
    {
        Device& d = devices[static_cast<std::size_t>(c.device)];
        const std::uint8_t op = p[0];
        const ByteView data = p.subspan(1);
        auto refuse = [&] { sendPacket(fd, wire::kRefused); };
        auto ok = [&](ByteView answer = {}) { sendPacket(fd, wire::kOk, answer); };
        const bool identity = op == wire::kAttributes || op == wire::kString || op == wire::kDescriptor;
        if (c.role == Connection::New && !identity) {
            if (op == wire::kOpen) {
                // The device answers busy while a session exists or an open fault is pending. A
                // pending fault is used up by that answer even when a session already exists.
                if (d.session != 0 || d.model.faults.open) {
                    if (d.model.faults.open)
                        --d.model.faults.open;
                    sendPacket(fd, wire::kBusy);
                    return;
                }
                // The new session number goes back as 4 bytes, and the client must present it to
                // attach input.
                d.session = nextSession++;
                d.controlFd = fd;
                c.role = Connection::Control;
                Bytes s;
                putLe32(s, d.session);
                return ok(s);
            }
            // Attaching input needs exactly 4 bytes equal to the current session number, and no
            // input connection already attached; a second attach is refused.
            if (op == wire::kAttachInput && data.size() == 4 && d.session != 0 && le32(data.data()) == d.session &&
                d.inputFd < 0) {
                d.inputFd = fd;
                c.role = Connection::Input;
                return ok();
            }
            return refuse();
        }
        // The Input connection only requests reads; any other op is ignored and gets no reply.
        if (c.role == Connection::Input) {
            if (op == wire::kReadInput) {
                ++d.readsWanted;
                deliver(d);
            }
            return;
        }
        HidDeviceModel& m = d.model;
        switch (op) {
        case wire::kAttributes: {
            Bytes a;
            putLe16(a, m.vendorId);
            putLe16(a, m.productId);
            return ok(a);
        }
        case wire::kString: {
            // The index selects the manufacturer (0), product (1) or serial (2) string. A string
            // the model does not have is refused.
            if (data.size() != 1 || data[0] > 2)
                return refuse();
            const auto& s = data[0] == 0 ? m.manufacturer : data[0] == 1 ? m.product : m.serial;
            return s ? ok(utf16le(*s)) : refuse();
        }
        case wire::kDescriptor: return ok(m.descriptor);
        // The record is copied before the feature write so it can be restored if saving fails.
        case wire::kSetFeature: {
            const auto before = m.record;
            if (!m.setFeature(data))
                return refuse();
            // A record the reader could not keep is a failed write, and the old one stays.
            if (!d.recordFile.empty() && !saveRecordFile(d.recordFile, m.record)) {
                m.record = before;
                return refuse();
            }
            return ok();
        }
        case wire::kGetFeature:
        case wire::kGetInput: {
            // The request holds a 2-byte length followed by the report id in data[2].
            if (data.size() != 3)
                return refuse();
            const std::size_t length = le16(data.data());
            const auto r = op == wire::kGetFeature ? m.getFeature(data[2], length) : m.getInput(data[2], length);
            return r ? ok(*r) : refuse();
        }
        default: return refuse();
        }
    }

    // Each round builds the poll set under the lock, polls without it so that control lines and
    // public calls can get in, then locks again to handle what is ready. A poll error other than
    // EINTR ends the thread.
    void loop()
    {
        while (running) {
            std::vector<pollfd> fds;
            {
                std::lock_guard lock(mutex);
                fds.push_back({wake, POLLIN, 0});
                control.addPollFds(fds);
                for (const auto& d : devices)
                    if (d.listenFd >= 0)
                        fds.push_back({d.listenFd, POLLIN, 0});
                for (const auto& [fd, c] : connections)
                    fds.push_back({fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), control.pollTimeoutMs(-1)) < 0 && errno != EINTR)
                return;
            {
                std::lock_guard lock(mutex);
                for (const pollfd& p : fds) {
                    if (!p.revents)
                        continue;
                    // Draining the eventfd stops it from staying readable and making every poll
                    // return at once.
                    if (p.fd == wake) {
                        std::uint64_t v;
                        (void)!::read(wake, &v, sizeof v);
                        continue;
                    }
                    bool isListen = false;
                    // An accepted connection starts as New and is tied to the device whose socket
                    // it came in on.
                    for (std::size_t i = 0; i < devices.size(); ++i) {
                        if (devices[i].listenFd == p.fd) {
                            isListen = true;
                            const int c = ::accept4(p.fd, nullptr, nullptr, SOCK_CLOEXEC);
                            if (c >= 0)
                                connections[c] = Connection{static_cast<int>(i)};
                        }
                    }
                    if (isListen)
                        continue;
                    const auto it = connections.find(p.fd);
                    if (it == connections.end())
                        continue;
                    Bytes packet(wire::kMaxPacket);
                    // A descriptor closed and reused earlier in this round has nothing to read yet.
                    const ssize_t n = ::recv(p.fd, packet.data(), packet.size(), MSG_DONTWAIT);
                    // EAGAIN is skipped; a zero-length read (peer closed) or any other error drops
                    // the connection.
                    if (n < 0 && errno == EAGAIN)
                        continue;
                    if (n <= 0) {
                        dropConnection(p.fd);
                        continue;
                    }
                    // serve may change the role stored in this map entry, for example from New to
                    // Control on a successful open.
                    serve(p.fd, it->second, ByteView(packet.data(), static_cast<std::size_t>(n)));
                }
            }
            // Control lines run outside the lock: they take it themselves.
            control.serve(fds);
        }
    }

    // The control server passes each text line it receives to the owner's control().
    explicit Impl(HidSimServer& owner) : control([&owner](std::string_view line) { return owner.control(line); }) {}

    // Adding 1 to the eventfd makes the loop's poll return.
    void wakeLoop()
    {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
};

// The server keeps the folder path, and the control server gets a callback into this object.
HidSimServer::HidSimServer(std::string folder) : folder_(std::move(folder)), impl_(std::make_unique<Impl>(*this)) {}

// Stopping here closes the sockets and removes their files even if start only partly succeeded.
HidSimServer::~HidSimServer()
{
    stop();
}

// The returned index is the number used in "device N" lines. start opens sockets only for devices
// that have already been added.
int HidSimServer::addDevice(HidDeviceModel model, std::string recordFile)
{
    std::lock_guard lock(impl_->mutex);
    Impl::Device d;
    d.model = std::move(model);
    d.recordFile = std::move(recordFile);
    impl_->devices.push_back(std::move(d));
    return static_cast<int>(impl_->devices.size() - 1);
}

// Creates the folder, ignoring mkdir's result, so an existing folder is accepted. A reader's
// record is loaded only if its file exists, so a missing file keeps the model's own record. Device
// i listens on hidraw<i>. Sockets opened before a failure stay open until stop. The eventfd is
// created before the thread starts, because the loop polls it from its first round.
bool HidSimServer::start(std::string* error, const std::string& controlPath)
{
    std::string why;
    std::lock_guard lock(impl_->mutex);
    ::mkdir(folder_.c_str(), 0700);
    for (std::size_t i = 0; i < impl_->devices.size(); ++i) {
        Impl::Device& d = impl_->devices[i];
        if (d.model.isReader && !d.recordFile.empty() && ::access(d.recordFile.c_str(), F_OK) == 0 &&
            !loadRecordFile(d.recordFile, d.model.record, &why)) {
            if (error)
                *error = why;
            return false;
        }
        d.socketPath = folder_ + "/hidraw" + std::to_string(i);
        d.listenFd = listenOn(d.socketPath, &why);
        if (d.listenFd < 0) {
            if (error)
                *error = why;
            return false;
        }
    }
    if (!controlPath.empty() && !impl_->control.listen(controlPath, &why)) {
        if (error)
            *error = why;
        return false;
    }
    impl_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    impl_->running = true;
    impl_->thread = std::thread([this] { impl_->loop(); });
    return true;
}

// Can be called more than once. The thread is joined before anything is closed, so the loop is not
// using descriptors that get closed. Socket files are removed afterwards.
void HidSimServer::stop()
{
    if (impl_->running) {
        impl_->running = false;
        impl_->wakeLoop();
        impl_->thread.join();
    }
    std::lock_guard lock(impl_->mutex);
    for (auto& d : impl_->devices) {
        impl_->closeSession(d);
        if (d.listenFd >= 0) {
            ::close(d.listenFd);
            ::unlink(d.socketPath.c_str());
            d.listenFd = -1;
        }
    }
    for (auto& [fd, c] : impl_->connections)
        ::close(fd);
    impl_->connections.clear();
    impl_->control.close();
    if (impl_->wake >= 0) {
        ::close(impl_->wake);
        impl_->wake = -1;
    }
}

// f runs while the mutex is held, so it must not call other public methods of this server:
// std::mutex is not recursive and the call would deadlock.
void HidSimServer::withDevice(int index, const std::function<void(HidDeviceModel&)>& f)
{
    std::lock_guard lock(impl_->mutex);
    f(impl_->devices.at(static_cast<std::size_t>(index)).model);
}

// A reader report with id kReaderReportId has its text, up to the first zero byte, saved as
// lastReport even when the device is not open. Without a session the call returns false. When the
// queue already holds kQueueLength reports the new one is not queued, yet the call still returns
// true.
bool HidSimServer::emitReport(int index, Bytes report)
{
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Device& d = impl_->devices.at(static_cast<std::size_t>(index));
        if (d.model.isReader && !report.empty() && report[0] == kReaderReportId)
            d.model.lastReport = std::string(report.begin() + 1, std::find(report.begin() + 1, report.end(), 0));
        if (d.session == 0)
            return false;
        if (d.queue.size() < kQueueLength)
            d.queue.push_back(std::move(report));
        impl_->deliver(d);
    }
    impl_->wakeLoop();
    return true;
}

// Closes the session and the listening socket and removes the socket file, so open hosts lose
// their connections and new ones find no device.
void HidSimServer::unplug(int index)
{
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Device& d = impl_->devices.at(static_cast<std::size_t>(index));
        impl_->closeSession(d);
        if (d.listenFd >= 0) {
            ::close(d.listenFd);
            ::unlink(d.socketPath.c_str());
            d.listenFd = -1;
        }
    }
    impl_->wakeLoop();
}

// Listens again on the same path; a failure to listen is not reported.
void HidSimServer::plug(int index)
{
    {
        std::lock_guard lock(impl_->mutex);
        Impl::Device& d = impl_->devices.at(static_cast<std::size_t>(index));
        std::string why;
        if (d.listenFd < 0)
            d.listenFd = listenOn(d.socketPath, &why);
    }
    impl_->wakeLoop();
}

bool HidSimServer::isOpen(int index)
{
    std::lock_guard lock(impl_->mutex);
    return impl_->devices.at(static_cast<std::size_t>(index)).session != 0;
}

// For example, "device 1 state" goes to controlDevice(1, "state") and "state" goes to device 0.
// The index is checked against the device count in both cases, so a server with no devices answers
// "error no such device".
std::string HidSimServer::control(std::string_view line)
{
    const auto w = common::splitWords(line);
    if (w.empty())
        return "error empty command";
    // Device 0 unless "device N" comes first.
    unsigned n = 0;
    if (w[0] == "device" && (w.size() < 3 || !common::parseUnsignedInto(w[1], n)))
        return "error device N COMMAND";
    if (n >= impl_->devices.size())
        return "error no such device";
    if (w[0] == "device")
        return controlDevice(static_cast<int>(n), common::restOfLine(line, w[2]));
    return controlDevice(0, line);
}

// Each command is matched by its first word and its word count, and anything unmatched gets the
// error at the end.
std::string HidSimServer::controlDevice(int index, std::string_view line)
{
    const auto w = common::splitWords(line);
    // "device N" may be followed by nothing but a line end.
    if (w.empty())
        return "error empty command";
    const std::string_view cmd = w[0];
    auto rest = [&](std::size_t i) { return std::string(common::restOfLine(line, w[i])); };
    if (cmd == "help")
        return "ok commands: [device N] report TEXT | report-id ID TEXT | get record | set record HEX | "
               "fault getfeature|setfeature|getinput|open|short-feature [COUNT] | fault clear | unplug | plug | state";
    // The rest of the line is passed exactly as typed, spaces included. "ok not open" means no
    // session existed to receive the report.
    if (cmd == "report" && w.size() >= 2) {
        const bool sent = emitReport(index, HidDeviceModel::testReport(kReaderReportId, rest(1)));
        return sent ? "ok" : "ok not open";
    }
    if (cmd == "report-id" && w.size() >= 3) {
        unsigned id = 0;
        if (!common::parseUnsignedInto(w[1], id) || id > 255)
            return "error the report id is 0..255";
        const bool sent = emitReport(index, HidDeviceModel::testReport(static_cast<std::uint8_t>(id), rest(2)));
        return sent ? "ok" : "ok not open";
    }
    if (cmd == "get" && w.size() == 2 && w[1] == "record") {
        std::string out;
        // The record is returned as hex digits with no separators, 256 of them for 128 bytes.
        withDevice(index, [&](HidDeviceModel& m) { out = common::toHex(m.record, ""); });
        return "ok " + out;
    }
    // The new record is saved before the model is updated, so a failed save leaves both the file
    // and the model as they were. The lock is taken directly rather than through withDevice so
    // that saving happens inside the same lock.
    if (cmd == "set" && w.size() >= 3 && w[1] == "record") {
        const auto scan = common::scanHex(rest(2), common::HexSyntax{" "});
        if (scan.status != common::HexScan::Ok || scan.bytes.size() != kReaderReportLength ||
            scan.bytes[0] != kReaderReportId)
            return "error a record is 128 hexadecimal bytes starting with 03";
        std::lock_guard lock(impl_->mutex);
        Impl::Device& d = impl_->devices.at(static_cast<std::size_t>(index));
        auto record = d.model.record;
        std::copy(scan.bytes.begin(), scan.bytes.end(), record.begin());
        std::string why;
        if (!d.recordFile.empty() && !saveRecordFile(d.recordFile, record, &why))
            return "error " + why;
        d.model.record = record;
        return "ok";
    }
    if (cmd == "fault" && w.size() == 2 && w[1] == "clear") {
        withDevice(index, [](HidDeviceModel& m) { m.faults = {}; });
        return "ok";
    }
    // Counts add up: "fault open" sent twice gives 2 pending refusals. A count of 0 is rejected.
    if (cmd == "fault" && (w.size() == 2 || w.size() == 3)) {
        unsigned count = 1;
        if (w.size() == 3 && (!common::parseUnsignedInto(w[2], count) || count == 0))
            return "error the count is a positive number";
        bool known = true;
        withDevice(index, [&](HidDeviceModel& m) {
            unsigned* f = w[1] == "getfeature"   ? &m.faults.getFeature
                          : w[1] == "setfeature" ? &m.faults.setFeature
                          : w[1] == "getinput"   ? &m.faults.getInput
                          : w[1] == "open"       ? &m.faults.open
                          : w[1] == "short-feature" ? &m.faults.shortFeature
                                                 : nullptr;
            if (f)
                *f += count;
            known = f != nullptr;
        });
        return known ? "ok" : "error faults: getfeature setfeature getinput open short-feature";
    }
    if (cmd == "unplug" && w.size() == 1) {
        unplug(index);
        return "ok";
    }
    if (cmd == "plug" && w.size() == 1) {
        plug(index);
        return "ok";
    }
    if (cmd == "state" && w.size() == 1)
        return isOpen(index) ? "ok open" : "ok closed";
    return "error unknown command or wrong arguments; try help";
}

}  // namespace zelk::hidsim
