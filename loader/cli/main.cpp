// bootloader-cli: loads a firmware into a device's boot loader, once or device after device.
#include <getopt.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cli_view.h"
#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/loader/bootloader_class.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/stop_signal.h"

using namespace zelk::loader;

namespace {

// Exit statuses as described at the end of the usage text.
constexpr int kExitLoaded = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// %llu: the largest firmware file in MiB.
const char kUsage[] = R"(Usage: bootloader-cli [options] FIRMWARE_FILE

Loads a firmware from an Intel HEX firmware file (with tag lines) into a device
through the device's boot loader, over a COM port or the network. The file must
be a regular file of at most %llu MiB; anything else is not read. Every firmware
in it is checked before the first byte goes to the device.

SIGINT or SIGTERM stops after the exchange in hand; a second one quits at once.
A device that took the connection parameters answers at the load speed until
its load ends: when a session ends otherwise, the speed it was left at is said.

Connection (setting tags in the file apply first; options given here win):
  -c, --connect com|net     connection type (default com)
  -p, --com N               COM port number or name, e.g. 3 or COM3 (default 1)
  -b, --baud BPS            connection speed, snapped to 1200..115200 (default 1200)
  -l, --load-baud BPS       load speed on a COM port (default 115200)
      --ip A.B.C.D          device IP address (default 0.0.0.0)
      --ip-port N           device network port (default 5001)
      --protocol udp|tcp    network protocol (default udp)
      --udp-local-port N    local UDP port; default the device's port, 0 any free port
  -t, --add-timeout MS      milliseconds added to every answer time-out (default 0)

Sessions:
  -a, --auto                auto mode: load devices one after another until stopped
                            (SIGINT or SIGTERM); a pause comes before each session.
                            An AUTO_WORK tag in the file turns it on as well
      --once                one session even when the file's AUTO_WORK tag asks for more
      --auto-pause MS       pause before each auto-mode session (default 3000)
      --max-loads N         end auto mode after N successful loads

Answers to the session's questions (asked on the terminal when it is interactive,
declined otherwise):
      --firmware N          firmware number (1 = first in the file) when the file
                            holds several that fit the device
      --version-answer yes|no
                            go on or stop when the device's firmware version is
                            later than the file's or the file has none
      --auth-answer HEX     authorisation answer (even number of hex digits, at most 64)
      --auth-skip           do not authorise (the device decides what it accepts)

Output:
  -m, --monitor             print the exchange monitor lines (every byte sent and received)
  -v, --verbose             print the listing, labels, status line and progress
  -h, --help                this text

Exit status: 0 after a successful load (in auto mode: at least one), 1 when no
load succeeded, 2 on a usage error.
)";

// Range-checked parse; on failure out keeps its previous value.
bool parseNumber(const char* text, long min, long max, long& out)
{
    const auto v = zelk::common::parseSigned(text, min, max);
    if (v)
        out = static_cast<long>(*v);
    return v.has_value();
}

// Returns the usage status so that a caller can write return usageError(...).
int usageError(const std::string& text)
{
    zelk::common::reportUsageError("bootloader-cli", text);
    return kExitUsage;
}

// Settings are optional so that applyOptions overrides only what was given, leaving values from
// the file's tags in place.
struct Options {
    std::optional<ConnectType> connect;
    std::optional<int> com;
    std::optional<long> baud, loadBaud, ipPort, udpLocalPort, addTimeout, autoPause;
    std::optional<std::string> ip;
    std::optional<Protocol> protocol;
    bool autoMode = false;
    bool once = false;
    int maxLoads = 0;
    bool monitor = false;
    bool verbose = false;
    CliAnswers answers;
    std::string file;
};

// Returns -1 to go on, otherwise the exit status.
int parseOptions(int argc, char** argv, Options& o)
{
    // Long-only option codes start at 256, above every single-byte option character, so they
    // cannot clash with the short options.
    enum {
        optIp = 256,
        optIpPort,
        optProtocol,
        optUdpLocal,
        optAutoPause,
        optMaxLoads,
        optFirmware,
        optVersionAnswer,
        optAuthAnswer,
        optAuthSkip,
        optOnce
    };
    static const option longOptions[] = {{"connect", required_argument, nullptr, 'c'},
                                         {"com", required_argument, nullptr, 'p'},
                                         {"baud", required_argument, nullptr, 'b'},
                                         {"load-baud", required_argument, nullptr, 'l'},
                                         {"ip", required_argument, nullptr, optIp},
                                         {"ip-port", required_argument, nullptr, optIpPort},
                                         {"protocol", required_argument, nullptr, optProtocol},
                                         {"udp-local-port", required_argument, nullptr, optUdpLocal},
                                         {"add-timeout", required_argument, nullptr, 't'},
                                         {"auto", no_argument, nullptr, 'a'},
                                         {"once", no_argument, nullptr, optOnce},
                                         {"auto-pause", required_argument, nullptr, optAutoPause},
                                         {"max-loads", required_argument, nullptr, optMaxLoads},
                                         {"firmware", required_argument, nullptr, optFirmware},
                                         {"version-answer", required_argument, nullptr, optVersionAnswer},
                                         {"auth-answer", required_argument, nullptr, optAuthAnswer},
                                         {"auth-skip", no_argument, nullptr, optAuthSkip},
                                         {"monitor", no_argument, nullptr, 'm'},
                                         {"verbose", no_argument, nullptr, 'v'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    // Shared by the numeric cases; it holds a valid value only after a successful parseNumber.
    long n = 0;
    int c;
    while ((c = getopt_long(argc, argv, "c:p:b:l:t:amvh", longOptions, nullptr)) != -1) {
        // optarg is null for options without an argument, which then see an empty string.
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case 'c':
            if (arg == "com")
                o.connect = ConnectType::Direct;
            else if (arg == "net")
                o.connect = ConnectType::Network;
            else
                return usageError("--connect takes com or net");
            break;
        // Only a positive result from parseComPortName is accepted; anything else is a usage
        // error.
        case 'p':
            if (int port = zelk::platform::parseComPortName(arg); port > 0)
                o.com = port;
            else
                return usageError("--com takes a COM port number 1..255");
            break;
        case 'b':
        case 'l':
            if (!parseNumber(optarg, 1, 100000000, n))
                return usageError("a speed is a positive number");
            (c == 'b' ? o.baud : o.loadBaud) = n;
            break;
        case optIp: {
            std::string reversed;
            if (!reverseDottedIp(arg, reversed))
                return usageError("--ip takes a dotted IPv4 address");
            // The settings receive the address in the form reverseDottedIp produces, not as typed.
            o.ip = reversed;
            break;
        }
        case optIpPort:
        case optUdpLocal:
            // The device port must be 1..65535; the local UDP port may also be 0, which the usage
            // text describes as any free port.
            if (!parseNumber(optarg, c == optIpPort ? 1 : 0, 65535, n))
                return usageError("a port is 0..65535");
            (c == optIpPort ? o.ipPort : o.udpLocalPort) = n;
            break;
        case optProtocol:
            if (arg == "udp")
                o.protocol = Protocol::Udp;
            else if (arg == "tcp")
                o.protocol = Protocol::Tcp;
            else
                return usageError("--protocol takes udp or tcp");
            break;
        case 't':
        case optAutoPause:
            if (!parseNumber(optarg, 0, 999999, n))
                return usageError("a time is 0..999999 ms");
            (c == 't' ? o.addTimeout : o.autoPause) = n;
            break;
        case 'a': o.autoMode = true; break;
        case optOnce: o.once = true; break;
        case optMaxLoads:
            if (!parseNumber(optarg, 1, 1000000, n))
                return usageError("--max-loads takes a positive number");
            // The range 1..1000000 fits easily in an int.
            o.maxLoads = static_cast<int>(n);
            break;
        case optFirmware:
            if (!parseNumber(optarg, 1, kMaxBlocks, n))
                return usageError("--firmware takes 1..100");
            // Stored 0-based: --firmware 1 becomes row 0.
            o.answers.firmwareRow = static_cast<int>(n - 1);
            break;
        case optVersionAnswer:
            if (arg != "yes" && arg != "no")
                return usageError("--version-answer takes yes or no");
            o.answers.versionAnswer = arg == "yes";
            break;
        case optAuthAnswer: {
            // Digits in pairs, nothing between them.
            const auto scan = zelk::common::scanHex(arg, {.separators = ""});
            if (scan.status != zelk::common::HexScan::Ok || arg.size() > 64)
                return usageError("--auth-answer takes an even number of hex digits, at most 64");
            o.answers.authAnswer = arg;
            break;
        }
        case optAuthSkip: o.answers.authSkip = true; break;
        case 'm': o.monitor = true; break;
        case 'v': o.verbose = true; break;
        // The shift converts bytes to MiB for the usage text, e.g. 16777216 bytes is shown as 16;
        // help returns 0, like a successful load.
        case 'h': std::printf(kUsage, static_cast<unsigned long long>(kMaxFirmwareFileBytes >> 20)); return kExitLoaded;
        default: return usageError("unknown option");
        }
    }
    // After the options, exactly one argument, the firmware file, must remain.
    if (optind + 1 != argc)
        return usageError("give exactly one firmware file");
    if (o.autoMode && o.once)
        return usageError("--auto and --once exclude each other");
    o.file = argv[optind];
    return -1;
}

void applyOptions(const Options& o, CBootloaderClass& engine)
{
    // Starts from the engine's current settings, which already hold the file's tags, so a given
    // option wins over a tag.
    LoaderSettings s = engine.settings();
    if (o.connect)
        s.connectType = *o.connect;
    if (o.com)
        s.comPort = *o.com;
    if (o.baud)
        s.defaultBaud = snapSpeed(*o.baud);
    if (o.loadBaud)
        s.loadBaud = static_cast<std::uint32_t>(*o.loadBaud);
    if (o.ip)
        s.strIp = *o.ip;
    if (o.ipPort)
        s.ipPort = static_cast<std::uint16_t>(*o.ipPort);
    if (o.protocol)
        s.protocol = *o.protocol;
    if (o.udpLocalPort)
        s.udpLocalPort = static_cast<int>(*o.udpLocalPort);
    if (o.addTimeout)
        s.addTimeoutMs = static_cast<std::uint32_t>(*o.addTimeout);
    if (o.autoPause)
        s.autoPauseMs = static_cast<unsigned>(*o.autoPause);
    engine.setSettings(s);
    // Auto mode is changed only when --auto or --once is given; otherwise the file's AUTO_WORK tag
    // decides.
    if (o.autoMode || o.once)
        engine.setAutoMode(!o.once);
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    // -1 means go on; any other value, including 0 after --help, is the exit status.
    if (int status = parseOptions(argc, argv, o); status >= 0)
        return status;

    // Ctrl+C and termination only raise a flag, so that a stop is an ordinary stop request.
    zelk::platform::StopSignal interrupted, done;
    zelk::platform::raiseOnTermination(interrupted);

#ifndef _WIN32
    // Only this thread takes the signals: the worker's device waits are not cut short.
    sigset_t signals, before;
    // SIGINT and SIGTERM are blocked while the view and engine are built, so threads they create
    // inherit the block; the previous mask is restored once they exist.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, &before);
#endif
    CliView view(o.file, o.answers, o.monitor, o.verbose, done);
    CBootloaderClass engine(view);
#ifndef _WIN32
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
    // The limit is set before the file is read and the session starts, so the first success
    // already counts toward it.
    view.setMaxLoads(o.maxLoads, &engine);
    std::string why;
    // The file is read before applyOptions, so its tags are in the settings first and command-line
    // options override them.
    if (!engine.AnalizeOneHexFile(o.file, &why)) {
        std::fprintf(stderr, "bootloader-cli: cannot read the firmware file %s%s%s\n",
                     zelk::common::escapedText(o.file).c_str(), why.empty() ? "" : ": ", why.c_str());
        return kExitFailed;
    }
    applyOptions(o, engine);
    engine.startRequest();

    bool stopping = false;
    // Runs until the view raises done when the engine stops; each wake-up checks whether a signal
    // has arrived.
    while (!done.wait(20)) {
        if (interrupted.raised()) {
            interrupted.clear();
            if (stopping) {
                // A second signal does not wait for the device, whose speed is then a guess.
                if (const std::uint32_t speed = engine.deviceSpeed()) {
                    const std::uint32_t maybe = engine.maybeSpeed();
                    std::fprintf(
                        stderr,
                        "bootloader-cli: quit in the middle of an exchange; the device was last at %u bit/s%s\n",
                        static_cast<unsigned>(speed), maybe ? " or the load speed" : "");
                }
                // _Exit skips destructors and atexit handlers, so the engine's exchange is
                // abandoned where it stands.
                std::_Exit(kExitFailed);
            }
            // The first signal asks the engine to stop and only marks stopping; the loop goes on
            // until done is raised.
            stopping = true;
            std::fputs("bootloader-cli: stopping once the exchange in hand is finished (again to quit at once)\n",
                       stderr);
            engine.stopRequest();
        }
    }
    // In auto mode one successful load out of many is enough for status 0.
    return view.successes() > 0 ? kExitLoaded : kExitFailed;
}
