#pragma once
// Reading a file the user named (a firmware, a card image) without trusting what it is.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace zelk::platform {

struct FileReadFailure {
    enum Kind { System, NotRegular, TooLarge } kind = System;
    int error = 0;  // errno, for System
};

// The whole of a regular file of at most `maxBytes`. Anything else is refused before it is
// opened (a FIFO would wait for a writer, a device might never end or, being a port, change
// its lines on opening); the bound holds also for a file that grows while it is read. Nothing
// is thrown, not even when memory runs out.
std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t maxBytes,
                                           FileReadFailure* failure = nullptr);

// A file's dates and size as a file's property sheet shows them. Where the file system keeps
// no creation time, the last status change stands in for it.
struct FileProperties {
    std::time_t created = 0;
    std::time_t modified = 0;
    std::uint64_t size = 0;
};
// Nothing, with the system's text in `why`, when the file cannot be looked at.
std::optional<FileProperties> fileProperties(const std::string& path, std::string& why);

}  // namespace zelk::platform
