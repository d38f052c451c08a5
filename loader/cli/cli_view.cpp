/*
 * Implements the loader's view for a terminal, sending the engine's texts, log, questions and
 * progress to stdout and stderr with carriage returns removed. Colour is used only when stdout is
 * a terminal and NO_COLOR is unset. Each question is answered from CliAnswers first, then on the
 * terminal when stdin and stderr are both terminals, and declined otherwise. Output and prompts
 * share one mutex, so text from different threads does not interleave. runningChanged(false)
 * raises the done signal that the main loop waits on, and sessionFinished counts successes and can
 * switch auto mode off once maxLoads is reached.
 */
#include "cli_view.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "zelk/loader/bootloader_class.h"

namespace zelk::loader {

namespace {

// The engine's texts end their lines with CR LF; a terminal wants LF.
std::string terminalText(const std::string& text)
{
    // Removes every CR and keeps the LF: "A\r\nB" becomes "A\nB".
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r')
            out += c;
    return out;
}

}  // namespace

CliView::CliView(std::string firmwarePath, CliAnswers answers, bool monitor, bool verbose, platform::StopSignal& done)
    : path_(std::move(firmwarePath)),
      answers_(std::move(answers)),
      monitor_(monitor),
      verbose_(verbose),
      interactive_(isatty(STDIN_FILENO) && isatty(STDERR_FILENO)),
      colour_(isatty(STDOUT_FILENO) && !std::getenv("NO_COLOR")),
      done_(done)
{
}

void CliView::print(std::FILE* out, const std::string& text, const char* colour)
{
    // The mutex is not recursive, and ask() takes the same one, so neither may call the other
    // while it holds the lock.
    std::lock_guard lock(mutex_);
    const std::string t = terminalText(text);
    if (colour && colour_)
        std::fprintf(out, "\033[%sm%s\033[0m", colour, t.c_str());
    else
        std::fputs(t.c_str(), out);
    std::fflush(out);
}

void CliView::setText(ViewText which, const std::string& text)
{
    if (which == ViewText::StatusLine) {
        // The status line is printed only in verbose mode and only when it changes; empty texts
        // are dropped.
        if (!verbose_ || text == status_ || text.empty())
            return;
        status_ = text;
        print(stderr, "> " + text + "\n");
        return;
    }
    // The title is always printed; the other texts are printed only in verbose mode.
    if (which == ViewText::Title || verbose_)
        print(stderr, "# " + text + "\n");
}

void CliView::appendLog(const std::string& text, LogColour colour)
{
    // Indexed by the LogColour value, so its order must follow that enum; the null entry prints
    // without colour.
    static constexpr const char* kColours[] = {"31", "34", nullptr, "32"};
    print(stdout, text, kColours[static_cast<int>(colour)]);
}

void CliView::monitorLine(const std::string& line)
{
    if (monitor_)
        print(stdout, line);
}

void CliView::setProgressRange(int max)
{
    progressMax_ = max;
    lastPercent_ = -1;
}

void CliView::setProgress(int pos)
{
    if (!verbose_ || progressMax_ <= 0)
        return;
    // Uses 64-bit arithmetic and clamps pos to max, so 450 of 1000 gives 45. A line is printed
    // only when the tens digit changes. After a reset, -1/10 truncates to 0, so 0..9 % stays
    // silent and the first line appears at 10 %.
    const int percent = static_cast<int>(100LL * std::min(pos, progressMax_) / progressMax_);
    if (percent / 10 == lastPercent_ / 10)
        return;
    lastPercent_ = percent;
    print(stderr, "> " + std::to_string(percent) + "%\n");
}

std::string CliView::ask(const std::string& prompt)
{
    std::lock_guard lock(mutex_);
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    // At end of input or on a read error it returns an empty string, which the callers treat as
    // no, cancel or skip.
    if (!std::getline(std::cin, line))
        return {};
    return line;
}

MsgAnswer CliView::messageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons buttons)
{
    print(stderr, caption + ": " + text + "\n");
    if (buttons == MsgButtons::Ok)
        return MsgAnswer::Ok;
    // The command-line answer comes first, then the terminal; with neither, the answer is no.
    bool yes = false;
    if (answers_.versionAnswer) {
        yes = *answers_.versionAnswer;
    } else if (interactive_) {
        const std::string line = ask("[y/n] ");
        // Only an answer starting with y, Y, д or Д counts as yes; anything else, including an
        // empty line, is no.
        yes = line.starts_with("y") || line.starts_with("Y") || line.starts_with("д") || line.starts_with("Д");
    } else {
        print(stderr, "(no answer given: --version-answer yes|no)\n");
    }
    print(stderr, yes ? "-> yes\n" : "-> no\n");
    return yes ? MsgAnswer::Yes : MsgAnswer::No;
}

std::optional<int> CliView::chooseFirmware(const std::vector<FirmwareRow>& rows)
{
    if (answers_.firmwareRow) {
        // The row is 0-based but the message shows it 1-based: --firmware 5 with 3 rows is stored
        // as 4 and reported as "--firmware 5: the file holds only 3".
        if (*answers_.firmwareRow < static_cast<int>(rows.size()))
            return answers_.firmwareRow;
        print(stderr, "--firmware " + std::to_string(*answers_.firmwareRow + 1) + ": the file holds only " +
                          std::to_string(rows.size()) + " firmwares\n");
        return std::nullopt;
    }
    std::string table = "Выбор прошивки:\n";
    for (std::size_t i = 0; i < rows.size(); ++i)
        table += "  " + std::to_string(i + 1) + ". " + rows[i].name + "  " + rows[i].hardware + "  " + rows[i].version +
                 "\n";
    print(stderr, table);
    if (!interactive_) {
        print(stderr, "(no firmware chosen: --firmware N)\n");
        return std::nullopt;
    }
    // strtol gives 0 for empty or non-numeric input, which falls outside 1..size and cancels;
    // typing "2" selects row 1.
    const long n = std::strtol(ask("Firmware number (empty to cancel): ").c_str(), nullptr, 10);
    if (n < 1 || n > static_cast<long>(rows.size()))
        return std::nullopt;
    return static_cast<int>(n - 1);
}

AuthReply CliView::authorisationDialog(const AuthPrompt& prompt)
{
    print(stderr, "Авторизация: данные авторизации: " + prompt.data + "\n");
    // An authorisation answer from the command line takes precedence over --auth-skip.
    if (answers_.authAnswer)
        return {AuthAction::Authorise, *answers_.authAnswer};
    if (answers_.authSkip || !interactive_) {
        print(stderr, "(not authorising)\n");
        return {AuthAction::Skip, {}};
    }
    const std::string line = ask("Answer (hex; empty: do not authorise; ?: request again): ");
    if (line.empty())
        return {AuthAction::Skip, {}};
    if (line == "?")
        return {AuthAction::RequestAgain, {}};
    return {AuthAction::Authorise, line};
}

void CliView::fileRead(const std::string& path, const std::string& listing)
{
    if (verbose_)
        print(stderr, path + "\n" + listing);
}

void CliView::runningChanged(bool running)
{
    // Only the transition to stopped raises done, which ends the main loop.
    if (running)
        return;
    done_.raise();
}

void CliView::autoModePause(unsigned ms)
{
    if (verbose_)
        print(stderr, "(next session in " + std::to_string(ms) + " ms)\n");
}

void CliView::sessionFinished(bool success)
{
    if (!success)
        return;
    ++successes_;
    // successes_ is atomic because main() reads it from another thread; auto mode is switched off
    // only when a limit and an engine were both given.
    if (maxLoads_ > 0 && successes_ >= maxLoads_ && engine_)
        engine_->setAutoMode(false);
}

}  // namespace zelk::loader
