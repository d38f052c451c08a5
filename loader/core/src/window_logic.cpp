/*
 * Pure helpers behind the loader window. They choose what to open at startup, from the command
 * line or from firmware files in the program's folder, and decide which controls are enabled. They
 * also filter typed text and port numbers, format a file's properties, probe a COM port, and check
 * that a saved window place still shows on some screen. planStartup builds on commandLineFirmware
 * and findFirmwareFiles, and filterText takes one of the character tests as its rule; the
 * functions keep no state of their own.
 */
#include "zelk/loader/window_logic.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "zelk/platform/clock.h"
#include "zelk/platform/file_read.h"

namespace zelk::loader {

// Keeps what comes before the last slash, so "/opt/z/loader" gives "/opt/z"; a path with no slash
// gives an empty string, which findFirmwareFiles reads as the current folder.
std::string programDirectory(const std::string& executablePath)
{
    const auto slash = executablePath.rfind('/');
    return slash == std::string::npos ? std::string() : executablePath.substr(0, slash);
}

// Only the first argument counts; spaces, tabs and double quotes are cut from both ends, so "\"my
// fw.hex\" " gives my fw.hex, while an argument made only of those characters gives an empty path.
std::string commandLineFirmware(const std::vector<std::string>& args)
{
    if (args.empty())
        return {};
    const std::string& a = args.front();
    const auto first = a.find_first_not_of(" \t\"");
    if (first == std::string::npos)
        return {};
    const auto last = a.find_last_not_of(" \t\"");
    return a.substr(first, last - first + 1);
}

std::vector<FoundFile> findFirmwareFiles(const std::string& dir)
{
    // The three arrays keep one group per extension, so the result lists every .hex file, then
    // every .d33, then every .cod, each group sorted by name.
    static constexpr const char* kExtensions[] = {".hex", ".d33", ".cod"};
    std::vector<FoundFile> byExt[3];
    // A folder that cannot be opened gives an empty list, with no reason reported.
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            for (int k = 0; k < 3; ++k) {
                const std::size_t n = std::strlen(kExtensions[k]);
                // Matching ignores case, and the name must be longer than the extension, so a file
                // named only ".hex" is skipped.
                if (name.size() <= n || strcasecmp(name.c_str() + name.size() - n, kExtensions[k]) != 0)
                    continue;
                const std::string path = dir + "/" + name;
                struct stat st {};
                // Folders and links to them are not firmware files.
                if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    byExt[k].push_back({name, path});
            }
        }
        ::closedir(d);
    }
    std::vector<FoundFile> out;
    for (auto& group : byExt) {
        std::sort(group.begin(), group.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
        out.insert(out.end(), group.begin(), group.end());
    }
    return out;
}

// A command-line path wins without looking at the folder, and plan.files stays empty then;
// otherwise exactly one found file is read at once, several are offered as a list, and none leads
// to the open dialog.
StartupPlan planStartup(const std::string& commandLinePath, const std::string& programDir)
{
    StartupPlan plan;
    if (!commandLinePath.empty()) {
        plan.action = StartupPlan::ReadFile;
        plan.path = commandLinePath;
        return plan;
    }
    plan.files = findFirmwareFiles(programDir);
    if (plan.files.size() == 1) {
        plan.action = StartupPlan::ReadFile;
        plan.path = plan.files.front().path;
    } else {
        plan.action = plan.files.empty() ? StartupPlan::OpenDialog : StartupPlan::FileList;
    }
    return plan;
}

// While running, every field here except fileInfo and start is disabled; when idle, a direct link
// enables the COM and baud fields and a network link the IP fields; fileInfo and start follow only
// fileRead.
ControlStates controlStates(bool running, bool fileRead, ConnectType type)
{
    const bool idle = !running;
    const bool direct = type == ConnectType::Direct;
    return ControlStates{
        .connectType = idle,
        .comPort = idle && direct,
        .defaultBaud = idle && direct,
        .loadBaud = idle && direct,
        .ipPort = idle && !direct,
        .ipAddress = idle && !direct,
        .protocol = idle && !direct,
        .browse = idle,
        .fileInfo = fileRead,
        .start = fileRead,
    };
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool isAddressChar(char c)
{
    return isDigit(c) || c == '.';
}

// Each dropped character before the caret moves the caret one place left, so it stays after the
// same kept character: "1a2" with caret 3 and isDigit gives "12", caret 2, changed true;
// characters beyond maxLen count as dropped too.
FilteredText filterText(std::string_view text, int caret, std::size_t maxLen, bool (*allowed)(char))
{
    FilteredText out;
    out.caret = caret;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (allowed(text[i]) && out.text.size() < maxLen) {
            out.text += text[i];
        } else {
            out.changed = true;
            if (static_cast<int>(i) < caret)
                --out.caret;
        }
    }
    // Clamping also corrects a caret that was passed in outside the text.
    out.caret = std::clamp(out.caret, 0, static_cast<int>(out.text.size()));
    return out;
}

// Accepts 1 to kNumberFieldChars digits and nothing else, and only values 1 to 65535, so "", "0",
// "7a" and "70000" all give nullopt.
std::optional<std::uint16_t> ipPortFromField(std::string_view digits)
{
    if (digits.empty() || digits.size() > kNumberFieldChars)
        return std::nullopt;
    long v = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(v);
}

// On failure platform::fileProperties fills why and the result is empty; numbers are not
// zero-padded, so 9:05:03 prints as 9:5:3.
std::optional<std::string> filePropertiesText(const std::string& path, std::string& why)
{
    const auto props = platform::fileProperties(path, why);
    if (!props)
        return std::nullopt;
    auto stamp = [](std::time_t t) {
        const std::tm local = platform::localTime(t);
        char text[64];
        std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                      local.tm_hour, local.tm_min, local.tm_sec);
        return std::string(text);
    };
    return "СВОЙСТВА ФАЙЛА:\r\nДата создания:      " + stamp(props->created) +
           "\t\r\nДата изменения:    " + stamp(props->modified) + "\t\r\nРазмер: " + std::to_string(props->size) +
           " (байт)";
}

// Opens the port and closes it again at once; a missing factory, a null port or a failed open all
// give false.
bool probeComPort(const std::function<std::unique_ptr<platform::SerialPort>()>& factory, int port, std::uint32_t speed)
{
    auto p = factory ? factory() : nullptr;
    if (!p || !p->open(port, speed))
        return false;
    p->close();
    return true;
}

// A place counts as on screen when some screen holds a strip along the window's top, at least
// min(width, 50) wide and up to 20 high, with the window's top not above the screen's top; left
// -100, right 300, top 10 on a screen 0..1920 by 0..1080 gives across 300 and down 20, so it
// passes.
bool placementOnScreen(const WindowPlacement& p, const std::vector<ScreenArea>& screens)
{
    // In 64 bits: a hand-edited place may hold any numbers.
    const long long width = static_cast<long long>(p.right) - p.left;
    // A window narrower than 50 must have its whole width on the screen.
    const long long needWidth = std::min<long long>(width, 50);
    const long long stripBottom = static_cast<long long>(p.top) + std::min<long long>(p.height(), 20);
    for (const ScreenArea& s : screens) {
        const long long across = std::min<long long>(p.right, s.right) - std::max<long long>(p.left, s.left);
        const long long down = std::min<long long>(stripBottom, s.bottom) - std::max<long long>(p.top, s.top);
        if (across >= needWidth && down > 0 && p.top >= s.top)
            return true;
    }
    return false;
}

}  // namespace zelk::loader
