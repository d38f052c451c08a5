// lvd_um-cli: the HID reader setup on the command line, for keeping a site's reader settings in
// a file and applying them to many readers from a script. The same core as the window.
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zelk/common/numbers.h"
#include "zelk/hidsetup/record_file.h"
#include "zelk/hidsetup/setup_session.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/hid.h"
#include "zelk/platform/port_names.h"

using namespace zelk;
using namespace zelk::hidsetup;

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitFile = 65;
// A record the reader gave back differs from the one written.
constexpr int kExitVerify = 66;
constexpr std::uint64_t kMaxRecordFile = 64 * 1024;

const char kUsage[] =
    "Usage: lvd_um-cli [options] COMMAND\n"
    "Sets up keyboard-emulation readers on USB (HID) or RS-232, as lvd_um does.\n"
    "\n"
    "Commands:\n"
    "  list                 the HID readers present; without one, the serial reader found\n"
    "  read [--out FILE]    the reader's configuration record as a record file (standard\n"
    "                       output without --out)\n"
    "  write FILE           writes the record file to the reader and reads it back to check;\n"
    "                       a file that does not parse is refused (line and reason) and\n"
    "                       nothing is written\n"
    "  listen               prints each test report of a HID reader, one line per card\n"
    "      --count N        ... and ends after N reports\n"
    "      --timeout MS     ... and ends (status 4) after MS ms without a report\n"
    "\n"
    "Options:\n"
    "  --hid-only           look for HID readers only\n"
    "  --serial-only        look on the serial ports only\n"
    "  -p N, --port N       the serial reader is on COM N: no other port is tried\n"
    "  -h, --help           this text\n"
    "\n"
    "The search looks on USB first (the reader's vendor collection, manufacturer\n"
    "\"ZELK (www.zelk.ru)\"), then walks COM1..COM255 at 115200..9600 bit/s with reader\n"
    "command 7A. ZELK_HID_SIM=DIR uses the simulated HID devices of hidsim instead of\n"
    "/dev/hidraw*; ZELK_PORT_DIR names the serial ports as for every tool of the suite.\n"
    "\n"
    "Exit status: 0 success; 1 no reader found; 2-8 the HID result (5 the device refused\n"
    "the request); the reader link's result on the serial path (255 no answer); 64 bad\n"
    "command line; 65 record file unreadable, refused or not written; 66 the record read\n"
    "back differs.\n";

volatile std::sig_atomic_t gStop = 0;

extern "C" void onSignal(int)
{
    gStop = 1;
}

int usageError(const std::string& text)
{
    std::fprintf(stderr, "lvd_um-cli: %s\nTry 'lvd_um-cli --help'.\n", text.c_str());
    return kExitUsage;
}

struct Options {
    std::string command;
    std::string file;
    std::string out;
    bool hid = true;
    bool serial = true;
    int port = 0;
    std::optional<unsigned> count;
    std::optional<unsigned> timeoutMs;
};

std::optional<Options> parse(int argc, char** argv, int& status)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            status = 0;
            return std::nullopt;
        }
        if (a == "--hid-only") {
            o.serial = false;
        } else if (a == "--serial-only") {
            o.hid = false;
        } else if (a == "-p" || a == "--port") {
            if (!value(v) || (o.port = platform::parseComPortName(v)) == 0) {
                status = usageError(a + " needs a port number 1..255");
                return std::nullopt;
            }
        } else if (a == "--out") {
            if (!value(o.out)) {
                status = usageError("--out needs a file name");
                return std::nullopt;
            }
        } else if (a == "--count" || a == "--timeout") {
            unsigned n = 0;
            if (!value(v) || !common::parseUnsignedInto(v, n) || (a == "--count" && n == 0)) {
                status = usageError(a + " needs a positive number");
                return std::nullopt;
            }
            (a == "--count" ? o.count : o.timeoutMs) = n;
        } else if (!a.empty() && a[0] == '-') {
            status = usageError("unknown option '" + a + "'");
            return std::nullopt;
        } else {
            positional.push_back(a);
        }
    }
    if (!o.hid && !o.serial) {
        status = usageError("--hid-only and --serial-only leave no way to a reader");
        return std::nullopt;
    }
    if (positional.empty()) {
        status = usageError("no command (list, read, write or listen)");
        return std::nullopt;
    }
    o.command = positional[0];
    const bool isWrite = o.command == "write";
    if (o.command != "list" && o.command != "read" && !isWrite && o.command != "listen") {
        status = usageError("unknown command '" + o.command + "'");
        return std::nullopt;
    }
    if (positional.size() != (isWrite ? 2u : 1u)) {
        status = usageError(isWrite ? "write needs one record file" : o.command + " takes no file");
        return std::nullopt;
    }
    if (isWrite)
        o.file = positional[1];
    return o;
}

// Finds the reader and says where; its exit status when there is none.
int find(SetupSession& session, SearchOutcome& found)
{
    found = session.Search();
    switch (found.path) {
    case ReaderPath::Hid: std::fprintf(stderr, "HID reader found (%d present)\n", found.hidDevices); return 0;
    case ReaderPath::Serial:
        std::fprintf(stderr, "RS232 reader found on %s\n",
                     platform::comPortName(static_cast<int>(found.comPort)).c_str());
        return 0;
    case ReaderPath::None: break;
    }
    std::fprintf(stderr, "lvd_um-cli: no reader found\n");
    return kHidNoDevice;
}

int readFailure(const SearchOutcome& found)
{
    std::fprintf(stderr, "lvd_um-cli: the reader's record could not be read (%s)\n",
                 found.path == ReaderPath::Hid ? hidResultText(found.readCode) : "short or missing answer");
    return found.readCode ? found.readCode : static_cast<int>(kHidSystemError);
}

int runList(SetupSession& session, const Options& o)
{
    int listed = 0;
    if (o.hid) {
        CHIDDevice& hid = session.Hid();
        std::string path;
        for (int i = 0; hid.GetDevicePath(i, path); ++i) {
            auto h = hid.OpenMatching(path);
            if (!h)
                continue;
            auto text = [&](platform::HidString which) {
                const auto s = h->string(which);
                std::string out;
                if (s)
                    for (char16_t c : *s)
                        out += c < 0x80 ? static_cast<char>(c) : '?';
                return out;
            };
            std::printf("hid %s product \"%s\" serial \"%s\"\n", path.c_str(),
                        text(platform::HidString::Product).c_str(), text(platform::HidString::Serial).c_str());
            ++listed;
        }
    }
    if (listed == 0 && o.serial) {
        session.SetWays(false, true);
        SearchOutcome found;
        if (find(session, found) == 0) {
            std::printf("serial %s\n", platform::comPortName(static_cast<int>(found.comPort)).c_str());
            ++listed;
        }
    }
    return listed ? 0 : kHidNoDevice;
}

int runRead(SetupSession& session, const Options& o)
{
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    if (!found.recordRead)
        return readFailure(found);
    const std::string text = FormatRecordFile(found.record);
    if (o.out.empty()) {
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::ofstream out(o.out, std::ios::trunc);
    if (!(out << text) || !out.flush()) {
        std::fprintf(stderr, "lvd_um-cli: %s: cannot be written\n", o.out.c_str());
        return kExitFile;
    }
    return 0;
}

int runWrite(SetupSession& session, const Options& o)
{
    platform::FileReadFailure failure;
    const auto text = platform::readRegularFile(o.file, kMaxRecordFile, &failure);
    if (!text) {
        std::fprintf(stderr, "lvd_um-cli: %s: %s\n", o.file.c_str(),
                     failure.kind == platform::FileReadFailure::NotRegular ? "not a regular file"
                     : failure.kind == platform::FileReadFailure::TooLarge ? "too large for a record file"
                                                                           : std::strerror(failure.error));
        return kExitFile;
    }
    RecordFileError error;
    const auto record = ParseRecordFile(*text, error);
    if (!record) {
        std::fprintf(stderr, "lvd_um-cli: %s:%d: %s\n", o.file.c_str(), error.line, error.reason.c_str());
        return kExitFile;
    }
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    if (const std::uint8_t r = session.Write(*record)) {
        std::fprintf(stderr, "lvd_um-cli: the write failed (%s)\n",
                     session.Path() == ReaderPath::Hid ? hidResultText(r) : ("link result " + hexByte(r)).c_str());
        return r;
    }
    // Read back through a fresh search of the same way, as the window would show it.
    session.SetWays(session.Path() == ReaderPath::Hid, session.Path() == ReaderPath::Serial);
    found = session.Search();
    if (!found.recordRead)
        return readFailure(found);
    if (!std::equal(record->begin() + kIdentifierAt, record->end(), found.record.begin() + kIdentifierAt)) {
        std::fprintf(stderr, "lvd_um-cli: the reader holds another record than the one written\n");
        return kExitVerify;
    }
    std::printf("written %s\n", o.file.c_str());
    return 0;
}

int runListen(SetupSession& session, const Options& o)
{
    session.SetWays(true, false);
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> reports;
    session.StartListener([&](std::string text) {
        {
            std::lock_guard lock(m);
            reports.push_back(std::move(text));
        }
        cv.notify_one();
    });
    unsigned got = 0;
    unsigned quietMs = 0;
    int status = 0;
    while (!gStop && (!o.count || got < *o.count)) {
        std::unique_lock lock(m);
        // Short waits, so that a signal ends the run at once.
        if (!cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return !reports.empty(); })) {
            quietMs += 100;
            if (o.timeoutMs && quietMs >= *o.timeoutMs) {
                status = kHidTimeout;
                break;
            }
            if (!session.ListenerRunning() || session.Hid().DeviceGone()) {
                std::fprintf(stderr, "lvd_um-cli: the reader is gone\n");
                status = kHidSystemError;
                break;
            }
            continue;
        }
        quietMs = 0;
        while (!reports.empty() && (!o.count || got < *o.count)) {
            std::printf("%s\n", reports.front().c_str());
            std::fflush(stdout);
            reports.pop_front();
            ++got;
        }
    }
    session.StopListener();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const auto o = parse(argc, argv, status);
    if (!o)
        return status;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto hid = platform::makeHidSystem();
    issuer::IssuerLink link;
    link.SetFlavour(issuer::IssuerLink::Flavour::SetupTool);
    if (o->port)
        link.UseOnlyPort(static_cast<std::uint32_t>(o->port));
    SetupSession session(*hid, link);
    session.SetWays(o->hid, o->serial);
    if (o->command == "list")
        return runList(session, *o);
    if (o->command == "read")
        return runRead(session, *o);
    if (o->command == "write")
        return runWrite(session, *o);
    return runListen(session, *o);
}
