#pragma once
// A file written to at its end only, as a log is: other programs may read it meanwhile, and
// what it held before stays.
#include <cstddef>
#include <string>

namespace zelk::platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens or creates `path`; false when it cannot be.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Appends all of `text`; false when it went in short.
    bool append(const std::string& text);

private:
    int fd_ = -1;
};

}  // namespace zelk::platform
