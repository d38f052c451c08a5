// lvd_um-cli: the HID reader setup on the command line, for keeping a site's reader settings in
// a file and applying them to many readers from a script. The same core as the window.
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/hidsetup/record_file.h"
#include "zelk/hidsetup/setup_session.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/hid.h"
#include "zelk/platform/port_names.h"

using namespace zelk;
using namespace zelk::hidsetup;

namespace {

// Usage and file failures are kept apart from 0, 1, the HID results 2-8 and the link's 255 that
// the usage text lists, so a script can tell them apart.
constexpr int kExitUsage = 64;
constexpr int kExitFile = 65;
// A record the reader gave back differs from the one written.
constexpr int kExitVerify = 66;
// A file larger than this is refused before parsing, with "too large for a record file".
constexpr std::uint64_t kMaxRecordFile = 64 * 1024;

const char kUsage[] =
    "Usage: lvd_um-cli [options] COMMAND\n"
    "Sets up keyboard-emulation readers on USB (HID) or RS-232, as lvd_um does.\n"
    "\n"
    "Commands:\n"
    "  list                 the HID readers present; without one, the serial reader found\n"
    "  read [--out FILE]    the reader's configuration record as a record file (standard\n"
    "                       output without --out or with --out -); FILE is replaced whole\n"
    "                       or, on a failure, left as it was\n"
    "  write FILE           writes the record file to the reader and reads it back to check;\n"
    "                       a file that does not parse, gives no setting, or was written\n"
    "                       by lvd_um but lost its closing line on the way, is refused\n"
    "                       (line and reason) and nothing is written\n"
    "  listen               prints each test report of a HID reader, one line per card\n"
    "                       (HID only: no --serial-only, no --port)\n"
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
    "command 7A; the serial ports are searched only when no HID reader is present, so a\n"
    "HID reader that another program holds ends the search (status 6). A write goes only\n"
    "to the reader found and read: no other port is searched in its place.\n"
    "ZELK_HID_SIM=DIR uses the simulated HID devices of hidsim instead of\n"
    "/dev/hidraw*; ZELK_PORT_DIR names the serial ports as for every tool of the suite.\n"
    "\n"
    "Exit status: 0 success; 1 no reader found; 2-8 the HID result (5 the device refused\n"
    "the request, 6 another program holds the reader); the reader link's result on the\n"
    "serial path (255 no answer, or the reader read is no longer there); 64 bad command\n"
    "line; 65 record file unreadable, refused or not written, or standard output not\n"
    "written; 66 the record read back differs.\n";

// Set only by the signal handler and polled by the listen loop; volatile sig_atomic_t is the type
// a handler may write.
volatile std::sig_atomic_t gStop = 0;

extern "C" void onSignal(int)
{
    gStop = 1;
}

// Returns kExitUsage so callers can store it in status and return in one step.
int usageError(const std::string& text)
{
    common::reportUsageError("lvd_um-cli", text);
    return kExitUsage;
}

// A name from the command line or a file, as a message may show it.
std::string shown(const std::string& text)
{
    return common::escapedText(text);
}

// Standard output written and flushed; a full disk or a closed pipe is a failure, not silence.
bool printOut(const std::string& text)
{
    // Both the whole write and the flush must succeed. Because main ignores SIGPIPE, a closed pipe
    // shows up here as a failed write instead of ending the process.
    if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0)
        return true;
    std::fprintf(stderr, "lvd_um-cli: standard output cannot be written: %s\n", std::strerror(errno));
    return false;
}

// hid and serial both default to true, so both ways are searched. port 0 means no port was named.
// An empty count or timeoutMs means no limit.
struct Options {
    std::string command;
    std::string file;
    std::optional<std::string> out;
    bool hid = true;
    bool serial = true;
    int port = 0;
    std::optional<unsigned> count;
    std::optional<unsigned> timeoutMs;
};

// Returns nullopt with status set: 0 after help, kExitUsage after any error. Options may come
// before or after the command word, and the first positional argument is taken as the command.
std::optional<Options> parse(int argc, char** argv, int& status)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Consumes the following argument by advancing i, or returns false when there is none
        // left.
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
            // The port is assigned inside the test; parseComPortName returning 0 marks the name as
            // bad.
            if (!value(v) || (o.port = platform::parseComPortName(v)) == 0) {
                status = usageError(a + " needs a port number 1..255");
                return std::nullopt;
            }
        } else if (a == "--out") {
            if (!value(v) || v.empty()) {
                status = usageError("--out needs a file name (- for standard output)");
                return std::nullopt;
            }
            o.out = v;
        } else if (a == "--count" || a == "--timeout") {
            unsigned n = 0;
            // Only --count refuses 0. "--timeout 0" is accepted and ends listen after its first
            // quiet 100 ms wait, because 100 >= 0.
            if (!value(v) || !common::parseUnsignedInto(v, n) || (a == "--count" && n == 0)) {
                status = usageError(a + " needs a positive number");
                return std::nullopt;
            }
            (a == "--count" ? o.count : o.timeoutMs) = n;
        } else if (!a.empty() && a[0] == '-') {
            status = usageError("unknown option '" + shown(a) + "'");
            return std::nullopt;
        } else {
            positional.push_back(a);
        }
    }
    // Giving both flags would leave search with nothing to try.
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
        status = usageError("unknown command '" + shown(o.command) + "'");
        return std::nullopt;
    }
    // An option the command does not take would be ignored, and the run not be what was asked.
    const char* notTaken = o.out && o.command != "read"                                   ? "--out"
                           : (o.count || o.timeoutMs) && o.command != "listen"            ? "--count and --timeout"
                           : o.command == "listen" && (!o.hid || o.port)                  ? "--serial-only and --port"
                                                                                          : nullptr;
    if (notTaken) {
        status = usageError(o.command + " does not take " + notTaken);
        return std::nullopt;
    }
    // write takes exactly the command and one file; every other command takes the command alone.
    // For example, "list x" gives "list takes no file".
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
    // Returns 0 when a reader was found by either way. A busy HID reader gives kHidBusy without
    // the search note; otherwise the result is kHidNoDevice, with the link's search note appended
    // when one exists.
    found = session.search();
    switch (found.path) {
    case ReaderPath::Hid: std::fprintf(stderr, "HID reader found (%d present)\n", found.hidDevices); return 0;
    case ReaderPath::Serial:
        std::fprintf(stderr, "RS232 reader found on %s\n",
                     platform::comPortName(static_cast<int>(found.comPort)).c_str());
        return 0;
    case ReaderPath::None: break;
    }
    if (found.hidBusy) {
        std::fprintf(stderr, "lvd_um-cli: the HID reader is held by another program (lvd_um, or lvd_um-cli "
                             "listen or write); nothing else was tried\n");
        return kHidBusy;
    }
    const std::string& note = session.link().searchNote();
    std::fprintf(stderr, "lvd_um-cli: no reader found%s%s\n", note.empty() ? "" : ": ", shown(note).c_str());
    return kHidNoDevice;
}

// Never returns 0, so a failed read cannot look like success: a zero readCode becomes
// kHidSystemError. On the serial path there is no result text, so a fixed phrase is printed.
int readFailure(const SearchOutcome& found)
{
    std::fprintf(stderr, "lvd_um-cli: the reader's record could not be read (%s)\n",
                 found.path == ReaderPath::Hid ? hidResultText(found.readCode) : "short or missing answer");
    return found.readCode ? found.readCode : static_cast<int>(kHidSystemError);
}

// A HID device held elsewhere is printed and counted. One that fails to open for any other reason
// is skipped and not counted. The serial search runs only when nothing was counted.
int runList(SetupSession& session, const Options& o)
{
    int listed = 0;
    if (o.hid) {
        CHIDDevice& hid = session.hid();
        std::string path;
        for (int i = 0; hid.GetDevicePath(i, path); ++i) {
            bool busy = false;
            auto h = hid.OpenMatching(path, &busy);
            if (busy) {
                if (!printOut("hid " + shown(path) + " held by another program\n"))
                    return kExitFile;
                ++listed;
                continue;
            }
            if (!h)
                continue;
            // A missing string gives an empty text, and any UTF-16 unit above 0x7F is printed as
            // '?'.
            auto text = [&](platform::HidString which) {
                const auto s = h->string(which);
                std::string out;
                if (s)
                    for (char16_t c : *s)
                        out += c < 0x80 ? static_cast<char>(c) : '?';
                return out;
            };
            if (!printOut("hid " + shown(path) + " product \"" + shown(text(platform::HidString::Product)) +
                          "\" serial \"" + shown(text(platform::HidString::Serial)) + "\"\n"))
                return kExitFile;
            ++listed;
        }
    }
    if (listed == 0 && o.serial) {
        // Limits the search to serial, so that find() below cannot report a HID reader again.
        session.setWays(false, true);
        SearchOutcome found;
        if (const int s = find(session, found))
            return s;
        return printOut("serial " + platform::comPortName(static_cast<int>(found.comPort)) + "\n") ? 0 : kExitFile;
    }
    // Reached with nothing listed only when serial was excluded by --hid-only.
    if (listed == 0)
        std::fprintf(stderr, "lvd_um-cli: no reader found\n");
    return listed ? 0 : kHidNoDevice;
}

int runRead(SetupSession& session, const Options& o)
{
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    if (!found.recordRead)
        return readFailure(found);
    // Both a missing --out and "--out -" mean standard output.
    if (!o.out || *o.out == "-")
        return printOut(formatRecordFile(found.record)) ? 0 : kExitFile;
    std::string why;
    if (!saveRecordFile(*o.out, found.record, why)) {
        std::fprintf(stderr, "lvd_um-cli: %s: %s; the file is as it was\n", shown(*o.out).c_str(), why.c_str());
        return kExitFile;
    }
    return 0;
}

int runWrite(SetupSession& session, const Options& o)
{
    platform::FileReadFailure failure;
    // The file is read and parsed before any search, so a file that is unreadable or refused never
    // reaches a reader.
    const auto text = platform::readRegularFile(o.file, kMaxRecordFile, &failure);
    if (!text) {
        std::fprintf(stderr, "lvd_um-cli: %s: %s\n", shown(o.file).c_str(),
                     failure.kind == platform::FileReadFailure::NotRegular ? "not a regular file"
                     : failure.kind == platform::FileReadFailure::TooLarge ? "too large for a record file"
                                                                           : std::strerror(failure.error));
        return kExitFile;
    }
    RecordFileError error;
    const auto record = parseRecordFile(*text, error);
    if (!record) {
        std::fprintf(stderr, "lvd_um-cli: %s:%d: %s\n", shown(o.file).c_str(), error.line, error.reason.c_str());
        return kExitFile;
    }
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    // A nonzero write result becomes the exit status as it is: a HID result on the HID path, the
    // link result on the serial path.
    if (const std::uint8_t r = session.write(*record)) {
        std::fprintf(stderr, "lvd_um-cli: the write failed (%s)\n",
                     session.path() == ReaderPath::Hid ? hidResultText(r) : ("link result " + hexByte(r)).c_str());
        return r;
    }
    // Read back through a fresh search of the same way, as the window would show it.
    session.setWays(session.path() == ReaderPath::Hid, session.path() == ReaderPath::Serial);
    found = session.search();
    if (!found.recordRead)
        return readFailure(found);
    // Only the bytes from kIdentifierAt onward are compared; any bytes before that offset are not
    // checked.
    if (!std::equal(record->begin() + kIdentifierAt, record->end(), found.record.begin() + kIdentifierAt)) {
        std::fprintf(stderr, "lvd_um-cli: the reader holds another record than the one written\n");
        return kExitVerify;
    }
    return printOut("written " + shown(o.file) + "\n") ? 0 : kExitFile;
}

int runListen(SetupSession& session, const Options& o)
{
    // HID only, whatever the options said, since reports come from a HID reader.
    session.setWays(true, false);
    SearchOutcome found;
    if (const int s = find(session, found))
        return s;
    std::mutex m;
    std::condition_variable cv;
    std::deque<std::string> reports;
    // The callback captures m, cv and reports by reference. Reports pass to this loop through the
    // queue under m, and notify_one wakes the wait below.
    session.startListener([&](std::string text) {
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
            // Checked only on quiet waits: a stopped listener or a vanished device ends the run
            // with kHidSystemError.
            if (!session.listenerRunning() || session.hid().deviceGone()) {
                std::fprintf(stderr, "lvd_um-cli: the reader is gone\n");
                status = kHidSystemError;
                break;
            }
            continue;
        }
        quietMs = 0;
        // Stops draining at the count even when more reports are queued; those extra reports are
        // never printed. The lock is held while printing.
        while (!reports.empty() && (!o.count || got < *o.count)) {
            // The reader's data as it typed it, for the script reading it.
            if (!printOut(reports.front() + "\n")) {
                status = kExitFile;
                break;
            }
            reports.pop_front();
            ++got;
        }
        if (status)
            break;
    }
    // The listener must stop before this function returns, because its callback refers to the
    // local queue, mutex and condition variable.
    session.stopListener();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const auto o = parse(argc, argv, status);
    if (!o)
        return status;
    // SIGINT and SIGTERM only set gStop, which lets listen leave its loop and stop the listener
    // before exiting.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto hid = platform::makeHidSystem();
    readerlink::ReaderLink link(hidsetup::kSerialLinkPolicy);
    // With a port named, the serial search tries that port and no other.
    if (o->port)
        link.useOnlyPort(static_cast<std::uint32_t>(o->port));
    SetupSession session(*hid, link);
    // The ways set here can be narrowed later: list may switch to serial only, and listen switches
    // to HID only.
    session.setWays(o->hid, o->serial);
    if (o->command == "list")
        return runList(session, *o);
    if (o->command == "read")
        return runRead(session, *o);
    if (o->command == "write")
        return runWrite(session, *o);
    // parse has already refused every other command word, so only listen can reach this line.
    return runListen(session, *o);
}
