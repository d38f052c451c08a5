/*
 * Chooses where the program finds its data and keeps its settings. An installed program in a bin
 * folder reads data from ../share/zelk beside it and saves settings in the user's config folder. A
 * program run from anywhere else uses its own folder for data, and for settings too when it can
 * write there.
 */
#include "zelk/platform/config_dir.h"

#include <cstdlib>
#include <filesystem>

#include "file_compat.h"

namespace zelk::platform {

namespace {

constexpr const char* kDataSubdir = "/../share/zelk";

bool isDirectory(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::string withoutTrailingSlash(std::string dir)
{
    // Stops at one character, so a bare "/" stays the root.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

}  // namespace

std::string userConfigDirectory()
{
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
    const std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
    // E.g. "/usr/local/bin/" counts as installed when /usr/local/bin/../share/zelk is a folder.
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
    if (!isInstalledProgramDirectory(dir) && detail::writable(dir))
        return dir + "/" + fileName;
    std::string folder = userConfigDirectory();
    if (folder.empty())
        folder = "/tmp/zelk";
    // The settings file is written on demand, so its folder has to be there already.
    for (const std::string& d : {folder.substr(0, folder.rfind('/')), folder}) {
        std::error_code ec;
        if (std::filesystem::create_directory(d, ec))
            std::filesystem::permissions(d, std::filesystem::perms::owner_all, ec);
    }
    return folder + "/" + fileName;
}

}  // namespace zelk::platform
