/*
 * Replaces a file's contents atomically. The bytes go into a fresh temporary file beside the
 * target, which is synced, closed and then renamed over it, so readers see either the whole old
 * file or the whole new one. On failure the temporary is removed, and the failed step and errno
 * are recorded.
 */
#include "zelk/platform/file_write.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "file_compat.h"

namespace zelk::platform {
namespace {

#ifdef _WIN32
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT;
int syncFile(int fd) { return ::_commit(fd); }
// Windows paths are used as given, without following links.
std::string resolved(const std::string& path) { return path; }
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
int syncFile(int fd) { return ::fsync(fd); }

// The file a symbolic link names, so that saving through a link keeps the link.
std::string resolved(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer))
        return path;  // a dangling link is replaced by the file
    return buffer;
}

// The rename is durable only once the folder holding it is; a failure here loses nothing.
void syncFolderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // E.g. "/etc/x" gives "/etc", "/x" gives "/", and a bare "x" gives ".".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, FileWriteFailure* failure)
{
    auto fail = [failure](FileWriteFailure::Step step, int error) {
        if (failure)
            *failure = {step, error};
        return false;
    };
    const std::string target = resolved(path);
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    // A new file is created 0666 less the umask; an existing one keeps its permission bits.
    const int mode = replacing ? static_cast<int>(old.st_mode & 07777) : 0666;

    // Beside the target, so that the rename stays on one file system; unique per process and call.
    static std::atomic<unsigned> serial{0};
    std::string tmp;
    int fd = -1;
    // O_EXCL makes a leftover name fail with EEXIST, and the loop then tries the next serial; any
    // other error stops it.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // E.g. "notes.txt.tmp4711-0" for the first save by process 4711.
        tmp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(tmp.c_str(), kCreateFlags, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(FileWriteFailure::Create, errno);
#ifndef _WIN32
    if (replacing)
        ::fchmod(fd, static_cast<mode_t>(mode));  // the umask must not narrow a file's old rights
#endif

    // Closes the temporary if it is still open and deletes it before reporting.
    auto abandon = [&](FileWriteFailure::Step step, int error) {
        if (fd >= 0)
            ::close(fd);
        std::remove(tmp.c_str());
        return fail(step, error);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Writes at most 1 MiB per call, which also keeps the count within unsigned.
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        const auto n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes is taken as a full disk.
        if (n <= 0)
            return abandon(FileWriteFailure::Write, n < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    if (syncFile(fd) != 0)
        return abandon(FileWriteFailure::Sync, errno);
    const int closed = ::close(fd);
    // Cleared before the check, so that abandon does not close it again.
    fd = -1;
    if (closed != 0)
        return abandon(FileWriteFailure::Close, errno);
    if (!detail::replaceFile(tmp, target))
        return abandon(FileWriteFailure::Replace, errno);
#ifndef _WIN32
    syncFolderOf(target);
#endif
    return true;
}

std::string describe(const FileWriteFailure& failure)
{
    static constexpr const char* kStep[] = {"cannot create", "cannot write", "cannot sync", "cannot close",
                                            "cannot replace"};
    // Indexed by step, so the strings follow the order of the Step values.
    return std::string(kStep[failure.step]) + ": " + std::strerror(failure.error);
}

}  // namespace zelk::platform
