// bootsim: a device's boot loader on a virtual COM port, UDP and TCP, for tests and benchmarks.
#include <getopt.h>
#include <sys/signalfd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/sim/boot_sim_server.h"

using namespace zelk::sim;
using zelk::Bytes;

namespace {

const char kUsage[] = R"(Usage: bootsim [options]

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
)";

[[noreturn]] void usage(const std::string& text)
{
    zelk::common::reportUsageError("bootsim", text);
    std::exit(2);
}

long number(const char* text, long min, long max, int base = 10)
{
    const auto v = zelk::common::parseSigned(text, min, max, static_cast<unsigned>(base));
    if (!v)
        usage(std::string("bad number ") + text);
    return static_cast<long>(*v);
}

// Digits in pairs, nothing between them.
Bytes hexBytes(const std::string& text)
{
    auto scan = zelk::common::scanHex(text, {.separators = ""});
    if (scan.status != zelk::common::HexScan::Ok)
        usage("bad hex bytes " + text);
    return std::move(scan.bytes);
}

// "CODE:K[:M]" pieces split at colons.
std::vector<std::string> fields(const std::string& text, std::size_t min, std::size_t max)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        out.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (out.size() < min || out.size() > max)
        usage("bad value " + text);
    return out;
}

std::uint8_t status(const std::string& text)
{
    return static_cast<std::uint8_t>(number(text.c_str(), 0, 255, 16));
}

}  // namespace

int main(int argc, char** argv)
{
    BootDeviceConfig dev;
    BootSimOptions opt;
    std::string saveFile;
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
        oFinishRefuse,
        oSilent,
        oRefuse,
        oRefuseSector,
        oWrongEcho,
        oCorruptRefusal,
        oEcho,
        oGarbage,
        oTcpSplit,
        oSpoof,
        oSlow,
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
                                         {"finish-refuse", required_argument, nullptr, oFinishRefuse},
                                         {"silent", required_argument, nullptr, oSilent},
                                         {"refuse", required_argument, nullptr, oRefuse},
                                         {"refuse-sector", required_argument, nullptr, oRefuseSector},
                                         {"wrong-echo", required_argument, nullptr, oWrongEcho},
                                         {"corrupt-refusal", required_argument, nullptr, oCorruptRefusal},
                                         {"echo", no_argument, nullptr, oEcho},
                                         {"garbage", required_argument, nullptr, oGarbage},
                                         {"tcp-split", required_argument, nullptr, oTcpSplit},
                                         {"spoof-from", required_argument, nullptr, oSpoof},
                                         {"slow", required_argument, nullptr, oSlow},
                                         {"help", no_argument, nullptr, oHelp},
                                         {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        const std::string arg = optarg ? optarg : "";
        switch (c) {
        case oCom: opt.comPort = static_cast<int>(number(optarg, 1, 255)); break;
        case oBaud: opt.baud = static_cast<std::uint32_t>(number(optarg, 1, 4000000)); break;
        case oUdp: opt.udpPort = static_cast<int>(number(optarg, 0, 65535)); break;
        case oTcp: opt.tcpPort = static_cast<int>(number(optarg, 0, 65535)); break;
        case oHost: opt.host = arg; break;
        case oPace: opt.pace = true; break;
        case oSave: saveFile = arg; break;
        case oVersion: {
            const Bytes v = hexBytes(arg);
            if (v.size() != 4)
                usage("--bl-version takes 8 hex digits");
            for (int i = 0; i < 4; ++i)
                dev.version[i] = v[3 - i];
            break;
        }
        case oSectorExp: dev.sectorExp = static_cast<std::uint8_t>(number(optarg, 0, 15)); break;
        case oFullWrite: dev.fullWrite = true; break;
        case oCheckKinds:
            dev.checkKinds = 0;
            if (arg != "none")
                for (char k : arg)
                    if (k != ',')
                        dev.checkKinds |= static_cast<std::uint8_t>(1u << number(std::string(1, k).c_str(), 0, 2));
            break;
        case oFinishExp: dev.finishTimeoutExp = static_cast<std::uint8_t>(number(optarg, 0, 15)); break;
        case oSectorTimeExp: dev.sectorTimeoutExp = static_cast<std::uint8_t>(number(optarg, 0, 15)); break;
        case oFinishVersion: dev.finishVersion = true; break;
        case oIdent: dev.ident = arg; break;
        case oSegments: dev.segments = static_cast<std::uint8_t>(number(optarg, 0, 255)); break;
        case oAuthMode:
            dev.wantsAuth = true;
            dev.authMode = static_cast<std::uint8_t>(number(optarg, 0, 255));
            break;
        case oAuthRequest:
            dev.wantsAuth = true;
            dev.authRequest = hexBytes(arg);
            break;
        case oAuthAnswer:
            dev.wantsAuth = true;
            dev.authAnswer = hexBytes(arg);
            break;
        case oFinishRefuse: {
            const auto f = fields(arg, 2, 2);
            dev.finishStatus = status(f[0]);
            dev.finishRefusals = static_cast<int>(number(f[1].c_str(), 0, 1000000));
            break;
        }
        case oSilent: dev.silentRequests = static_cast<int>(number(optarg, 0, 1000000)); break;
        case oRefuse: {
            const auto f = fields(arg, 2, 2);
            dev.refuseStatus = status(f[0]);
            dev.refuseCount = static_cast<int>(number(f[1].c_str(), 0, 1000000));
            break;
        }
        case oRefuseSector: {
            const auto f = fields(arg, 2, 3);
            dev.refuseSector = static_cast<int>(number(f[0].c_str(), 0, 65535));
            dev.refuseSectorStatus = status(f[1]);
            dev.refuseSectorCount = f.size() == 3 ? static_cast<int>(number(f[2].c_str(), 0, 1000000)) : -1;
            break;
        }
        case oWrongEcho: dev.wrongEchoCount = static_cast<int>(number(optarg, 0, 1000000)); break;
        case oCorruptRefusal: dev.corruptRefusals = static_cast<int>(number(optarg, 0, 1000000)); break;
        case oEcho: opt.echo = true; break;
        case oGarbage: opt.garbage = static_cast<int>(number(optarg, 0, 1000)); break;
        case oTcpSplit: opt.tcpSplit = static_cast<int>(number(optarg, 0, 1000000)); break;
        case oSpoof: opt.spoofFrom = arg; break;
        case oSlow: {
            const auto f = fields(arg, 2, 2);
            opt.slowCommand = status(f[0]);
            opt.slowMs = static_cast<unsigned>(number(f[1].c_str(), 0, 60000));
            break;
        }
        case oHelp: std::fputs(kUsage, stdout); return 0;
        default: usage("unknown option");
        }
    }
    if (optind != argc)
        usage("unexpected argument");
    if (opt.comPort == 0 && opt.udpPort < 0 && opt.tcpPort < 0)
        usage("give at least one of --com, --udp, --tcp");

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int stopFd = signalfd(-1, &signals, SFD_CLOEXEC);

    BootSimServer server(dev, opt);
    server.device().onLoaded = [&](const BootDevice& d) {
        std::string why;
        if (!saveFile.empty() && !server.saveMemory(saveFile, &why)) {
            std::fprintf(stderr, "bootsim: %s: %s; end of load refused\n", zelk::common::escapedText(saveFile).c_str(),
                         why.c_str());
            return false;
        }
        const BootDeviceStats& s = d.stats();
        std::printf("loaded %d sectors=%d erased=%d segment=%d version=%s\n", s.loads, s.sectorsWritten,
                    s.sectorsErased, s.segment, s.finishVersion.c_str());
        std::fflush(stdout);
        return true;
    };
    std::string error;
    if (stopFd < 0 || !server.start(error)) {
        std::fprintf(stderr, "bootsim: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", server.readyLine().c_str());
    std::fflush(stdout);
    server.run(stopFd);
    return 0;
}
