#pragma once
// The issuers' command line: the command, every issuer setting as an option named after it, and
// the settings of a programming card written back as such options. The edition decides the key
// length and the commands and options that only the Mifare Plus issuer has. Every value is checked
// against its range here, because the issuer takes its settings as the window's controls
// would hold them and does not check them again.
#include <optional>
#include <string>
#include <string_view>

#include "edition.h"
#include "zelk/common/bytes.h"
#include "zelk/issuer/issuer_settings.h"
#include "zelk/issuer/plus_card_access.h"

namespace zelk::issuer::cli {

// Exit statuses: 0 when the command did what it was asked, otherwise what stopped it.
enum ExitStatus : int {
    kExitDone = 0,
    kExitNoReader = 1,     // no reader found on the ports searched (or on COM N with -p N)
    kExitUsage = 2,        // a bad command line; nothing was sent to the reader
    kExitSettings = 3,     // the issuer refused the settings for this operation
    kExitNoCard = 4,       // no card on the reader
    kExitUnknownCard = 5,  // none of the issuer's keys opens the card
    kExitWrongCard = 6,    // a card of another kind than the operation needs (also: already at level 3)
    kExitWriteError = 7,   // a write failed; blocks written before it stay written
    kExitReadError = 8,    // a programming card could not be read
    kExitCancelled = 9,    // a question was answered Cancel (no --yes)
};

enum class Command {
    Find,
    Identify,
    Work,
    InitSystem,
    InitNew,
    Programming,
    Delete,
    Test,
    LoadSettings,
    Personalise,  // Mifare Plus only: a delivered card to level 3 (or level 1)
};

struct CliOptions {
    Command command = Command::Find;
    IssuerSettings settings;
    // -p N: only COM N is used; otherwise the ports are searched.
    std::optional<int> port;
    // personalise: the security level the card ends at, 3 or (the service procedure) 1.
    int level = 3;
    // "-" for a key: it comes from standard input (a line each, system key first).
    bool systemKeyFromInput = false;
    bool programmingKeyFromInput = false;
    bool yes = false;      // answer OK to the issuer's questions
    bool showKey = false;  // load-settings: print the system key in the clear
    bool verbose = false;  // link and card texts on standard error as they come
};

// The whole command line: the options, or --help, or the text of the usage error (which never
// repeats a key given on the line). Keys given as "-" are read afterwards, by the caller.
struct ParsedCommandLine {
    CliOptions options;
    bool help = false;
    std::string error;  // empty: parsed
};
ParsedCommandLine ParseCommandLine(int argc, char** argv, const Edition& edition = ThisEdition());

// The keys the command line takes, by the option that gives them.
enum class KeyRole { System, Programming, Test };

// Checks a key text, given on the line or read from standard input: exactly the edition's key
// length (6 or 16 bytes) of hexadecimal text, each byte one or two digits, in the separators the
// window's key box takes. The key's bytes on success, otherwise the reason in `error` (which
// names the option, never the key).
std::optional<Bytes> CheckKey(std::string_view text, KeyRole role, std::string& error,
                              const Edition& edition = ThisEdition());
// Puts a key CheckKey() accepted where the issuer of the edition takes it.
void StoreKey(const Bytes& key, bool programmingKey, CliOptions& options, const Edition& edition = ThisEdition());

// The settings as options that give them back: "--cell 3 --system-key ... --mask ...". The
// system key is written "-" (read from standard input when passed back) unless `showKey`.
// The programming key is not among them: it is not on a programming card.
std::string SettingsAsOptions(const IssuerSettings& settings, bool showKey, const Edition& edition = ThisEdition());

// --help: commands, options and the exit statuses.
const char* UsageText(const Edition& edition = ThisEdition());

}  // namespace zelk::issuer::cli
