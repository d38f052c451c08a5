#include "single_port_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zelk/platform/port_names.h"

namespace zelk::issuer::cli {

namespace {

// What an interrupted run leaves behind, for the signal handler; plain buffers, as a handler
// may call no more than unlink and rmdir.
char gEntry[PATH_MAX];
char gFolder[PATH_MAX];

void RemoveAndDie(int signal)
{
    ::unlink(gEntry);
    ::rmdir(gFolder);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void CopyPath(char (&to)[PATH_MAX], const std::string& from)
{
    const std::size_t n = std::min(from.size(), sizeof to - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

SinglePortFolder::~SinglePortFolder()
{
    if (!entry_.empty())
        ::unlink(entry_.c_str());
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

bool SinglePortFolder::Publish(int port, std::string& error)
{
    const std::string name = platform::comPortName(port);
    const std::string path = platform::comDevicePath(port);
    // The device itself, so the entry does not depend on the folder it was found through.
    char device[PATH_MAX];
    struct stat st {};
    if (path.empty() || !::realpath(path.c_str(), device) || ::stat(device, &st) != 0 || !S_ISCHR(st.st_mode)) {
        error = name + " is no serial device" + (path.empty() ? std::string() : " (" + path + ")");
        return false;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kev-cli-port.XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        error = "cannot make a port folder in " + pattern.substr(0, pattern.rfind('/')) + ": " + std::strerror(errno);
        return false;
    }
    folder_ = buffer.data();
    entry_ = folder_ + "/" + name;
    if (::symlink(device, entry_.c_str()) != 0) {
        error = "cannot make " + entry_ + ": " + std::strerror(errno);
        entry_.clear();
        return false;
    }
    ::setenv("ZELK_PORT_DIR", folder_.c_str(), 1);
    // Interrupted during the search or a card operation, the folder still goes.
    CopyPath(gEntry, entry_);
    CopyPath(gFolder, folder_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, RemoveAndDie);
    return true;
}

}  // namespace zelk::issuer::cli
