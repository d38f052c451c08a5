#pragma once
// What the loader's window decides, free of any toolkit, so that tests reach it directly.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/loader/loader_settings.h"
#include "zelk/loader/stored_settings.h"
#include "zelk/platform/serial_port.h"

namespace zelk::loader {

// The program's own folder: its path up to the last '/'.
std::string programDirectory(const std::string& executablePath);

// The firmware file named on the command line: the first argument, blanks and quotes around it
// removed (a file manager or a shortcut may quote it). Empty when there is none.
std::string commandLineFirmware(const std::vector<std::string>& args);

struct FoundFile {
    std::string name;
    std::string path;
};

// Regular files of `dir` ending in ".hex", then ".d33", then ".cod", in any letter case;
// by name within each extension.
std::vector<FoundFile> findFirmwareFiles(const std::string& dir);

// How the window gets its firmware file at start-up.
struct StartupPlan {
    enum Action {
        ReadFile,    // `path`: from the command line, or the one file in the program folder
        OpenDialog,  // nothing found: the open-file dialog
        FileList,    // several found: the file list dialog over `files`
    };
    Action action = OpenDialog;
    std::string path;
    std::vector<FoundFile> files;
};
StartupPlan planStartup(const std::string& commandLinePath, const std::string& programDir);

// Which controls the user may change now.
struct ControlStates {
    bool connectType, comPort, defaultBaud, loadBaud, ipPort, ipAddress, protocol, browse, fileInfo, start;
};
ControlStates controlStates(bool running, bool fileRead, ConnectType type);

// A field that takes only some characters, cut at `maxLen` of them: the text with every other
// character removed and where the caret stands in it afterwards.
struct FilteredText {
    std::string text;
    int caret = 0;
    bool changed = false;
};
FilteredText filterText(std::string_view text, int caret, std::size_t maxLen, bool (*allowed)(char));
bool isDigit(char c);
bool isHexDigit(char c);
// A digit or the dot of a dotted address.
bool isAddressChar(char c);

inline constexpr std::size_t kNumberFieldChars = 6;
inline constexpr std::size_t kAuthFieldChars = 64;
inline constexpr std::size_t kIpAddressChars = 15;  // "255.255.255.255"

// A network port typed in its field: 1..65535, nothing for anything else.
std::optional<std::uint16_t> ipPortFromField(std::string_view digits);

// "СВОЙСТВА ФАЙЛА:..." for the file's properties box, or nothing with the system's reason.
std::optional<std::string> filePropertiesText(const std::string& path, std::string& why);

// A screen's usable area, right and bottom exclusive.
struct ScreenArea {
    int left = 0, top = 0, right = 0, bottom = 0;
};
// Whether a window put back at `p` can be reached: a piece of its top edge, where it is taken
// to be moved, lies on one of `screens`. A place saved on a screen since removed, or edited
// by hand, is not.
bool placementOnScreen(const WindowPlacement& p, const std::vector<ScreenArea>& screens);

// Whether COM `port` can be opened at `speed` now; it is closed again at once.
bool probeComPort(const std::function<std::unique_ptr<platform::SerialPort>()>& factory, int port, std::uint32_t speed);

}  // namespace zelk::loader
