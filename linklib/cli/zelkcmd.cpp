// zelkcmd: one reader command through libzelk232, for engineers and scripts.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/socket.h"
#include "zelk232.h"

namespace {

// The defaults named here are kept by hand equal to the initial values at the top of main, since
// nothing ties the two together.
const char kUsage[] =
    "Usage: zelkcmd [options] COMMAND [DATA...]\n"
    "Sends one command to a reader through libzelk232 and prints the exchange.\n"
    "\n"
    "COMMAND is the command byte in hexadecimal (00..FF). DATA are hexadecimal bytes, given\n"
    "as separate arguments or run together (\"51 04\", \"5104\", \"51:04\" are the same).\n"
    "\n"
    "Link:\n"
    "  -p, --port N         serial port COM<N> (1..255 or COM<N>; default 1)\n"
    "  -b, --baud N         line speed in bit/s (default 9600)\n"
    "      --ip ADDR        use the network: reader's IPv4 address\n"
    "      --tcp PORT       ... over TCP to PORT\n"
    "      --udp PORT       ... over UDP to PORT (default when --ip is given: UDP 4000)\n"
    "Protocol:\n"
    "  -a, --address N      device address 0..255 (default 0); sent only with --with-address\n"
    "      --with-address   frames carry the address byte (default: no address byte)\n"
    "  -c, --check MODE     none | sum | crc16 | fcs (default fcs)\n"
    "Time-outs (milliseconds):\n"
    "      --wait-port MS   wait for a port that another program uses (default 1000)\n"
    "      --total MS       whole answer (default 500)\n"
    "      --next-byte MS   gap between answer bytes (default 50)\n"
    "Traffic log:\n"
    "      --log FILE       append the exchange to FILE\n"
    "      --log-options N  option bits, hexadecimal (default 1B: requests, answers,\n"
    "                       time stamp, marks); 04 drops an echo, 40 locale time, 80 dump\n"
    "      --line-width N   break log lines at N columns (default 0: never)\n"
    "      --date-format F  time stamp format (default dd/mm/yyyy hh:nn:ss\".\"zzz )\n"
    "Other:\n"
    "  -r, --repeat N       send the command N times (default 1); stops at the first failure\n"
    "  -q, --quiet          print only the answer data\n"
    "  -h, --help           this text\n"
    "\n"
    "Output: \"TX cc: data\" for the request and \"RX rc: data\" for the answer (rc is the\n"
    "link's answer code), then the message of the final code: the answer is judged against\n"
    "the command's expected length as the terminal does, so a wrong length is F1 and an ACK\n"
    "where data were due is F2 (an ACK to a command that expects no data is success).\n"
    "Exit status: 0 when the reader answered as the command expects, the final code otherwise\n"
    "(2 for bad usage; 7 when the answer came but the log file could not be written).\n"
    "\n"
    "Serial ports resolve through ZELK_PORT_DIR (a folder of COM<N> links) when it is set;\n"
    "see the README for the default table.\n";

// Used only when the reader answered as expected but the log lost entries; a failing command's own
// code takes precedence.
constexpr int kLogFailedStatus = 7;

// Every argument error ends here with status 2, the bad-usage status of the usage text.
[[noreturn]] void usageError(const std::string& what)
{
    zelk::common::reportUsageError("zelkcmd", what);
    std::exit(2);
}

// Base 0 reads C notation: 0x1F hexadecimal, 017 octal, otherwise decimal.
unsigned long number(const char* text, const char* what, unsigned long max, unsigned base = 10)
{
    // Only base 0 strips a prefix. "0x1F" becomes base 16 with digits "1F", so 31, and "017"
    // becomes base 8 with "17", so 15. A lone "0" stays decimal. "0x" with nothing after is not
    // taken as hex: it is read as octal "x" and so fails as a usage error.
    std::string_view digits = text;
    if (base == 0) {
        const bool hex = digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        const bool octal = !hex && digits.size() > 1 && digits[0] == '0';
        base = hex ? 16 : octal ? 8 : 10;
        digits.remove_prefix(hex ? 2 : octal ? 1 : 0);
    }
    // An empty result from parseUnsigned ends the program through usageError, so callers only ever
    // get a value that parsed.
    const auto v = zelk::common::parseUnsigned(digits, base, max);
    if (!v)
        usageError(std::string("bad ") + what + ": '" + zelk::common::escapedText(text) + "'");
    return static_cast<unsigned long>(*v);
}

// Bytes as separate arguments or run together; a digit standing alone is a byte of its own.
bool appendHex(const char* text, std::vector<uint8_t>& out)
{
    // Blanks, colons, dots, commas and dashes separate bytes, which is why "51 04", "5104" and
    // "51:04" read alike. Any scan status but Ok rejects the whole argument, and nothing of it is
    // appended.
    static constexpr zelk::common::HexSyntax kArgs{" :.,-", {}, false, zelk::common::HexSyntax::LoneDigit::Byte};
    const auto scan = zelk::common::scanHex(text, kArgs);
    if (scan.status != zelk::common::HexScan::Ok)
        return false;
    out.insert(out.end(), scan.bytes.begin(), scan.bytes.end());
    return true;
}

// Builds the "TX cc: data" and "RX rc: data" lines of the usage text; tag "TX", code 0x51 and the
// bytes 04 00 give "TX 51: 04 00".
std::string hexLine(const char* tag, unsigned code, const uint8_t* data, std::size_t len)
{
    std::string line = tag;
    line += ' ';
    zelk::common::appendHex(line, static_cast<uint8_t>(code));
    line += ": ";
    return line + zelk::common::toHexSpaced(zelk::ByteView(data, len));
}

template <std::size_t N>
void setText(char (&field)[N], const char* text)
{
    // strncpy leaves the field unterminated when text fills it, so the last byte is set by hand; a
    // longer file name or format is cut to N-1 characters.
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

}  // namespace

int main(int argc, char** argv)
{
    // Long-only options take values from 256 up, above any character getopt_long returns for a
    // short option letter.
    enum {
        OptIp = 256,
        OptTcp,
        OptUdp,
        OptWithAddress,
        OptWait,
        OptTotal,
        OptNext,
        OptLog,
        OptLogOptions,
        OptLineWidth,
        OptDateFormat
    };
    static const option kOptions[] = {
        {"port", required_argument, nullptr, 'p'},
        {"baud", required_argument, nullptr, 'b'},
        {"ip", required_argument, nullptr, OptIp},
        {"tcp", required_argument, nullptr, OptTcp},
        {"udp", required_argument, nullptr, OptUdp},
        {"address", required_argument, nullptr, 'a'},
        {"with-address", no_argument, nullptr, OptWithAddress},
        {"check", required_argument, nullptr, 'c'},
        {"wait-port", required_argument, nullptr, OptWait},
        {"total", required_argument, nullptr, OptTotal},
        {"next-byte", required_argument, nullptr, OptNext},
        {"log", required_argument, nullptr, OptLog},
        {"log-options", required_argument, nullptr, OptLogOptions},
        {"line-width", required_argument, nullptr, OptLineWidth},
        {"date-format", required_argument, nullptr, OptDateFormat},
        {"repeat", required_argument, nullptr, 'r'},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    // The values are the usage text's defaults: COM1, 9600 bit/s and the three time-outs.
    TComInfo com{};
    com.Size = sizeof com;
    com.Port = 1;
    com.BaudRate = 9600;
    com.WaitPortTimeout = 1000;
    com.ReadTotalTimeout = 500;
    com.ReadNextByteTimeout = 50;
    TProtocolInfo proto{};
    // Frames go without the address byte until --with-address clears DisableAddress; CheckMode 3
    // is fcs in the mapping of -c below.
    proto.DisableAddress = 1;
    proto.CheckMode = 3;
    uint8_t address = 0;
    const char* ip = nullptr;
    // Used only when --ip is given; UDP to port 4000 is the network default of the usage text.
    int socketType = ZELK_PROTO_UDP;
    unsigned netPort = 4000;
    const char* logFile = nullptr;
    // These four bits make up the 1B default of --log-options.
    unsigned logOptions = ZELK_LOG_REQUESTS | ZELK_LOG_ANSWERS | ZELK_LOG_TIMESTAMP | ZELK_LOG_MARKS;
    unsigned lineWidth = 0;
    const char* dateFormat = nullptr;
    unsigned long repeat = 1;
    bool quiet = false;

    int c;
    // After the loop optind indexes the first non-option argument, which is taken as the command
    // byte.
    while ((c = getopt_long(argc, argv, "p:b:a:c:r:qh", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'p':
            // parseComPortName gives 0 for a name it cannot read, and port 0 is refused as a usage
            // error.
            com.Port = static_cast<uint8_t>(zelk::platform::parseComPortName(optarg));
            if (!com.Port)
                usageError("bad port: '" + zelk::common::escapedText(optarg) + "'");
            break;
        case 'b': com.BaudRate = static_cast<uint32_t>(number(optarg, "speed", 4000000)); break;
        case OptIp: ip = optarg; break;
        case OptTcp:
        case OptUdp:
            socketType = c == OptTcp ? ZELK_PROTO_TCP : ZELK_PROTO_UDP;
            // --tcp and --udp set the same pair, so the last of them given wins; either has no
            // effect without --ip.
            netPort = static_cast<unsigned>(number(optarg, "network port", 65535));
            break;
        // The address alone is read in base 0, so 0x10, 020 and 16 all mean device 16.
        case 'a': address = static_cast<uint8_t>(number(optarg, "address", 255, 0)); break;
        case OptWithAddress: proto.DisableAddress = 0; break;
        case 'c': {
            const std::string m = optarg;
            // 99 marks a name outside the four; 0..3 follow the order the usage text lists them
            // in.
            proto.CheckMode = m == "none" ? 0 : m == "sum" ? 1 : m == "crc16" ? 2 : m == "fcs" ? 3 : 99;
            if (proto.CheckMode == 99)
                usageError("bad check mode: '" + zelk::common::escapedText(m) + "'");
            break;
        }
        case OptWait: com.WaitPortTimeout = static_cast<uint32_t>(number(optarg, "time-out", 0xFFFFFFFFul)); break;
        case OptTotal: com.ReadTotalTimeout = static_cast<uint32_t>(number(optarg, "time-out", 0xFFFFFFFFul)); break;
        case OptNext: com.ReadNextByteTimeout = static_cast<uint32_t>(number(optarg, "time-out", 0xFFFFFFFFul)); break;
        case OptLog: logFile = optarg; break;
        // Log options are hexadecimal without a prefix, as in the usage text's 1B; line width and
        // the repeat count are decimal.
        case OptLogOptions: logOptions = static_cast<unsigned>(number(optarg, "log options", 0xFFFF, 16)); break;
        case OptLineWidth: lineWidth = static_cast<unsigned>(number(optarg, "line width", 255)); break;
        case OptDateFormat: dateFormat = optarg; break;
        // A repeat count of 0 is accepted: the loop then sends nothing and the exit status is 0.
        case 'r': repeat = number(optarg, "repeat count", 1000000); break;
        case 'q': quiet = true; break;
        // Help goes to stdout and ends with status 0 before any link setting is made.
        case 'h': std::fputs(kUsage, stdout); return 0;
        // Also reached by '?', which getopt_long returns for an unknown option or a missing
        // argument.
        default: usageError("unknown option");
        }
    }
    if (optind >= argc)
        usageError("no command byte given");
    // The command byte is read in base 16 up to 255, so "51" is command 0x51.
    const unsigned command = static_cast<unsigned>(number(argv[optind], "command byte", 255, 16));
    std::vector<uint8_t> data;
    // Each further argument is scanned on its own and its bytes are appended in order; one bad
    // argument stops the program.
    for (int i = optind + 1; i < argc; ++i)
        if (!appendHex(argv[i], data))
            usageError("bad hexadecimal data: '" + zelk::common::escapedText(argv[i]) + "'");

    if (logFile) {
        // The library's log settings are read first, so fields the options do not set keep its
        // values; the date format changes only when --date-format is given.
        TLogInfo log{};
        W_GetLogParams(&log);
        setText(log.FileName, logFile);
        if (dateFormat)
            setText(log.DateFormat, dateFormat);
        log.Options = static_cast<uint16_t>(logOptions);
        log.LineWidth = static_cast<uint8_t>(lineWidth);
        W_SetLogParams(&log);
        // A log file that will not open is reported, but the command is still sent.
        if (!W_EnableLog())
            std::fprintf(stderr, "zelkcmd: cannot open the log file %s: %s\n", logFile, std::strerror(errno));
    }

    // The order programs use: port, then the network address, then the protocol.
    if (ip) {
        // A bad address is caught only here, after the log may already be enabled; usageError
        // still exits with 2.
        uint32_t addr = 0;
        if (!zelk::platform::parseIPv4(ip, addr))
            usageError("bad IPv4 address: '" + zelk::common::escapedText(ip) + "'");
        // Port 0 keeps the serial port unused while the network carries the traffic; the same copy
        // with port 0 releases the port at the end of main.
        TComInfo none = com;
        none.Port = 0;
        W_SetPortParams(&none);
        W_SetIPParams(socketType, zelk::platform::makeAddress(addr, static_cast<uint16_t>(netPort)));
    } else {
        W_SetPortParams(&com);  // a port that failed to open is opened again by the transaction
    }
    W_SetProtocolParams(&proto);

    namespace protocol = zelk::link::protocol;
    // Commands the protocol table does not know are judged by unknownCommand's entry, so any byte
    // 00..FF can be sent.
    const protocol::CommandSpec* known = protocol::findCommand(static_cast<uint8_t>(command));
    const protocol::CommandSpec& spec = known ? *known : protocol::unknownCommand();
    // The buffer holds the largest answer the library can return and is reused by every repeat.
    std::vector<uint8_t> answer(ZELK232_MAX_ANSWER);
    uint8_t rc = 0;
    for (unsigned long n = 0; n < repeat; ++n) {
        if (!quiet)
            std::printf("%s\n", hexLine("TX", command, data.data(), data.size()).c_str());
        int32_t len = 0;
        // len receives the answer length and answer its bytes; linkCode is the link's own result,
        // which is printed after RX before the judgement.
        const uint8_t linkCode = W_IO(address, static_cast<uint8_t>(command), static_cast<int32_t>(data.size()),
                                      data.data(), &len, answer.data());
        // The answer judged as the terminal judges it: a line that only echoes the request, or
        // an ACK where data were due, is no answer to the command.
        const protocol::Verdict verdict = protocol::judgeAnswer(spec, linkCode, static_cast<std::size_t>(len));
        // rc keeps the code of the last exchange, the loop stops at the first failure, and that
        // code becomes the exit status.
        rc = verdict.code;
        // In quiet mode only a successful answer is printed, cut to the verdict's length rather
        // than len; failures print nothing and show only in the exit status.
        if (quiet) {
            if (rc == 0)
                std::printf("%s\n", zelk::common::toHexSpaced(zelk::ByteView(answer.data(), verdict.length)).c_str());
        } else {
            std::printf("%s\n%s\n", hexLine("RX", linkCode, answer.data(), static_cast<std::size_t>(len)).c_str(),
                        protocol::answerText(rc).c_str());
            // Wrong length and an unexpected ACK get a line of their own; other codes get a card
            // status line only when cardStatusText has text for the code.
            if (rc == protocol::rcWrongLength)
                std::printf("Длина ответа %d байт, команда %02X ожидает %u.\n", len, command, spec.expected);
            else if (rc == protocol::rcUnexpectedAck)
                std::printf("Получен ACK, команда %02X ожидает данные.\n", command);
            else if (const char* status = protocol::cardStatusText(rc))
                std::printf("Статус карты: %s.\n", status);
        }
        // Flushed each time so that a script reading a pipe sees every exchange as it happens,
        // even during a long repeat.
        std::fflush(stdout);
        if (rc != 0)
            break;
    }
    // Other programs wait for the port while we hold it open.
    TComInfo none = com;
    none.Port = 0;
    W_SetPortParams(&none);

    // Because the loop stops at the first failure, status 0 means every exchange succeeded;
    // otherwise the failing code is the status as it stands.
    int status = rc;
    if (logFile) {
        TLogInfo log{};
        // WriteFailed is taken from the parameters fetched before the log is disabled.
        W_GetLogParams(&log);
        W_DisableLog();
        if (log.WriteFailed) {
            std::fprintf(stderr, "zelkcmd: the log file %s is missing entries: a write failed (disk full?)\n", logFile);
            // A log failure replaces only success, so a reader's failure code is never hidden
            // behind 7.
            if (status == 0)
                status = kLogFailedStatus;
        }
    }
    return status;
}
