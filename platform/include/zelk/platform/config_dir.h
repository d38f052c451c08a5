#pragma once
#include <string>

namespace zelk::platform {

// The suite's folder of per-user settings: $XDG_CONFIG_HOME/zelk, else ~/.config/zelk; empty
// when neither variable is set. Not created here.
std::string userConfigDirectory();

// An installed program lies in <prefix>/bin with the suite's data in <prefix>/share/zelk (a
// package, `cmake --install`). Anywhere else (the build tree, a copy unpacked into a folder of
// its own) it keeps its files beside itself.
bool isInstalledProgramDirectory(const std::string& programDir);

// Where a program's read-only files (help files) are: <prefix>/share/zelk when installed, else
// the program's own folder.
std::string programDataDirectory(const std::string& programDir);

// Where a program keeps its settings file `fileName`: beside the program when it is not installed
// and its folder is writable, else in userConfigDirectory() (/tmp/zelk without a home), which is
// created here because settings files are written on demand.
std::string programSettingsPath(const std::string& programDir, const std::string& fileName);

}  // namespace zelk::platform
