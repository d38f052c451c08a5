/*
 * Finds where the program reads its bundled data and where it writes settings, starting from the
 * directory that holds the executable. That directory counts as installed when its last component
 * is "bin" and a sibling share/zelk exists. An installed program reads data from share/zelk and
 * writes settings under the user's config folder. Otherwise data are read beside the program, and
 * settings are written there too when that directory is writable.
 */
#include "zelk/common/config_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zelk::common {

namespace {

constexpr const char* kDataSubdir = "/../share/zelk";

bool isDirectory(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string withoutTrailingSlash(std::string dir)
{
    // A lone "/" is kept, so "/usr/bin//" becomes "/usr/bin" and "/" stays "/".
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

std::string userConfigDirectory()
{
    // An empty variable counts as unset. Returns empty when neither variable is usable.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/zelk";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/zelk";
    return {};
}

bool isInstalledProgramDirectory(const std::string& programDir)
{
    const std::string dir = withoutTrailingSlash(programDir);
    const auto slash = dir.rfind('/');
    // Without a slash the whole string is the last component, so a plain "bin" also matches.
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    return last == "bin" && isDirectory(dir + kDataSubdir);
}

std::string programDataDirectory(const std::string& programDir)
{
    const std::string dir = withoutTrailingSlash(programDir.empty() ? std::string(".") : programDir);
    return isInstalledProgramDirectory(dir) ? dir + kDataSubdir : dir;
}

std::string programSettingsPath(const std::string& programDir, const std::string& fileName)
{
    const std::string dir = withoutTrailingSlash(programDir.empty() ? std::string(".") : programDir);
    if (!isInstalledProgramDirectory(dir) && ::access(dir.c_str(), W_OK) == 0)
        return dir + "/" + fileName;
    // Falls back to /tmp/zelk when no user folder is known. The parent is made first, because
    // mkdir creates one level only.
    std::string folder = userConfigDirectory();
    if (folder.empty())
        folder = "/tmp/zelk";
    ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + fileName;
}

}  // namespace zelk::common
