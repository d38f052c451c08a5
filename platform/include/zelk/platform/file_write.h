#pragma once
// Saving a file for the user so that it is either the old file or the whole new one.
#include <string>
#include <string_view>

namespace zelk::platform {

struct FileWriteFailure {
    enum Step { Create, Write, Sync, Close, Replace } step = Create;
    int error = 0;  // errno of the failed step
};

// Writes `bytes` to a new file beside `path`, flushes and syncs it, and renames it over `path`.
// On any failure (full disk, no permission, a close error) the temporary file is removed, the
// old file stays whole and false is returned with the step and errno in `failure`. A symbolic
// link at `path` is followed, so the file it names is replaced, not the link. The new file
// keeps the permission bits of the one it replaces.
bool writeFileAtomically(const std::string& path, std::string_view bytes, FileWriteFailure* failure = nullptr);

// "cannot write: No space left on device", and the like: what failed, for a message.
std::string describe(const FileWriteFailure& failure);

}  // namespace zelk::platform
