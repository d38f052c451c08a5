// kev-cli and kevplus-cli: the Mifare Classic and the Mifare Plus card issuers on the command
// line. The same operations as the windows, on the same issuer core, so both write the same
// cards; the edition linked in says which issuer runs.
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "cli_options.h"
#include "cli_view.h"
#include "zelk/common/quoted.h"
#include "zelk/common/usage_error.h"
#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/plus_issuer.h"

using namespace zelk::issuer;
using namespace zelk::issuer::cli;

namespace {

// The search stops only once the reader runs at the top speed, moving it there if need be.
constexpr unsigned kReaderSpeed = 115200;
// Mifare Plus cards need this long between two frames.
constexpr unsigned kPlusFramePauseMs = 20;

const char* Program()
{
    return ThisEdition().program;
}

int UsageError(const std::string& text)
{
    zelk::common::reportUsageError(Program(), text);
    return kExitUsage;
}

// The terminal's settings while a key is typed without echo: a signal that ends the program
// there must give the terminal its echo back first.
termios gSavedTerminal{};
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void RestoreTerminalAndEnd(int signal)
{
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    // Then end as the signal would have ended the program.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// One line of standard input, without its line end; nothing when there is none or it is
// longer than a key line can be (`tooLong` then). From a terminal it is asked for and not
// echoed: it is a key.
std::optional<std::string> ReadSecretLine(const char* prompt, bool& tooLong)
{
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
    struct sigaction previous[std::size(kPromptSignals)] = {};
    if (terminal) {
        struct sigaction restore = {};
        restore.sa_handler = RestoreTerminalAndEnd;
        ::sigemptyset(&restore.sa_mask);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &restore, &previous[i]);
        // Quiet before the prompt shows: nothing typed after it is echoed.
        termios quiet = gSavedTerminal;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fprintf(stderr, "%s", prompt);
    }
    // A longer line is read to its end all the same, so that its rest is not taken for the
    // next key's line.
    char buffer[256];
    std::size_t length = 0;
    bool got = false;
    tooLong = false;
    for (int c; (c = std::getchar()) != EOF;) {
        got = true;
        if (c == '\n')
            break;
        if (length < sizeof buffer)
            buffer[length++] = static_cast<char>(c);
        else
            tooLong = true;
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &previous[i], nullptr);
        std::fprintf(stderr, "\n");
    }
    std::optional<std::string> line;
    if (got && !tooLong)
        line.emplace(buffer, length > 0 && buffer[length - 1] == '\r' ? length - 1 : length);
    ::explicit_bzero(buffer, sizeof buffer);
    return line;
}

// Reads a key given as "-"; false after reporting why not.
bool ReadKeyFromInput(bool programmingKey, CliOptions& options)
{
    const char* option = programmingKey ? "--programming-key" : "--system-key";
    bool tooLong = false;
    std::optional<std::string> text = ReadSecretLine(programmingKey ? "Programming key: " : "System key: ", tooLong);
    if (!text) {
        UsageError(std::string(option) +
                   (tooLong ? " -: the key line is longer than 256 characters" : " -: no key on standard input"));
        return false;
    }
    std::string error;
    std::optional<zelk::Bytes> key = CheckKey(*text, programmingKey ? KeyRole::Programming : KeyRole::System, error);
    ::explicit_bzero(text->data(), text->size());
    if (!key) {
        UsageError(error);
        return false;
    }
    StoreKey(*key, programmingKey, options);
    ::explicit_bzero(key->data(), key->size());
    return true;
}

Outcome Personalise(ClassicIssuer&, int)
{
    return Outcome::Failed;  // the command line offers it to the Plus edition only
}

Outcome Personalise(PlusIssuer& issuer, int level)
{
    return issuer.Personalise(level == 1 ? PlusLevel::Level1 : PlusLevel::Level3);
}

template <class Issuer>
int RunOperation(Issuer& issuer, CliView& view, const CliOptions& o)
{
    Outcome outcome = Outcome::Failed;
    switch (o.command) {
    case Command::Personalise: outcome = Personalise(issuer, o.level); break;
    case Command::Work: outcome = issuer.MakeWorkCard(); break;
    case Command::InitSystem: outcome = issuer.MakeInitialisationCard(InitialisationCard::SystemReaders); break;
    case Command::InitNew: outcome = issuer.MakeInitialisationCard(InitialisationCard::NewReaders); break;
    case Command::Programming: outcome = issuer.MakeProgrammingCard(); break;
    case Command::Delete: outcome = issuer.DeleteCard(); break;
    default: break;
    }
    std::printf("%s\n", view.ResultLine(outcome).c_str());
    return view.StatusOf(outcome);
}

template <class Issuer>
int RunCommand(Issuer& issuer, CliView& view, const CliOptions& o)
{
    switch (o.command) {
    case Command::Identify: {
        const KeyClass opened = issuer.IdentifyCard();
        std::printf("%s\n", view.CardText().c_str());
        return view.StatusOfIdentification(opened);
    }
    case Command::Test: {
        const Outcome outcome = issuer.ListCard();
        for (const std::string& line : view.Listing())
            std::printf("%s\n", line.c_str());
        return view.StatusOfListing(outcome);
    }
    case Command::LoadSettings: {
        const Outcome outcome = issuer.LoadSettings();
        if (outcome != Outcome::Done) {
            std::printf("%s\n", view.ResultLine(outcome).c_str());
            return view.StatusOf(outcome);
        }
        std::printf("%s\n", SettingsAsOptions(view.Settings(), o.showKey).c_str());
        std::fprintf(stderr, "%s: checksum %s\n", Program(), view.Checksum().c_str());
        return kExitDone;
    }
    default: return RunOperation(issuer, view, o);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (parsed.help) {
        std::fputs(UsageText(), stdout);
        return kExitDone;
    }
    if (!parsed.error.empty())
        return UsageError(parsed.error);
    CliOptions& o = parsed.options;
    // The system key's line comes first, as the help says.
    if (o.systemKeyFromInput && !ReadKeyFromInput(false, o))
        return kExitUsage;
    if (o.programmingKeyFromInput && !ReadKeyFromInput(true, o))
        return kExitUsage;
    const bool plus = ThisEdition().family == CardFamily::Plus;

    IssuerLink link;
    if (plus) {
        link.setFramePause(kPlusFramePauseMs);
        // The traffic lines mask every request that carries a key, and its answer.
        if (o.verbose)
            link.setTrafficLog(
                {[](const std::string& line) { std::fprintf(stderr, "%s: %s\n", Program(), line.c_str()); },
                 PlusTrafficSecret});
    }
    if (o.port)
        link.useOnlyPort(static_cast<std::uint32_t>(*o.port));
    StatusSink sink;
    if (o.verbose)
        sink = [](const std::string& text) { std::fprintf(stderr, "%s: %s\n", Program(), text.c_str()); };
    // The window's start-up: one get-information command, which runs the search.
    link.Start(sink);
    if (!link.IsOpen()) {
        // A port held by another program is the likely reason: say so, -v or not.
        if (link.searchNote().empty())
            std::printf("No reader\n");
        else
            std::printf("No reader: %s\n", zelk::common::escapedText(link.searchNote()).c_str());
        return kExitNoReader;
    }
    if (o.command == Command::Find) {
        const auto& serial = link.ReaderSerial();
        std::printf("COM%u %u %2.2x.%2.2x.%2.2x.%2.2x\n", static_cast<unsigned>(link.PortNumber()), kReaderSpeed,
                    serial[0], serial[1], serial[2], serial[3]);
        return kExitDone;
    }

    CliView view(o.settings, o.yes, o.verbose);
    if (plus) {
        PlusIssuer issuer(link, view);
        return RunCommand(issuer, view, o);
    }
    ClassicIssuer issuer(link, view);
    return RunCommand(issuer, view, o);
}
