/*
 * Reads a whole regular file into memory, up to a size bound. Through the optional failure record
 * it reports whether the path was not a regular file, was too large, or failed in a system call.
 */
#include "zelk/platform/file_read.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "file_compat.h"

namespace zelk::platform {

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes, FileReadFailure* failure)
{
    auto fail = [failure](FileReadFailure::Kind kind, int error = 0) -> std::optional<std::string> {
        if (failure)
            *failure = {kind, error};
        return std::nullopt;
    };
    struct stat st {};
    // Checked before opening, so a device or FIFO is refused without being opened.
    if (::stat(path.c_str(), &st) != 0)
        return fail(FileReadFailure::System, errno);
    if (!S_ISREG(st.st_mode))
        return fail(FileReadFailure::NotRegular);
    // Non-blocking and checked again on the open file, in case the path has changed since.
    const int fd = ::open(path.c_str(), detail::kOpenForReading);
    if (fd < 0)
        return fail(FileReadFailure::System, errno);
    // Closes the descriptor on every return below, including the exception path.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return fail(FileReadFailure::System, errno);
    if (!S_ISREG(st.st_mode))
        return fail(FileReadFailure::NotRegular);
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes)
        return fail(FileReadFailure::TooLarge);
    try {
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                // Grown since fstat, or a file that reports no size: one byte past the bound
                // is enough to know it is too large.
                if (bytes.size() > maxBytes)
                    return fail(FileReadFailure::TooLarge);
                // Grows by 64 KiB but never past maxBytes + 1. E.g. a file reporting size 0 with
                // maxBytes 100 is read into 101 bytes, and filling all of them fails as too large.
                bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() + 65536, maxBytes + 1)));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // An interrupted read is retried without counting as an error.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return fail(FileReadFailure::System, errno);
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    } catch (const std::bad_alloc&) {
        // An allocation failure is reported as a system error with ENOMEM.
        return fail(FileReadFailure::System, ENOMEM);
    }
}

}  // namespace zelk::platform
