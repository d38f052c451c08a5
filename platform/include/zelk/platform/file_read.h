#pragma once
// Reading a file the user named (a firmware, a card image) without trusting what it is.
#include <cstdint>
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

}  // namespace zelk::platform
