/*
 * Turns the hidsim command line into a HidSimCommandLine in one of three modes. Help and --ctl end
 * the scan as soon as they are met. Every other option adjusts a single reader model or adds a
 * keyboard or mouse model. After the scan the devices are laid out with all keyboards and mice
 * first and the reader last, and only the serving mode requires --dir.
 */
#include "zelk/hidsim/hid_sim_options.h"

#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"

namespace zelk::hidsim {

namespace {

// Returned by hidSimUsage, which main prints for -h or --help.
const char kUsage[] =
    "Usage: hidsim --dir DIR [options]\n"
    "       hidsim --ctl SOCKET COMMAND...\n"
    "Simulated USB HID devices for lvd_um: a keyboard-emulation reader with its vendor\n"
    "collection (usage page FF00, usage 1), feature report 3 holding its 128-byte\n"
    "configuration record and input report 3 carrying test output. Each device is a socket\n"
    "hidraw<N> in DIR; programs use them with ZELK_HID_SIM=DIR in their environment.\n"
    "\n"
    "  --dir DIR            folder for the device sockets (created if missing); one that\n"
    "                       another simulator answers in is not taken over\n"
    "  --record FILE        the reader's record is loaded from FILE when it exists and\n"
    "                       saved after every change (8 lines of 16 hex bytes); a record\n"
    "                       that cannot be saved is a failed write and changes nothing\n"
    "  --manufacturer TEXT  the reader's manufacturer string (default \"ZELK (www.zelk.ru)\")\n"
    "  --product TEXT       the reader's product string (default \"RFID reader\")\n"
    "  --serial TEXT        the reader's serial-number string (default 00000001)\n"
    "  --version HH         device version byte of the record (default 12)\n"
    "  --jumpers HH         jumper byte of the record (default 01)\n"
    "  --keyboard, --mouse  put a plain keyboard or mouse with the reader's manufacturer\n"
    "                       string before the reader (repeatable)\n"
    "  --no-reader          publish only the keyboards and mice\n"
    "  --control PATH       serve line commands on a Unix socket: up to 32 clients; one\n"
    "                       silent for 30 s is closed, and when all are taken the one\n"
    "                       idle longest makes room for a newcomer\n"
    "  --ctl PATH CMD...    send one command to a running hidsim, print the reply\n"
    "  -h, --help           this text\n"
    "\n"
    "Control commands (\"device N\" first addresses another device than the first):\n"
    "  report TEXT                 the reader sends TEXT as input report 3 (a card read)\n"
    "  report-id ID TEXT           the same with another report id\n"
    "  get record | set record HEX the configuration record, 128 bytes\n"
    "  fault KIND [COUNT]          refuse the next COUNT requests of a kind: getfeature,\n"
    "                              setfeature, getinput, open (answered as a device another\n"
    "                              program holds); short-feature answers the next feature\n"
    "                              reads with half the report\n"
    "  fault clear                 drop pending faults\n"
    "  unplug | plug               the device leaves (open hosts see it gone) or returns\n"
    "  state                       open or closed\n"
    "\n"
    "Prints \"hidsim: ready DIR\" once serving; SIGINT or SIGTERM end it and remove the sockets.\n";

// Reads one byte written as hex digits: parseUnsignedInto gets 16 as its base, and any value above
// 0xFF is refused, so "1ff" (511) fails. out is written only on success, so a bad value leaves the
// record byte as it was.
bool byteValue(const std::string& text, std::uint8_t& out)
{
    unsigned v = 0;
    if (!common::parseUnsignedInto(text, v, 16) || v > 0xFF)
        return false;
    out = static_cast<std::uint8_t>(v);
    return true;
}

}  // namespace

const char* hidSimUsage()
{
    return kUsage;
}

// Options are applied in the order given, so a failure or a help request part way through leaves
// out partly filled. Options that come after -h are never checked at all.
bool parseHidSimCommandLine(const std::vector<std::string>& args, HidSimCommandLine& out, std::string& error)
{
    HidDeviceModel reader = makeReaderModel();
    std::string recordFile;
    bool withReader = true;
    std::vector<HidDeviceModel> decoys;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the next argument as this option's value and advances i past it, so the loop does
        // not read the value as an option. A trailing option with no value fails with its own name
        // in the error.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            v = args[++i];
            return true;
        };
        // Scratch value shared by the options that are parsed before being stored.
        std::string v;
        if (arg == "-h" || arg == "--help") {
            out.mode = HidSimCommandLine::Help;
            return true;
        }
        // --ctl takes the socket path and then joins every remaining argument with single spaces.
        // For example, "--ctl s device 1 state" gives controlLine "device 1 state". Because this
        // returns at once, control mode needs no --dir.
        if (arg == "--ctl") {
            if (!value(out.controlPath))
                return false;
            for (std::size_t k = i + 1; k < args.size(); ++k)
                out.controlLine += (k > i + 1 ? " " : "") + args[k];
            if (out.controlLine.empty()) {
                error = "--ctl needs a command after the socket path";
                return false;
            }
            out.mode = HidSimCommandLine::Control;
            return true;
        }
        if (arg == "--dir") {
            if (!value(out.folder))
                return false;
        } else if (arg == "--record") {
            if (!value(recordFile))
                return false;
        } else if (arg == "--manufacturer" || arg == "--product" || arg == "--serial") {
            if (!value(v))
                return false;
            (arg == "--manufacturer" ? reader.manufacturer : arg == "--product" ? reader.product : reader.serial) = v;
        } else if (arg == "--version" || arg == "--jumpers") {
            if (!value(v))
                return false;
            // --version fills record byte 1 and --jumpers fills record byte 2.
            if (!byteValue(v, reader.record[arg == "--version" ? 1 : 2])) {
                error = arg + " is one hexadecimal byte";
                return false;
            }
        } else if (arg == "--keyboard" || arg == "--mouse") {
            // The manufacturer passed here only seeds the model; it is replaced when the devices
            // are laid out below.
            decoys.push_back(arg == "--keyboard" ? makeKeyboardModel(*reader.manufacturer)
                                                 : makeMouseModel(*reader.manufacturer));
        } else if (arg == "--no-reader") {
            withReader = false;
        } else if (arg == "--control") {
            if (!value(out.controlPath))
                return false;
        } else {
            error = "unknown option '" + common::escapedText(arg) + "'";
            return false;
        }
    }
    // Reached only in serving mode, since help and --ctl have already returned.
    if (out.folder.empty()) {
        error = "give the device folder with --dir";
        return false;
    }
    for (auto& d : decoys) {
        // The decoys share the reader's manufacturer string as given, whatever the order.
        d.manufacturer = reader.manufacturer;
        // Keyboards and mice get an empty record-file name.
        out.devices.push_back({std::move(d), {}});
    }
    // The reader's index equals the number of keyboards and mice. With two --keyboard options the
    // reader is device 2, so control lines must say "device 2", because an unprefixed line goes to
    // device 0.
    if (withReader)
        out.devices.push_back({std::move(reader), recordFile});
    // This count is what main prints in its ready line.
    out.deviceCount = out.devices.size();
    return true;
}

}  // namespace zelk::hidsim
