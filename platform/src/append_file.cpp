/*
 * Keeps one file descriptor open for appending text, opened with the shared append flags and
 * new-file mode.
 */
#include "zelk/platform/append_file.h"

#include "file_compat.h"

namespace zelk::platform {

bool AppendFile::open(const std::string& path)
{
    // Reopening closes any file already held first, so the old descriptor is not left open.
    close();
    fd_ = ::open(path.c_str(), detail::kOpenForAppending, detail::kNewFileMode);
    return fd_ >= 0;
}

void AppendFile::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool AppendFile::append(const std::string& text)
{
    const auto n = ::write(fd_, text.data(), static_cast<unsigned>(text.size()));
    // A partial write counts as failure; nothing is retried.
    return n >= 0 && static_cast<std::size_t>(n) == text.size();
}

}  // namespace zelk::platform
