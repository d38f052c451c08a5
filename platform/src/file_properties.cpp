/*
 * Reads a file's size and its modification and creation times through statx, putting the error
 * text in why on failure.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "zelk/platform/file_read.h"

namespace zelk::platform {

std::optional<FileProperties> fileProperties(const std::string& path, std::string& why)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    FileProperties p;
    // Where the file system reports no birth time, the status-change time stands in.
    p.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_ctime.tv_sec;
    p.modified = sx.stx_mtime.tv_sec;
    p.size = sx.stx_size;
    return p;
}

}  // namespace zelk::platform
