/*
 * Wraps renames and write-access checks over the POSIX and Windows runtimes.
 */
#include "file_compat.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zelk::platform::detail {

bool replaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    // With write-through, the move returns only once it is on disk.
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool writable(const std::string& path)
{
#ifdef _WIN32
    // Mode 2 asks for write permission.
    return ::_access(path.c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

}  // namespace zelk::platform::detail
