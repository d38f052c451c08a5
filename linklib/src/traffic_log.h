#pragma once
#include <ctime>
#include <string>

#include "zelk/link/frame.h"
#include "zelk232.h"

namespace zelk::link {

// The text of one log entry, CR LF included; "" when `options` leave it out. Pure, for tests.
std::string formatLogEntry(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest,
                           const std::tm& localTime, int ms);

// The open log file.
class TrafficLog {
public:
    ~TrafficLog() { close(); }
    bool open(const char* fileName);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    // Appends the entry for `bytes` at the end of the file; false when it went in short.
    bool write(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest);

private:
    int fd_ = -1;
};

}  // namespace zelk::link
