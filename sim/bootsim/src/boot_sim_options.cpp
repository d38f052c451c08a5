/*
 * Turns bootsim's arguments into a device configuration and server options, and keeps one table of
 * faults that both the command line and run-time control use. Each table entry is either a plain
 * count in one of the two structures, optionally behind a hex status code, or has its own set,
 * show and clear functions. setFault, showFault and clearBootFaults pick the path by which
 * pointers are filled in. Values parses numbers, hex and colon-separated fields, keeping only the
 * first error and returning placeholder values so parsing can carry on. parseBootSimCommandLine
 * drives getopt_long and hands each fault option to setBootFault under its option name.
 */
#include "zelk/sim/boot_sim_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"

namespace zelk::sim {

namespace {

// Printed for --help. The fault option names must stay equal to the kFaults names, because fault
// options are looked up in the table by their long option name.
const char kUsage[] = R"(Usage: bootsim [options]
       bootsim --ctl SOCKET COMMAND...

Simulates a device's boot loader. Prints one line "bootsim ready ..." with the
ports it serves once it is ready, and one line "loaded ..." after every accepted
end of load. Ends on SIGINT or SIGTERM.

Links:
  --com N                publish the virtual port COM<N> in ZELK_PORT_DIR
  --baud BPS             device speed until the connection parameters change it (9600)
  --udp PORT             serve UDP on PORT (0: any free port, printed in the ready line)
  --tcp PORT             serve TCP on PORT (0: any free port)
  --host ADDR            address to serve on (127.0.0.1)
  --pace                 answer no sooner than the bytes take on the line (serial)
  --save FILE            write the whole memory to FILE at every end of load; one
                         that cannot be saved is refused with F3 (a failed write)

Device card:
  --bl-version HEX8      boot loader version, 8 hex digits as shown (02000100 = 0200.01.00)
  --sector-exp E         sector size 2^E bytes (10)
  --full-write           blank sectors must come in full (flag bit 0)
  --check-kinds LIST     check kinds offered, e.g. 0,2 (0); "none" offers none
  --finish-timeout-exp N end-of-load time-out exponent (flag bits 16-19)
  --sector-timeout-exp N sector time-out exponent (flag bits 20-23)
  --finish-version       end of load carries the firmware version (flag bit 28)
  --ident TEXT           identification "NAME HWD VER" (flag bit 31)
  --segments N           writable memory segments (1)
  --auth-mode M          authorisation wanted (flag bit 30), request shown as text when M != 0
  --auth-request HEX     authorisation request (12345678); implies authorisation
  --auth-answer HEX      answer the device expects (CAFE); implies authorisation

Behaviour and faults:
  --finish-refuse CODE:K refuse the first K ends of load with CODE (e.g. F4:3)
  --silent K             no answer to the first K requests
  --refuse CODE:K        refuse the first K requests with CODE (F0..F3)
  --refuse-sector N:CODE[:K]
                         refuse sector N with CODE, K times (always without K)
  --wrong-echo K         the first K answers echo another command
  --corrupt-refusal K    the first K refusals arrive with status 55 and their own check
  --echo                 the line returns every request before the answer
  --garbage N            N bytes of noise before every answer
  --tcp-split K          the first K TCP answers come in two writes 30 ms apart
  --spoof-from ADDR      UDP: a forged success answer from ADDR precedes every answer
  --slow CMD:MS          answers to command CMD (hex, e.g. 21) come MS milliseconds late

Control:
  --control PATH         serve line commands on a Unix socket: up to 32 clients; one
                         silent for 30 s is closed, and when all are taken the one
                         idle longest makes room for a newcomer; a socket another
                         simulator answers on is not taken over
  --ctl PATH CMD...      send one command to a running simulator, print the reply
                         (exit status 0 for "ok ...", 1 for "error ...", 2 when
                         there is no reply)
  Commands: "fault NAME [VALUE]" switches on a fault of the list above but
  --spoof-from, its value written as for its option ("fault silent 2",
  "fault refuse-sector 3:F3", "fault echo"); "fault clear" ends them all;
  "faults" lists those in force with what is left of their counts; "help".

Exit status: 0 when ended by SIGINT or SIGTERM, 1 when it cannot serve, 2 on bad
usage; with --ctl as said there.
)";

// Parses a value as the options write it; the first fault of the value is kept.
struct Values {
    // Stays empty while every value so far has parsed; later problems never overwrite the first.
    std::string error;

    void bad(const std::string& text)
    {
        if (error.empty())
            error = text;
    }

    long number(std::string_view text, long min, long max, int base = 10)
    {
        // The base is used as given, so number("F3", 0, 255, 16) gives 243.
        const auto v = common::parseSigned(text, min, max, static_cast<unsigned>(base));
        if (!v) {
            bad("bad number " + std::string(text));
            // Returning min lets the caller store a value in range; the recorded error is what
            // decides whether anything is kept.
            return min;
        }
        return static_cast<long>(*v);
    }

    // Digits in pairs, nothing between them.
    Bytes hexBytes(const std::string& text)
    {
        // With no separators the pairs must be adjacent, e.g. "CAFE" gives two bytes.
        auto scan = common::scanHex(text, {.separators = ""});
        if (scan.status != common::HexScan::Ok)
            bad("bad hex bytes " + text);
        return std::move(scan.bytes);
    }

    // "CODE:K[:M]" pieces split at colons; as many as `max` even when the text is bad.
    std::vector<std::string> fields(std::string_view text, std::size_t min, std::size_t max)
    {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (;;) {
            const auto colon = text.find(':', start);
            // With no colon left, colon is npos and substr takes the rest, so "3" gives a single
            // field.
            out.emplace_back(text.substr(start, colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (out.size() < min || out.size() > max) {
            bad("bad value " + std::string(text));
            // Padding with "0" or cutting down to max lets callers index every field below max
            // without checking. Example: "F4" with min 2 becomes {"F4", "0"} plus an error.
            out.resize(max, "0");
        }
        return out;
    }

    // Status codes are hex: "F3" gives 0xF3.
    std::uint8_t status(const std::string& text) { return static_cast<std::uint8_t>(number(text, 0, 255, 16)); }
};

std::string hex2(std::uint8_t b)
{
    // Two hex digits for one byte, as toHex writes them, used to show status codes back.
    return common::toHex(ByteView(&b, 1));
}

// One fault. Most are a count K, some with a status CODE before it ("CODE:K"); the rest have
// rules of their own.
struct Fault {
    const char* name;
    // A counted fault without its own rules sets exactly one of these two pointers.
    int BootDeviceConfig::*deviceCount = nullptr;
    int BootSimOptions::*lineCount = nullptr;
    // When set, the value is "CODE:K" and CODE, read as hex, lands in this field.
    std::uint8_t BootDeviceConfig::*code = nullptr;
    // Upper bound of the count; the lower bound is 0.
    long max = 1000000;
    // The rules of the others: how the value is taken, read back ("" when off) and cleared.
    void (*set)(Values& v, std::string_view value, BootDeviceConfig& d, BootSimOptions& o) = nullptr;
    std::string (*show)(const BootDeviceConfig& d, const BootSimOptions& o) = nullptr;
    void (*clear)(BootDeviceConfig& d, BootSimOptions& o) = nullptr;
    // Only echo clears this. setBootFault refuses a value for it and refuses an empty value for
    // the others.
    bool takesValue = true;
};

// This order is the order of bootFaultNames() and of describeBootFaults() output. spoof-from has
// no entry, so run-time control can neither set nor clear it.
const Fault kFaults[] = {
    {.name = "finish-refuse",
     .deviceCount = &BootDeviceConfig::finishRefusals,
     .code = &BootDeviceConfig::finishStatus},
    {.name = "silent", .deviceCount = &BootDeviceConfig::silentRequests},
    {.name = "refuse", .deviceCount = &BootDeviceConfig::refuseCount, .code = &BootDeviceConfig::refuseStatus},
    {.name = "refuse-sector",
     .set =
         [](Values& v, std::string_view value, BootDeviceConfig& d, BootSimOptions&) {
             // The value is N:CODE or N:CODE:K; without K the count is -1, refusing the sector on
             // every attempt.
             const auto f = v.fields(value, 2, 3);
             d.refuseSector = static_cast<int>(v.number(f[0], 0, 65535));
             d.refuseSectorStatus = v.status(f[1]);
             d.refuseSectorCount = f.size() == 3 ? static_cast<int>(v.number(f[2], 0, 1000000)) : -1;
         },
     .show =
         [](const BootDeviceConfig& d, const BootSimOptions&) {
             // Off when no sector is set or its count is used up. Clearing sets the sector to -1,
             // which no 16-bit sector address can match.
             if (d.refuseSector < 0 || d.refuseSectorCount == 0)
                 return std::string();
             // Example: sector 3, code 0xF3, count 2 gives "3:", the code's two hex digits, then
             // ":2"; a count of -1 shows no third field.
             return std::to_string(d.refuseSector) + ':' + hex2(d.refuseSectorStatus) +
                    (d.refuseSectorCount > 0 ? ':' + std::to_string(d.refuseSectorCount) : std::string());
         },
     .clear = [](BootDeviceConfig& d, BootSimOptions&) { d.refuseSector = d.refuseSectorCount = -1; }},
    {.name = "wrong-echo", .deviceCount = &BootDeviceConfig::wrongEchoCount},
    {.name = "corrupt-refusal", .deviceCount = &BootDeviceConfig::corruptRefusals},
    {.name = "echo",
     .set = [](Values&, std::string_view, BootDeviceConfig&, BootSimOptions& o) { o.echo = true; },
     .show = [](const BootDeviceConfig&,
                const BootSimOptions& o) { return o.echo ? std::string("on") : std::string(); },
     .clear = [](BootDeviceConfig&, BootSimOptions& o) { o.echo = false; },
     .takesValue = false},
    {.name = "garbage", .lineCount = &BootSimOptions::garbage, .max = 1000},
    {.name = "tcp-split", .lineCount = &BootSimOptions::tcpSplit},
    {.name = "slow",
     .set =
         [](Values& v, std::string_view value, BootDeviceConfig&, BootSimOptions& o) {
             // The value is exactly CMD:MS with CMD in hex, so "21:500" delays answers to command
             // 0x21 by 500 ms.
             const auto f = v.fields(value, 2, 2);
             o.slowCommand = v.status(f[0]);
             o.slowMs = static_cast<unsigned>(v.number(f[1], 0, 60000));
         },
     .show =
         [](const BootDeviceConfig&, const BootSimOptions& o) {
             // Command 0 means off, as it does for slowCommand in the options.
             return o.slowCommand != 0 ? hex2(o.slowCommand) + ':' + std::to_string(o.slowMs) : std::string();
         },
     .clear =
         [](BootDeviceConfig&, BootSimOptions& o) {
             o.slowCommand = 0;
             o.slowMs = 0;
         }},
};

// The count a counted fault keeps, const or not.
template <class Device, class Line>
auto& countOf(const Fault& f, Device& d, Line& o)
{
    // Picks the device count when deviceCount is set, otherwise the line count. With const
    // structures it yields a const reference, so showFault reads through the same code setFault
    // writes through. It is reached only for faults without their own rules.
    return f.deviceCount ? d.*f.deviceCount : o.*f.lineCount;
}

void setFault(const Fault& f, Values& v, std::string_view value, BootDeviceConfig& d, BootSimOptions& o)
{
    // Faults with their own rules parse the whole value themselves.
    if (f.set)
        return f.set(v, value, d, o);
    std::string count(value);
    if (f.code) {
        // Example: "F4:3" for finish-refuse stores 0xF4 as finishStatus and 3 as finishRefusals.
        const auto parts = v.fields(value, 2, 2);
        d.*f.code = v.status(parts[0]);
        count = parts[1];
    }
    // An out-of-range count records an error and stores 0, which setBootFault discards along with
    // its copies.
    countOf(f, d, o) = static_cast<int>(v.number(count, 0, f.max));
}

std::string showFault(const Fault& f, const BootDeviceConfig& d, const BootSimOptions& o)
{
    if (f.show)
        return f.show(d, o);
    const int count = countOf(f, d, o);
    // A count at or below 0 means the fault is off or used up.
    if (count <= 0)
        return {};
    // Example: refuse with code 0xF3 and 2 left gives the code's two hex digits, a colon and "2";
    // silent with 1 left gives "1".
    return (f.code ? hex2(d.*f.code) + ':' : std::string()) + std::to_string(count);
}

const Fault* findFault(std::string_view name)
{
    // Exact match on the name; an unknown name gives nullptr.
    for (const Fault& f : kFaults)
        if (name == f.name)
            return &f;
    return nullptr;
}

}  // namespace

const char* bootSimUsage()
{
    return kUsage;
}

std::string bootFaultNames()
{
    std::string names;
    // The names are joined with single blanks in table order.
    for (const Fault& f : kFaults)
        names += (names.empty() ? "" : " ") + std::string(f.name);
    return names;
}

bool setBootFault(std::string_view name, std::string_view value, BootDeviceConfig& device, BootSimOptions& line,
                  std::string& error)
{
    const Fault* f = findFault(name);
    if (!f) {
        error = "unknown fault; one of: " + bootFaultNames();
        return false;
    }
    // Equality means a mismatch either way: a valued fault given "", or echo given a value.
    if (f->takesValue == value.empty()) {
        error = f->takesValue ? "fault " + std::string(name) + " needs a value"
                              : "fault " + std::string(name) + " takes no value";
        return false;
    }
    Values v;
    // The fault is set on copies that replace the originals only when the whole value parsed. A
    // half-good value such as "3:ZZ" for refuse-sector therefore leaves the sector unchanged.
    BootDeviceConfig d = device;
    BootSimOptions o = line;
    setFault(*f, v, value, d, o);
    if (!v.error.empty()) {
        error = v.error;
        return false;
    }
    device = std::move(d);
    line = std::move(o);
    return true;
}

void clearBootFaults(BootDeviceConfig& device, BootSimOptions& line)
{
    // Faults with their own rules clear themselves; counted ones drop to 0, which leaves any
    // status code as it was.
    for (const Fault& f : kFaults) {
        if (f.clear)
            f.clear(device, line);
        else
            countOf(f, device, line) = 0;
    }
}

std::string describeBootFaults(const BootDeviceConfig& device, const BootSimOptions& line)
{
    std::string out;
    for (const Fault& f : kFaults)
        if (const std::string value = showFault(f, device, line); !value.empty())
            out += (out.empty() ? "" : " ") + std::string(f.name) + '=' + value;
    return out.empty() ? "none" : out;
}

bool parseBootSimCommandLine(const std::vector<std::string>& args, BootSimCommandLine& out, std::string& error)
{
    BootDeviceConfig& dev = out.device;
    BootSimOptions& opt = out.options;
    Values v;
    // Values from 256 up cannot clash with a character getopt_long returns, and no short options
    // are given.
    enum {
        oCom = 256,
        oBaud,
        oUdp,
        oTcp,
        oHost,
        oPace,
        oSave,
        oVersion,
        oSectorExp,
        oFullWrite,
        oCheckKinds,
        oFinishExp,
        oSectorTimeExp,
        oFinishVersion,
        oIdent,
        oSegments,
        oAuthMode,
        oAuthRequest,
        oAuthAnswer,
        oFault,
        oSpoof,
        oControl,
        oCtl,
        oHelp
    };
    static const option longOptions[] = {{"com", required_argument, nullptr, oCom},
                                         {"baud", required_argument, nullptr, oBaud},
                                         {"udp", required_argument, nullptr, oUdp},
                                         {"tcp", required_argument, nullptr, oTcp},
                                         {"host", required_argument, nullptr, oHost},
                                         {"pace", no_argument, nullptr, oPace},
                                         {"save", required_argument, nullptr, oSave},
                                         {"bl-version", required_argument, nullptr, oVersion},
                                         {"sector-exp", required_argument, nullptr, oSectorExp},
                                         {"full-write", no_argument, nullptr, oFullWrite},
                                         {"check-kinds", required_argument, nullptr, oCheckKinds},
                                         {"finish-timeout-exp", required_argument, nullptr, oFinishExp},
                                         {"sector-timeout-exp", required_argument, nullptr, oSectorTimeExp},
                                         {"finish-version", no_argument, nullptr, oFinishVersion},
                                         {"ident", required_argument, nullptr, oIdent},
                                         {"segments", required_argument, nullptr, oSegments},
                                         {"auth-mode", required_argument, nullptr, oAuthMode},
                                         {"auth-request", required_argument, nullptr, oAuthRequest},
                                         {"auth-answer", required_argument, nullptr, oAuthAnswer},
                                         {"finish-refuse", required_argument, nullptr, oFault},
                                         {"silent", required_argument, nullptr, oFault},
                                         {"refuse", required_argument, nullptr, oFault},
                                         {"refuse-sector", required_argument, nullptr, oFault},
                                         {"wrong-echo", required_argument, nullptr, oFault},
                                         {"corrupt-refusal", required_argument, nullptr, oFault},
                                         {"echo", no_argument, nullptr, oFault},
                                         {"garbage", required_argument, nullptr, oFault},
                                         {"tcp-split", required_argument, nullptr, oFault},
                                         {"spoof-from", required_argument, nullptr, oSpoof},
                                         {"slow", required_argument, nullptr, oFault},
                                         {"control", required_argument, nullptr, oControl},
                                         {"ctl", required_argument, nullptr, oCtl},
                                         {"help", no_argument, nullptr, oHelp},
                                         {nullptr, 0, nullptr, 0}};
    std::vector<std::string> words = args;
    // getopt_long expects the program name in argv[0]. The pointers below point into words, which
    // must outlive the scan.
    words.insert(words.begin(), "bootsim");
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    // getopt_long expects argv to end with a null entry.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    optind = 0;  // a fresh scan, also when called again
    int c;
    int index = 0;
    // The loop stops at the first bad value, leaving later options unparsed.
    while (v.error.empty() && (c = getopt_long(argc, argv.data(), "", longOptions, &index)) != -1) {
        // Options without an argument leave optarg null; they get "", so echo reaches setBootFault
        // with no value.
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        // 0 is refused here because comPort 0 means no serial line.
        case oCom: opt.comPort = static_cast<int>(v.number(arg, 1, 255)); break;
        case oBaud: opt.baud = static_cast<std::uint32_t>(v.number(arg, 1, 4000000)); break;
        case oUdp: opt.udpPort = static_cast<int>(v.number(arg, 0, 65535)); break;
        case oTcp: opt.tcpPort = static_cast<int>(v.number(arg, 0, 65535)); break;
        case oHost: opt.host = arg; break;
        case oPace: opt.pace = true; break;
        case oSave: out.saveFile = arg; break;
        case oVersion: {
            const Bytes ver = v.hexBytes(arg);
            if (ver.size() != 4) {
                v.bad("--bl-version takes 8 hex digits");
                break;
            }
            // The digits are written most significant first: "02000100" scans to 02 00 01 00 and
            // is stored reversed as 00 01 00 02, the default.
            for (int i = 0; i < 4; ++i)
                dev.version[i] = ver[3 - i];
            break;
        }
        case oSectorExp: dev.sectorExp = static_cast<std::uint8_t>(v.number(arg, 0, 15)); break;
        case oFullWrite: dev.fullWrite = true; break;
        case oCheckKinds:
            // Each character other than a comma is read as one digit from 0 to 2 and sets that
            // bit. Example: "0,2" gives 1 | 4 = 0x5, and "none" leaves 0, offering no kind.
            dev.checkKinds = 0;
            if (arg != "none")
                for (char k : arg)
                    if (k != ',')
                        dev.checkKinds |= static_cast<std::uint8_t>(1u << v.number(std::string(1, k), 0, 2));
            break;
        case oFinishExp: dev.finishTimeoutExp = static_cast<std::uint8_t>(v.number(arg, 0, 15)); break;
        case oSectorTimeExp: dev.sectorTimeoutExp = static_cast<std::uint8_t>(v.number(arg, 0, 15)); break;
        case oFinishVersion: dev.finishVersion = true; break;
        case oIdent: dev.ident = arg; break;
        case oSegments: dev.segments = static_cast<std::uint8_t>(v.number(arg, 0, 255)); break;
        case oAuthMode:
            // Any of the three authorisation options switches authorisation on.
            dev.wantsAuth = true;
            dev.authMode = static_cast<std::uint8_t>(v.number(arg, 0, 255));
            break;
        case oAuthRequest:
            dev.wantsAuth = true;
            dev.authRequest = v.hexBytes(arg);
            break;
        case oAuthAnswer:
            dev.wantsAuth = true;
            dev.authAnswer = v.hexBytes(arg);
            break;
        case oFault: {
            std::string why;
            // index is the entry getopt_long matched, so the option's long name is the fault's
            // name in kFaults.
            if (!setBootFault(longOptions[index].name, arg, dev, opt, why))
                v.bad(why);
            break;
        }
        case oSpoof: opt.spoofFrom = arg; break;
        case oControl: opt.controlPath = arg; break;
        case oCtl:
            out.mode = BootSimCommandLine::Control;
            out.controlPath = arg;
            // Every word after the socket path, options included, becomes the control line.
            // Parsing ends here, so those words are never read as bootsim options.
            for (int i = optind; i < argc; ++i)
                out.controlLine += (out.controlLine.empty() ? "" : " ") + words[static_cast<std::size_t>(i)];
            if (out.controlLine.empty()) {
                error = "--ctl needs a command after the socket path";
                return false;
            }
            return true;
        // Help returns at once, before the link check below.
        case oHelp: out.mode = BootSimCommandLine::Help; return true;
        // getopt_long returns '?' for an unknown option or a missing argument.
        default: v.bad("unknown option");
        }
    }
    // Words left over after the options are not allowed.
    if (v.error.empty() && optind != argc)
        v.bad("unexpected argument");
    // Serving needs a link: a COM port, or a UDP or TCP port, where 0 counts because only -1 means
    // none.
    if (v.error.empty() && opt.comPort == 0 && opt.udpPort < 0 && opt.tcpPort < 0)
        v.bad("give at least one of --com, --udp, --tcp");
    // Values parsed before an error stay in out; only the result and error tell the caller to
    // ignore them.
    error = v.error;
    return error.empty();
}

}  // namespace zelk::sim
