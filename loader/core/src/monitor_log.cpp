/*
 * Keeps the I/O monitor's text as a bounded list of lines, and completes and writes the path it is
 * saved to. Text arrives in arbitrary pieces. A piece without a final newline leaves the last line
 * open, so the next append continues it rather than starting a new line.
 */
#include "zelk/loader/monitor_log.h"

#include <cstring>
#include <strings.h>

#include "zelk/platform/file_write.h"

namespace zelk::loader {

// Splits on '\n' and drops a '\r' just before it: appending "ab" and then "c\r\nd" leaves the
// lines "abc" and an open "d". Lines beyond cap_ are then dropped from the oldest, and their count
// is returned.
std::size_t MonitorLog::append(std::string_view text)
{
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view piece = text.substr(0, nl);
        if (nl != std::string_view::npos && !piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);
        if (lastOpen_)
            lines_.back() += piece;
        else
            lines_.emplace_back(piece);
        lastOpen_ = nl == std::string_view::npos;
        text = lastOpen_ ? std::string_view{} : text.substr(nl + 1);
    }
    std::size_t dropped = 0;
    while (lines_.size() > cap_) {
        lines_.pop_front();
        ++dropped;
    }
    return dropped;
}

void MonitorLog::clear()
{
    lines_.clear();
    lastOpen_ = false;
}

// Lines are joined with CRLF. An open last line gets none, so the text ends where the received
// text ended. The reserve counts two extra bytes per line for the line ends.
std::string MonitorLog::text() const
{
    std::size_t size = 0;
    for (const auto& l : lines_)
        size += l.size() + 2;
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        out += lines_[i];
        if (i + 1 < lines_.size() || !lastOpen_)
            out += "\r\n";
    }
    return out;
}

// The path needs a '/' and a non-empty name after it. ".txt" matches in any letter case, but only
// after at least one other character, so "/d/.txt" becomes "/d/.txt.txt". The flag tells whether
// the extension was added.
std::optional<SaveTarget> monitorSaveTarget(const std::string& chosen)
{
    const auto slash = chosen.rfind('/');
    if (slash == std::string::npos || slash + 1 == chosen.size())
        return std::nullopt;
    const std::string_view name = std::string_view(chosen).substr(slash + 1);
    constexpr std::string_view kExt = ".txt";
    const bool hasExt = name.size() > kExt.size() &&
                        strncasecmp(name.data() + name.size() - kExt.size(), kExt.data(), kExt.size()) == 0;
    if (hasExt)
        return SaveTarget{chosen, false};
    return SaveTarget{chosen + std::string(kExt), true};
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& why)
{
    // Atomically: a failed save leaves the old file whole, not emptied.
    platform::FileWriteFailure failure;
    if (platform::writeFileAtomically(path, text, &failure))
        return true;
    // `why` is written only on failure.
    why = std::strerror(failure.error);
    return false;
}

}  // namespace zelk::loader
