/*
 * Turns the readersim command line into a CommandLine: a mode (help, control or serving) and, for
 * serving, the SimulatorOptions filled option by option. parseCommandLine walks the arguments
 * once. It accepts each value-taking long option either as '--opt=value' or as '--opt value', and
 * it stops at the first bad value with a message in error. The help flag and the --ctl form end
 * the walk at once, so they skip the final transport check. usageText hands out the fixed help
 * text, which main prints for --help.
 */
#include "zelk/readersim/options.h"

#include <algorithm>

#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/socket.h"
#include "zelk/readersim/card_image.h"

namespace zelk::sim {

namespace {

// Nothing ties this text to parseCommandLine, so changing an option there means changing its line
// here too. Besides the options, it documents the control commands, the card image format and the
// status codes, none of which this file parses.
const char kUsage[] =
    "Usage: readersim [options]\n"
    "       readersim --ctl SOCKET COMMAND...\n"
    "A stand-in 13.56 MHz reader with Mifare Classic, Ultralight and Plus cards, ISO 14443-4\n"
    "cards, ISO 15693 tags and HITAG S transponders in its field; command 4A carries ISO\n"
    "14443-4 blocks (Plus and iso14443-4 cards; Classic answers 10), 60 ISO 15693 requests,\n"
    "30 HITAG bit frames.\n"
    "\n"
    "Transports (at least one):\n"
    "  --com N              virtual serial port published as COM<N> in ZELK_PORT_DIR\n"
    "  --tcp PORT           TCP on the bind address (0 = any free port, shown when ready);\n"
    "                       one exchange per connection, closed after the answer\n"
    "  --udp PORT           UDP on the bind address (0 = any free port)\n"
    "  --bind ADDR          address for --tcp/--udp (default 127.0.0.2; hosts on this machine\n"
    "                       then use --ip 127.0.0.2, because the link library binds\n"
    "                       127.0.0.1:<port> itself)\n"
    "Frame:\n"
    "  --check MODE         none | sum | crc16 | fcs (default fcs)\n"
    "  --with-address       frames carry an address byte (default: none)\n"
    "  --address N          with addresses, answer only address N (default: any)\n"
    "Reader:\n"
    "  --speed BAUD         line speed of the reader (default 9600); serial requests are\n"
    "                       answered only when the host's line runs at this speed; a speed\n"
    "                       without a speed code (250000) reads as code 00 in parameter 02\n"
    "  --pace               send serial answers at the line rate (10 bits per byte)\n"
    "  --name TEXT          reader name in the information record (up to 19 characters)\n"
    "  --serial HEX         reader serial number (32 bits, hexadecimal)\n"
    "  --reader-image FILE  the reader's own memory: the 128-byte configuration record of\n"
    "                       command 7A (keyboard-emulation readers), loaded when the file\n"
    "                       exists and saved after every change (\"setup: XX ...\"); a write\n"
    "                       that cannot be saved is refused (NACK3) and changes nothing\n"
    "  --rfic TYPE          the RF chip (mfrc530, clrc632, mfrc500, slrc400, mfrc531; default\n"
    "                       clrc632): its signature in EEPROM page 0, its default register sets\n"
    "  --rfic-image FILE    the RF chip's 128-byte EEPROM (commands 75/76), loaded when the file\n"
    "                       exists and saved after every change (\"rfic: XX ...\"); a write\n"
    "                       that cannot be saved is refused (NACK5) and changes nothing\n"
    "  --rfic-pass HEX      the 8 bytes of reader parameter 80 that open the chip's EEPROM to\n"
    "                       writes (default 0000000000000000); until they are written, EEPROM\n"
    "                       writes are answered 0C\n"
    "Cards:\n"
    "  --card FILE          put the card of an image file into the field (repeatable);\n"
    "                       a regular file of at most 1 MiB\n"
    "  --new-card TYPE:UID  put a factory-fresh card (classic1k, classic4k, ultralight,\n"
    "                       plus2k, plus4k, iso14443-4, iso15693, hitags; a fresh Plus card\n"
    "                       is at security level 0; an iso15693 UID is 8 bytes, E0 first)\n"
    "Control:\n"
    "  --control PATH       serve line commands on a Unix socket: up to 32 clients; one\n"
    "                       silent for 30 s is closed, and when all are taken the one\n"
    "                       idle longest makes room for a newcomer; a socket another\n"
    "                       simulator answers on is not taken over\n"
    "  --ctl PATH CMD...    send one command to a running simulator, print the reply\n"
    "Other:\n"
    "  -v, --verbose        log every request and answer to standard error\n"
    "  -h, --help           this text\n"
    "\n"
    "Once serving, it prints \"readersim: ready\" with its endpoints; SIGINT or SIGTERM end it\n"
    "and remove the COM<N> entry and the control socket.\n"
    "\n"
    "Control commands (one line each, replies \"ok ...\" or \"error ...\"):\n"
    "  list                          cards in the field: UID:type[:selected|:halted|:quiet]\n"
    "                                [:slN for a Plus card at security level N]\n"
    "  put FILE                      put a card from an image file (as for --card)\n"
    "  new TYPE UID                  put a factory-fresh card\n"
    "  remove UID | remove all       take cards out of the field\n"
    "  save UID FILE                 write a card's memory as an image file\n"
    "  set NAME VALUE / get NAME     speed, name, serial, check, address-mode (on/off),\n"
    "                                address (N/any), pace, verbose (on/off);\n"
    "                                get also: leds, field, key SLOT, setup (the 7A\n"
    "                                record); set setup HEX (128 bytes); set\n"
    "                                setup-refuse N (the next N 7A writes get NACK3)\n"
    "                                RF chip: get rfic (type), get rfic-eeprom, get rfic-reg\n"
    "                                N, get rfic-outputs; set rfic TYPE, set rfic-eeprom HEX\n"
    "                                (128 bytes), set rfic-refuse N (the next N EEPROM\n"
    "                                writes get NACK5), set rfic-keep N (acknowledged, the\n"
    "                                page stays as it was)\n"
    "  fault KIND [COUNT] [GAP_MS]   spoil the next COUNT answers (default 1); KIND is\n"
    "                                silent badcheck badseq noise echo dribble cut nack1\n"
    "                                split stale short keepspeed; GAP_MS paces dribble\n"
    "                                (default 5) and split; short keeps 3 data bytes (a\n"
    "                                select: ATQA and SAK), keepspeed ignores a speed change;\n"
    "                                card faults of command 4A: mute (the card does not\n"
    "                                hear the block; also ISO 15693 tags and HITAG\n"
    "                                transponders: their next answer is lost),\n"
    "                                wtx (S(WTX) before the I-block answer),\n"
    "                                badmac (the next answer MAC of a Plus card is spoilt)\n"
    "  fault clear | faults          drop or list the pending faults\n"
    "\n"
    "Card image files are text: \"type TYPE\" (a type of --new-card),\n"
    "\"uid 04A1B2C3\", then one line per block (page) \"NNN: XX XX ...\" with its number in\n"
    "decimal; '#' starts a comment. Blocks left out keep a fresh card's content; saved\n"
    "images list all. Plus cards add \"level 0|1|3\" and their written AES keys, one line\n"
    "each: \"key 4001: XX ... (16 bytes)\" with the key number in hexadecimal.\n"
    "An iso14443-4 card adds \"ats XX ...\" (its whole ATS, TL first: TA, TB, TC and the\n"
    "historical bytes); its application answers 60 (GetVersion) with status AF and the\n"
    "next part on each AF, the last part with status 00; anything else with 1C.\n"
    "An iso15693 tag (64 blocks of 4 bytes) adds \"afi XX [locked]\", \"dsfid XX [locked]\"\n"
    "and \"locked N N ...\" (locked blocks). Command 60 answers 00, then the tag's answer;\n"
    "01 alone when two or more tags answer at once; an EOF alone (options bit 80) moves a\n"
    "16-slot inventory to its next slot or brings the answer a write with the option flag\n"
    "held back (options bit 20 sends that EOF at once).\n"
    "A hitags transponder (64 pages of 4 bytes, page 0 the UID) answers 30 with the bit\n"
    "count and the bits; the first transponder in the field that answers is heard.\n"
    "\n"
    "Card status codes in status answers: 0A no card, 0B authentication refused,\n"
    "0C access denied, 0D not a value block, 0E no such block, 0F sector not\n"
    "authenticated, 10 not supported by the card, 11 malformed access bits (trailer\n"
    "write refused), 12 transfer without a loaded value.\n"
    "Mifare Plus statuses inside a 4A answer (after the PCB): 90 done, 06 authentication\n"
    "or access refused, 08 wrong MAC (also a wrong counter or TI), 09 no such block or key\n"
    "at this level, 0B not at this security level, 0C wrong length.\n";

}  // namespace

// Returns the same static text on every call; the caller does not own it.
const char* usageText()
{
    return kUsage;
}

// Fills out from args, which must not include the program name (main passes argv from index 1).
// Returns false with error set at the first problem, and out may then hold the options parsed so
// far. Options may repeat: a later scalar value overwrites an earlier one, while --card and
// --new-card accumulate.
bool parseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error)
{
    SimulatorOptions& o = out.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        bool hasValue = false;
        // Only long options may carry '=value', and the split happens at the first '=', so
        // '--name=a=b' sets the name to 'a=b'. A short option such as '-v=1' is not split, matches
        // nothing and falls to the unknown-option branch.
        if (arg.starts_with("--") && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasValue = true;
        }
        // Takes the value from the '=' form if there is one. Otherwise it consumes the next
        // argument by advancing i, so the loop's own increment then moves past that argument. At
        // the end of args it reports '<option> needs a value'.
        auto need = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        // Sets error to "bad WHAT: 'VALUE'" with the value escaped for printing, and returns
        // false, so a branch can end with return bad(...).
        auto bad = [&](const std::string& what) {
            error = "bad " + what + ": '" + common::escapedText(value) + "'";
            return false;
        };

        // Help overrides everything after it, but an error in an earlier argument has already
        // returned false, so '--tcp x -h' reports the bad port.
        if (arg == "-h" || arg == "--help") {
            out.mode = CommandLine::Help;
            return true;
        }
        if (arg == "-v" || arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--ctl") {
            if (!need())
                return false;
            // The control form ends parsing here. main uses only the path and the command line in
            // this mode, so options given before --ctl are parsed but have no effect.
            out.mode = CommandLine::Control;
            out.controlPath = value;
            // Everything after the socket path, options included, is joined with single spaces
            // into one command line, so '--ctl s set name A B' sends 'set name A B'.
            for (++i; i < args.size(); ++i)
                out.controlLine += (out.controlLine.empty() ? "" : " ") + args[i];
            // Both '--ctl=PATH' with nothing after it and '--ctl PATH' alone leave the line empty,
            // and they are rejected.
            if (out.controlLine.empty()) {
                error = "--ctl needs a command after the socket path";
                return false;
            }
            return true;
        } else if (arg == "--com") {
            if (!need())
                return false;
            o.comPort = platform::parseComPortName(value);
            if (!o.comPort)
                return bad("COM port (1..255)");
        } else if (arg == "--tcp" || arg == "--udp") {
            if (!need())
                return false;
            // One branch serves both transports. The port is parsed into 16 bits, and the
            // conditional expression picks which field receives it. Port 0 is kept as given, and
            // the usage text describes it as any free port.
            std::uint16_t port = 0;
            if (!common::parseUnsignedInto(value, port))
                return bad("port");
            (arg == "--tcp" ? o.tcpPort : o.udpPort) = port;
        } else if (arg == "--bind") {
            if (!need())
                return false;
            if (!platform::parseIPv4(value.c_str(), o.bindAddress))
                return bad("IPv4 address");
        } else if (arg == "--check") {
            if (!need())
                return false;
            // parseCheckMode gives an empty optional for any name outside the four it knows, and
            // the message lists the accepted names.
            const auto mode = parseCheckMode(value);
            if (!mode)
                return bad("check mode (none, sum, crc16, fcs)");
            o.framing.frame.check = *mode;
        } else if (arg == "--with-address") {
            // This is a flag: it turns addressing on by clearing disableAddress, and no option
            // here turns addressing off again.
            o.framing.frame.disableAddress = false;
        } else if (arg == "--address") {
            if (!need())
                return false;
            // The value is parsed into a full unsigned first, so values above 255 are rejected
            // instead of being narrowed; for example, 300 fails instead of becoming 44.
            unsigned a = 0;
            if (!common::parseUnsignedInto(value, a) || a > 255)
                return bad("address (0..255)");
            o.framing.address = static_cast<std::uint8_t>(a);
        } else if (arg == "--speed") {
            if (!need())
                return false;
            // Zero is refused, and so is anything above Reader::kMaxLineBaud.
            if (!common::parseUnsignedInto(value, o.baud) || o.baud == 0 || o.baud > Reader::kMaxLineBaud)
                return bad("speed (1..4000000 bit/s)");
        } else if (arg == "--pace") {
            o.pace = true;
        } else if (arg == "--name") {
            if (!need())
                return false;
            o.name = value;
        } else if (arg == "--serial") {
            if (!need())
                return false;
            std::uint32_t serial = 0;
            // The value is read in base 16, so '--serial 10' stores 0x10, which is 16.
            if (!common::parseUnsignedInto(value, serial, 16))
                return bad("serial number (hexadecimal)");
            o.serial = serial;
        } else if (arg == "--reader-image") {
            if (!need())
                return false;
            // Only the path is stored.
            o.readerImage = value;
        } else if (arg == "--rfic") {
            if (!need())
                return false;
            // An unknown chip name is reported with the names that rfChipTypeNames gives, so the
            // message lists the types the parser accepts.
            o.rfChip = parseRfChipType(value);
            if (!o.rfChip)
                return bad("RF chip (" + rfChipTypeNames() + ")");
        } else if (arg == "--rfic-image") {
            if (!need())
                return false;
            o.rfChipImage = value;
        } else if (arg == "--rfic-pass") {
            if (!need())
                return false;
            Bytes pass;
            // Exactly eight bytes are required. emplace engages the optional before the copy, and
            // the size check makes the copy fill eight bytes.
            if (!parseHexBytes(value, pass) || pass.size() != 8)
                return bad("RF chip authorisation (8 hexadecimal bytes)");
            o.rfChipPass.emplace();
            std::copy(pass.begin(), pass.end(), o.rfChipPass->begin());
        } else if (arg == "--card") {
            if (!need())
                return false;
            // Each --card appends one path, so the files keep their command-line order.
            o.cardFiles.push_back(value);
        } else if (arg == "--new-card") {
            if (!need())
                return false;
            // Splits at the first colon. With no colon, substr takes the whole text as the type,
            // and the npos test then rejects it. The UID's length is not checked here; for
            // example, 'classic1k:04A1B2C3' gives a four-byte UID.
            const auto colon = value.find(':');
            const auto type = parseCardType(value.substr(0, colon));
            Bytes uid;
            if (colon == std::string::npos || !type || !parseHexBytes(value.substr(colon + 1), uid))
                return bad("card (TYPE:UID, e.g. classic1k:04A1B2C3)");
            // Cards accumulate in command-line order as (type, UID) pairs.
            o.newCards.emplace_back(*type, uid);
        } else if (arg == "--control") {
            if (!need())
                return false;
            // Only the socket path is recorded. --control is the serving side, and --ctl is the
            // client side.
            o.controlPath = value;
        } else {
            // The message quotes the argument as typed, '=value' included, because arg has already
            // been cut at the '='.
            error = "unknown option '" + common::escapedText(args[i]) + "'";
            return false;
        }
    }
    // This check runs only after the loop, so a transport may appear anywhere among the options.
    // Help and --ctl have already returned and skip it.
    if (o.comPort == 0 && !o.tcpPort && !o.udpPort) {
        error = "no transport: give --com, --tcp or --udp";
        return false;
    }
    return true;
}

}  // namespace zelk::sim
