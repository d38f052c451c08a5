#pragma once
// The POSIX file calls the portable file code makes, and what stands in for them on Windows.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace zelk::platform::detail {

#ifdef _WIN32
// Windows' C runtime has no non-blocking opens and no controlling terminals, but it turns
// CR LF into LF (and stops at Ctrl+Z) unless the file is opened binary.
inline constexpr int kOpenForReading = O_RDONLY | O_BINARY | O_NOINHERIT;
#else
// Non-blocking, so that a FIFO at the path cannot hang the program.
inline constexpr int kOpenForReading = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
#endif

// Appending to a file others may read meanwhile; a new file readable and writable by all the
// umask lets.
#ifdef _WIN32
inline constexpr int kOpenForAppending = O_RDWR | O_CREAT | O_APPEND | O_BINARY | O_NOINHERIT;
inline constexpr int kNewFileMode = _S_IREAD | _S_IWRITE;
#else
inline constexpr int kOpenForAppending = O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC;
inline constexpr int kNewFileMode = 0666;
#endif

// Renames `from` over `to`, replacing it (Windows' rename refuses an existing target).
bool replaceFile(const std::string& from, const std::string& to);

// Whether this user may write in the file or folder `path`.
bool writable(const std::string& path);

}  // namespace zelk::platform::detail
