/*
 * Turns the issuer tool's command line into CliOptions and IssuerSettings with getopt_long, and
 * supplies the help text, the hex-key checks and the reverse direction, which is settings printed
 * as options. The Edition passed to each function decides the key length, which commands and
 * options exist and how a key is stored: Mifare Plus keys go through AesKey, Classic ones through
 * Key. ParseCommandLine stops at the first bad option and hands back ParsedCommandLine with its
 * error set. A key given as "-" only raises a flag and leaves the reading to the caller.
 * SettingsAsOptions writes options that ParseCommandLine reads back.
 */
#include "cli_options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <string.h>
#include <utility>

#include "zelk/common/quoted.h"
#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/issuer/plus_issuer.h"
#include "zelk/platform/port_names.h"

namespace zelk::issuer::cli {

namespace {

// Command names are matched exactly against the single non-option argument; the personalise entry
// is skipped in the Classic edition, so there that name ends in "unknown command".
constexpr std::pair<const char*, Command> kCommands[] = {
    {"find", Command::Find},
    {"identify", Command::Identify},
    {"work", Command::Work},
    {"init-system", Command::InitSystem},
    {"init-new", Command::InitNew},
    {"programming", Command::Programming},
    {"delete", Command::Delete},
    {"test", Command::Test},
    {"load-settings", Command::LoadSettings},
    {"personalise", Command::Personalise},
};

// The help text; "@P" stands for the program, "@W" for its window, "@K" for a key example and
// "@N" for the bytes of a key.
const char kUsageHead[] = R"(Usage: @P [OPTIONS] COMMAND

Issues the @F cards of the access-control system on a desktop reader: the
operations of the window @W, writing the same card contents, for scripts at a production
desk. One card per run; one line of result on standard output and the exit status below.

Commands:
)";

// Appended to the command list only for the Mifare Plus edition; kLevelOption and
// kClassicAllowedOption below are added the same way.
const char kPersonaliseCommand[] =
    R"(  personalise    bring a delivered card (security level 0) to level 3 with every key the
                 transport key; status 6 for a card already there ("Уже SL3!") and for
                 one that is not Mifare Plus
)";

const char kCommonCommands[] = R"(  find           search the COM ports for the reader; prints its port, line speed and
                 serial number: "COM3 115200 1a.2b.3c.4d"
  identify       what the card on the reader is; a work card with its number
  work           make a work card from a clean card, or give a work card a new number
  init-system    initialisation card for system readers (working sector, system key)
  init-new       initialisation card for new readers (sector 1, transport key)
  programming    programming card carrying every setting below
  delete         delete a card from the system; a programming card only with --yes
  test           list the card's sectors and which key opens each
  load-settings  read the settings of a programming card and print them as options that
                 can be given back; its checksum goes to standard error

Reader:
  -p, --port N           use COM N only (1..255 or COMN) instead of searching the ports
)";

const char kLevelOption[] = R"(
Personalisation:
  --level 3|1            personalise: the level the card ends at [3]; 1 is the service
                         procedure (level-1 access conditions, no switch to level 3)
)";

const char kSettings[] = R"(
Settings (defaults in brackets; nothing is saved between runs):
  --cell N               cell the initialisation cards give, 0..7 [0]
  --system-key HEX|-     system key: exactly @N bytes, each one or two hexadecimal
                         digits, such as @K;
                         "-" reads it from standard input (a line of at most 256
                         characters; a terminal does not echo it),
                         which keeps it out of the process list [all 00, no key:
                         @Z]
  --working-sector N     sector holding the card number, 0..39 [2]
  --enabled-cells LIST   cells the readers serve, such as 0,2,5; cell 0 always is [0]
  --format N             standard interface format [1]: 0 DS1990 emulation, 1 Wiegand 26,
                         2 Wiegand 37, 3 KSF (Wiegand 33), 4 Wiegand 40, 5 Wiegand 42,
                         6 Wiegand 34
  --bit-length N         instead of --format: data bits, 0 (DS1990) or 7..64 [24]
  --flags HEX            with --bit-length: parity bits, 80 leading, 40 leading inverted,
                         01 trailing, 02 trailing inverted [83]
  --number-mode N        how the reader obtains the card number [0]: 0 protected memory
                         only, 1 UID on successful authentication, 2 UID on failed
                         authentication, 3 UID without authentication (no work cards),
                         4 DEDAZU, 5 no code
  --increment 0|1        count the code up after a work card [1]
  --facility N           facility, a 32-bit signed number; a programming card holds
                         0..255 only [0]
  --code N               code, 0..65535 [0]
  --mask HEX             mask, up to 8 bytes, the first most significant; missing bytes
                         are 0 [00.00.00.00.00.00.00.00]
)";

// BuildUsage puts this ahead of kTail, so the Plus-only test keys sit among the settings, just
// before --programming-key.
const char kClassicAllowedOption[] =
    R"(  --classic-allowed      the readers also accept Mifare Classic cards (a programming card
                         carries it) [off]
  --test-key N=HEX       test key N (1..5), 16 bytes; the window offers the test keys as
                         system keys, and personalise tries test key 5 on a card already at
                         level 3 [the test keys built into every copy of @W and
                         @P]
)";

// Ends with the "Exit status:" heading; BuildUsage follows it with one line per kExitTexts entry.
const char kTail[] = R"(  --programming-key HEX|-
                         key of sector 1 of the programming cards, @N bytes; "-" reads it
                         from standard input, after the system key [the key built into
                         every copy of @W and @P, so their cards are compatible]

Other:
  -y, --yes              answer OK to the questions (deleting a programming card asks
                         twice); without it they are answered Cancel
      --show-key         load-settings: print the system key in the clear; otherwise it
                         is printed as "--system-key -"
  -v, --verbose          the reader search, the card status and every message on
                         standard error as they come@V
  -h, --help             this text

Output: "MESSAGE | CARD", the operation's last message (OK when it showed none) and what
the card is afterwards, such as "OK | Рабочая карта 1:2"; identify prints the card, test
one line per sector, find and load-settings as above.

Exit status:
)";

// Fills @V in the Plus edition; the Classic edition gets an empty string, so its --verbose line
// ends at "as they come".
const char kVerbosePlus[] = R"(, and every reader command's
                         TX and RX line and card command's line (keys shown as **))";

// Replaces every occurrence and resumes the search after the inserted text, so a replacement that
// itself contains `from` is not expanded again: for "@P or @P" with "kev" the second search starts
// at index 3 and finds the marker at 7.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The exit statuses with their meaning, for the help text.
constexpr std::pair<ExitStatus, const char*> kExitTexts[] = {
    {kExitDone, "done"},
    {kExitNoReader, "no reader found"},
    {kExitUsage, "bad command line (nothing was sent to the reader)"},
    {kExitSettings, "the settings do not allow this operation (system key, facility, bit length, number mode, code)"},
    {kExitNoCard, "no card on the reader"},
    {kExitUnknownCard, "unknown card: none of the keys opens it"},
    {kExitWrongCard, "a card of another kind: a programming card where another was needed, or no programming card"},
    {kExitWriteError, "write error: blocks written before it stay written; run again with the card"},
    {kExitReadError, "read error on the programming card"},
    {kExitCancelled, "a question was answered Cancel (give --yes)"},
};

// Joins the sections in a fixed order, adding the Plus-only ones, then fills the markers. @V and
// @Z go in before @P, @W, @K and @N, so any of those markers inside their texts would still be
// filled. The exit-status lines come last, each built in a 160-byte buffer as indent, number and
// meaning.
std::string BuildUsage(const Edition& edition)
{
    const bool plus = edition.family == CardFamily::Plus;
    std::string text = kUsageHead;
    if (plus)
        text += kPersonaliseCommand;
    text += kCommonCommands;
    if (plus)
        text += kLevelOption;
    text += kSettings;
    if (plus)
        text += kClassicAllowedOption;
    text += kTail;
    ReplaceAll(text, "@V", plus ? kVerbosePlus : "");
    // kev refuses a key of zeros for programming cards; its work cards then fail at the trailer.
    ReplaceAll(text, "@Z",
               plus ? "refused (status 3) for work, system-reader and programming cards"
                    : "refused (status 3) for programming cards; work and system-reader\n"
                      "                         cards meet a write error (status 7)");
    ReplaceAll(text, "@F", plus ? "Mifare Plus" : "Mifare Classic");
    ReplaceAll(text, "@P", edition.program);
    ReplaceAll(text, "@W", edition.window);
    ReplaceAll(text, "@K", edition.keyExample);
    ReplaceAll(text, "@N", std::to_string(edition.keyLength));
    for (const auto& [status, meaning] : kExitTexts) {
        char line[160];
        std::snprintf(line, sizeof line, "  %d  %s\n", static_cast<int>(status), meaning);
        text += line;
    }
    return text;
}

// What the issuer's hex parser reads: hex digits and its separators, and nothing else, so a
// text accepted here is read in full.
bool OnlyHexText(std::string_view text)
{
    // Newline, carriage return, space, comma, dash and dot; any other non-hex character fails the
    // text, while an empty text passes and leaves the byte count to the caller.
    constexpr std::string_view kSeparators = "\n\r ,-.";
    for (char c : text)
        if (common::hexValue(c) < 0 && kSeparators.find(c) == std::string_view::npos)
            return false;
    return true;
}

// "0,2,5": the enabled cells as a bit mask; cell 0 is in it whether listed or not.
std::optional<std::uint8_t> ParseCells(std::string_view text)
{
    // Starts with bit 0 set so that cell 0 is always served: "2,5" gives 0x01 | 0x04 | 0x20 =
    // 0x25, and a repeated cell just sets its bit again.
    std::uint8_t mask = 0x01;
    // An empty list is refused rather than meaning cell 0 alone.
    if (text.empty())
        return std::nullopt;
    while (true) {
        const std::size_t comma = text.find(',');
        // Any item that is not a number in 0..kMaxCell fails the whole list.
        const auto cell = common::parseSigned(text.substr(0, comma), 0, kMaxCell);
        if (!cell)
            return std::nullopt;
        mask = static_cast<std::uint8_t>(mask | (1u << *cell));
        if (comma == std::string_view::npos)
            return mask;
        // Drops the item and its comma, so a trailing comma leaves an empty item for the next
        // pass.
        text.remove_prefix(comma + 1);
    }
}

// Inverse of ParseCells: it always opens with 0, then lists each further set bit, so 0x25 prints
// "0,2,5" and 0x00 still prints "0".
std::string CellsText(std::uint8_t mask)
{
    std::string text = "0";
    for (int cell = 1; cell <= kMaxCell; ++cell)
        if (mask & (1u << cell))
            text += "," + std::to_string(cell);
    return text;
}

// Reads hex parity flags with or without a 0x prefix, so "0x83" and "83" both read as 0x83; any
// bit outside kParityFlags refuses the value.
std::optional<std::uint8_t> ParseFlags(std::string_view text)
{
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    const auto value = common::parseUnsigned(text, 16, 0xFF);
    if (!value || (*value & ~std::uint64_t{kParityFlags}) != 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(*value);
}

}  // namespace

// The text is built on the first call and kept in a function-local static, so the pointer stays
// valid for the program's life; later calls return that same text whatever edition they pass.
const char* UsageText(const Edition& edition)
{
    static const std::string text = BuildUsage(edition);
    return text.c_str();
}

// Checks a key's text in three steps (characters, digit groups, byte count) before parsing it, so
// that ParseHex then fills exactly edition.keyLength bytes. On refusal it writes into error a
// message naming the option for the role. With a keyLength of 6, "a0.a1.a2.a3.a4.a5" passes, while
// "a0a1a2a3a4" fails with "this key has 5".
std::optional<Bytes> CheckKey(std::string_view text, KeyRole role, std::string& error, const Edition& edition)
{
    const char* option = role == KeyRole::Programming ? "--programming-key"
                         : role == KeyRole::Test      ? "--test-key"
                                                      : "--system-key";
    const std::string wanted = std::string(option) + " takes " + std::to_string(edition.keyLength) +
                               " hexadecimal bytes, such as " + edition.keyExample;
    if (!OnlyHexText(text)) {
        error = wanted + "; it holds a character that is neither a hexadecimal digit nor a separator";
        return std::nullopt;
    }
    // Count the bytes as the parser reads them: a group of digits is a byte per two digits, or
    // one byte when it is a single digit. An odd group longer than that ("556") would leave its
    // last digit a byte of its own: a digit missing or one too many, never what was meant.
    std::size_t bytes = 0;
    // Separators advance one character at a time, and digit runs count as bytes: "5.a0b1" is one
    // byte plus two, whereas "556" is refused as a group of three.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t digits = 0;
        while (at + digits < text.size() && common::hexValue(text[at + digits]) >= 0)
            ++digits;
        if (digits > 1 && digits % 2 != 0) {
            error = wanted + "; a group of " + std::to_string(digits) + " digits is no whole number of bytes";
            return std::nullopt;
        }
        bytes += digits == 1 ? 1 : digits / 2;
        at += digits == 0 ? 1 : digits;
    }
    if (bytes != edition.keyLength) {
        error = wanted + "; this key has " + std::to_string(bytes);
        return std::nullopt;
    }
    // ParseHex's returned count is not needed here, since the checks above have already fixed it
    // at key.size().
    Bytes key(edition.keyLength);
    ParseHex(text, key.data(), key.size());
    const auto all = [&key](std::uint8_t value) {
        return std::all_of(key.begin(), key.end(), [value](std::uint8_t b) { return b == value; });
    };
    // Only the programming key refuses uniform 00 or FF; a system key of zeros is how "no key" is
    // written.
    if (role == KeyRole::Programming && (all(0x00) || all(0xFF))) {
        // A key of zeros is never sent, and the transport key would open every clean card.
        error = "--programming-key cannot be all 00 or all FF";
        return std::nullopt;
    }
    return key;
}

// Plus keys are copied into an AesKey and Classic keys into a Key, so bytes must hold at least
// that type's size, which CheckKey's length check supplies when edition.keyLength matches it.
// Programming keys are stored as raw arrays, system keys as formatted text.
void StoreKey(const Bytes& bytes, bool programmingKey, CliOptions& o, const Edition& edition)
{
    if (edition.family == CardFamily::Plus) {
        AesKey key{};
        std::copy_n(bytes.begin(), key.size(), key.begin());
        if (programmingKey)
            o.settings.plusKeys.programmingKey = key;
        else
            o.settings.systemKey = FormatPlusKey(key);
        ::explicit_bzero(key.data(), key.size());
        return;
    }
    Key key{};
    std::copy_n(bytes.begin(), key.size(), key.begin());
    if (programmingKey)
        o.settings.programmingKey = key;
    else
        o.settings.systemKey = FormatKey(key);
}

// Fills ParsedCommandLine option by option and returns at the first error. Options may repeat,
// with the last value winning, but mixing --format with --bit-length or --flags is refused after
// the loop.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const Edition& edition)
{
    // Long-only option codes start at 256, above any short option letter getopt_long can return,
    // so the switch can tell them apart.
    enum {
        optCell = 256,
        optSystemKey,
        optWorkingSector,
        optEnabledCells,
        optFormat,
        optBitLength,
        optFlags,
        optNumberMode,
        optIncrement,
        optFacility,
        optCode,
        optMask,
        optProgrammingKey,
        optShowKey,
        optLevel,
        optClassicAllowed,
        optTestKey,
    };
    // --level, --classic-allowed and --test-key are listed for both editions; in the Classic
    // edition the switch refuses them with the same wording as an unrecognised option.
    static const option kOptions[] = {
        {"port", required_argument, nullptr, 'p'},
        {"cell", required_argument, nullptr, optCell},
        {"system-key", required_argument, nullptr, optSystemKey},
        {"working-sector", required_argument, nullptr, optWorkingSector},
        {"enabled-cells", required_argument, nullptr, optEnabledCells},
        {"format", required_argument, nullptr, optFormat},
        {"bit-length", required_argument, nullptr, optBitLength},
        {"flags", required_argument, nullptr, optFlags},
        {"number-mode", required_argument, nullptr, optNumberMode},
        {"increment", required_argument, nullptr, optIncrement},
        {"facility", required_argument, nullptr, optFacility},
        {"code", required_argument, nullptr, optCode},
        {"mask", required_argument, nullptr, optMask},
        {"programming-key", required_argument, nullptr, optProgrammingKey},
        {"level", required_argument, nullptr, optLevel},
        {"classic-allowed", no_argument, nullptr, optClassicAllowed},
        {"test-key", required_argument, nullptr, optTestKey},
        {"yes", no_argument, nullptr, 'y'},
        {"show-key", no_argument, nullptr, optShowKey},
        {"verbose", no_argument, nullptr, 'v'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    ParsedCommandLine parsed;
    CliOptions& o = parsed.options;
    IssuerSettings& s = o.settings;
    const bool plus = edition.family == CardFamily::Plus;
    // No system key until one is given: a key of zeros, as long as the edition's keys.
    if (plus)
        s.systemKey = FormatPlusKey(AesKey{});
    // The level flag and the two format flags are checked only after the loop and the command
    // lookup, so option order does not matter.
    bool levelGiven = false;
    bool formatGiven = false;
    bool customGiven = false;
    // Stores the message and returns a copy of parsed; fields filled before the error stay set
    // beside it.
    auto fail = [&parsed](std::string text) {
        parsed.error = std::move(text);
        return parsed;
    };

    optind = 0;  // a fresh scan, also when called twice
    opterr = 0;  // unknown options are reported below, once
    int c;
    // The leading colon in ":p:yvh" makes a missing value come back as ':' rather than '?', so the
    // ':' case can give its own message.
    while ((c = getopt_long(argc, argv, ":p:yvh", kOptions, nullptr)) != -1) {
        // Options without a value leave optarg null; an empty view is used instead, so the
        // comparisons below need no null check.
        const std::string_view arg = optarg ? optarg : "";
        std::string error;
        switch (c) {
        case 'p':
            // A port number or a COMN name gives a value above 0; any result not above 0 fails.
            if (const int port = platform::parseComPortName(arg); port > 0)
                o.port = port;
            else
                return fail("--port takes a COM port number 1..255");
            break;
        case optCell:
            if (const auto v = common::parseSigned(arg, 0, kMaxCell))
                s.cell = static_cast<int>(*v);
            else
                return fail("--cell takes 0..7");
            break;
        case optSystemKey:
        case optProgrammingKey: {
            const bool programming = c == optProgrammingKey;
            // A "-" only records that the key comes from standard input. A later key given on the
            // command line clears that flag again, so "--system-key - --system-key <hex>" keeps
            // the hex key.
            if (arg == "-") {
                (programming ? o.programmingKeyFromInput : o.systemKeyFromInput) = true;
                break;
            }
            const std::optional<Bytes> key =
                CheckKey(arg, programming ? KeyRole::Programming : KeyRole::System, error, edition);
            if (!key)
                return fail(error);
            StoreKey(*key, programming, o, edition);
            (programming ? o.programmingKeyFromInput : o.systemKeyFromInput) = false;
            break;
        }
        case optWorkingSector:
            // The range is 0 to kSectors4K - 1, the 0..39 of the message.
            if (const auto v = common::parseSigned(arg, 0, cards::classic::kSectors4K - 1))
                s.workingSector = static_cast<int>(*v);
            else
                return fail("--working-sector takes 0..39");
            break;
        case optEnabledCells:
            if (const auto v = ParseCells(arg))
                s.enabledCells = *v;
            else
                return fail("--enabled-cells takes cell numbers 0..7 separated by commas, such as 0,2,5");
            break;
        case optFormat:
            // --format takes an index into kStandardFormats and switches to standard mode;
            // --bit-length and --flags switch away from it.
            if (const auto v = common::parseSigned(arg, 0, static_cast<long long>(kStandardFormats.size()) - 1)) {
                s.standardFormat = true;
                s.standardFormatIndex = static_cast<int>(*v);
                formatGiven = true;
            } else {
                return fail("--format takes a standard format 0..6");
            }
            break;
        case optBitLength:
            // The value must pass both the numeric range and IsValidBitLength.
            if (const auto v = common::parseSigned(arg, kDs1990BitLength, kMaxBitLength);
                v && IsValidBitLength(int(*v))) {
                s.standardFormat = false;
                s.bitLength = static_cast<int>(*v);
                customGiven = true;
            } else {
                return fail("--bit-length takes 0 or 7..64");
            }
            break;
        case optFlags:
            if (const auto v = ParseFlags(arg)) {
                s.standardFormat = false;
                s.interfaceFlags = *v;
                customGiven = true;
            } else {
                return fail("--flags takes hexadecimal parity bits: 80, 40, 01 and 02 combined, such as 83");
            }
            break;
        case optNumberMode:
            if (const auto v = common::parseSigned(arg, 0, static_cast<long long>(kNumberModeNames.size()) - 1))
                s.numberMode = static_cast<int>(*v);
            else
                return fail("--number-mode takes 0..5");
            break;
        case optIncrement:
            // Only the exact texts 0 and 1 are accepted; "01" or "true" are refused.
            if (arg == "0" || arg == "1")
                s.increment = arg == "1";
            else
                return fail("--increment takes 0 or 1");
            break;
        case optFacility:
            // The whole 32-bit signed range is accepted here.
            if (const auto v = common::parseSigned(arg, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int32_t>::max()))
                s.facility = static_cast<std::int32_t>(*v);
            else
                return fail("--facility takes a 32-bit signed number");
            break;
        case optCode:
            if (const auto v = common::parseSigned(arg, 0, kMaxCode))
                s.code = static_cast<int>(*v);
            else
                return fail("--code takes 0..65535");
            break;
        case optMask: {
            // The ninth slot lets ParseHex count past eight, so nine or more bytes fail; accepted
            // text is then stored in the form ParseMask and FormatMask give it.
            std::array<std::uint8_t, 9> bytes{};
            if (!OnlyHexText(arg) || ParseHex(arg, bytes.data(), bytes.size()) > 8)
                return fail("--mask takes up to 8 hexadecimal bytes, such as 00.00.00.00.00.00.00.01");
            s.mask = FormatMask(ParseMask(arg));
            break;
        }
        case optLevel:
            if (!plus)
                return fail("unknown option --level");
            if (arg != "3" && arg != "1")
                return fail("--level takes 3 or 1");
            o.level = arg == "1" ? 1 : 3;
            levelGiven = true;
            break;
        case optClassicAllowed:
            if (!plus)
                return fail("unknown option --classic-allowed");
            s.classicAllowed = true;
            break;
        case optTestKey: {
            if (!plus)
                return fail("unknown option --test-key");
            // N is the text before '=' and counts from 1, so "2=..." fills testKeys[1]; with no
            // '=' the whole text is tried as N, and the npos check refuses it.
            const std::size_t equals = arg.find('=');
            const auto n =
                common::parseSigned(arg.substr(0, equals), 1, static_cast<long long>(s.plusKeys.testKeys.size()));
            if (equals == std::string_view::npos || !n)
                return fail("--test-key takes N=HEX with N 1..5");
            const std::optional<Bytes> key = CheckKey(arg.substr(equals + 1), KeyRole::Test, error, edition);
            if (!key)
                return fail(error);
            std::copy(key->begin(), key->end(), s.plusKeys.testKeys[static_cast<std::size_t>(*n - 1)].begin());
            break;
        }
        case 'y': o.yes = true; break;
        case optShowKey: o.showKey = true; break;
        case 'v': o.verbose = true; break;
        // Help ends the scan at once, so options after it go unchecked and no command is needed.
        case 'h': parsed.help = true; return parsed;
        // argv[optind - 1] is the option that lacked its value, quoted by escapedText.
        case ':': return fail("option " + common::escapedText(argv[optind - 1]) + " needs a value");
        default:
            // An unknown short option leaves its letter in optopt; for an unknown long option the
            // whole argument is quoted instead.
            if (optopt > 0 && optopt < 128)
                return fail(std::string("unknown option -") + static_cast<char>(optopt));
            return fail("unknown option " + common::escapedText(argv[optind - 1]));
        }
    }
    if (formatGiven && customGiven)
        return fail("--format and --bit-length/--flags exclude each other");
    // After the loop, optind points at the first non-option argument; exactly one must remain, and
    // it is the command.
    if (optind >= argc)
        return fail(std::string("give a command: ") + (plus ? "personalise, " : "") +
                    "find, identify, work, init-system, init-new, programming, delete, test, load-settings");
    if (optind + 1 < argc)
        return fail("give one command");
    const std::string_view name = argv[optind];
    for (const auto& [text, command] : kCommands) {
        if (command == Command::Personalise && !plus)
            continue;
        if (name == text) {
            // --level and --show-key are tied to their commands here, once the command is known.
            if (levelGiven && command != Command::Personalise)
                return fail("--level goes with personalise only");
            o.command = command;
            if (o.showKey && command != Command::LoadSettings)
                return fail("--show-key goes with load-settings only");
            return parsed;
        }
    }
    return fail("unknown command " + common::escapedText(name));
}

// Writes options in the order and spelling ParseCommandLine accepts, so the line can be given
// back; --port, --programming-key and --test-key are not part of it. The system key appears in the
// clear only with showKey and a key that parses; otherwise it is "-", which means reading it from
// standard input.
std::string SettingsAsOptions(const IssuerSettings& s, bool showKey, const Edition& edition)
{
    const bool plus = edition.family == CardFamily::Plus;
    std::string line = "--cell " + std::to_string(s.cell);
    line += " --system-key ";
    if (showKey && plus) {
        const std::optional<AesKey> key = ParsePlusKey(s.systemKey);
        line += key ? FormatPlusKey(*key) : "-";
    } else if (showKey) {
        const std::optional<Key> key = ParseKey(s.systemKey);
        line += key ? FormatKey(*key) : "-";
    } else {
        line += "-";
    }
    line += " --working-sector " + std::to_string(s.workingSector);
    line += " --enabled-cells " + CellsText(s.enabledCells);
    // A standard format prints its index, and anything else prints both --bit-length and --flags,
    // so the line never mixes the two and passes the exclusion check.
    if (s.standardFormat) {
        line += " --format " + std::to_string(s.standardFormatIndex);
    } else {
        char flags[8];
        // "%2.2x" gives at least two lowercase digits (0x01 as "01", 0x83 as "83"), and masking
        // with kParityFlags keeps only bits ParseFlags accepts.
        std::snprintf(flags, sizeof flags, "%2.2x", s.interfaceFlags & kParityFlags);
        line += " --bit-length " + std::to_string(s.bitLength) + " --flags " + flags;
    }
    line += " --number-mode " + std::to_string(s.numberMode);
    line += std::string(" --increment ") + (s.increment ? "1" : "0");
    line += " --facility " + std::to_string(s.facility);
    line += " --code " + std::to_string(s.code);
    // The mask goes through ParseMask and FormatMask, so it is printed in the same form --mask
    // stores.
    line += " --mask " + FormatMask(ParseMask(s.mask));
    // --classic-allowed exists only in the Plus edition, so the Classic edition never prints it.
    if (plus && s.classicAllowed)
        line += " --classic-allowed";
    return line;
}

}  // namespace zelk::issuer::cli
