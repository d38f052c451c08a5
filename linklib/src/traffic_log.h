#pragma once
#include <ctime>
#include <string>

#include "zelk/link/frame.h"
#include "zelk/platform/append_file.h"
#include "zelk232.h"

namespace zelk::link {

// The text of one log entry, CR LF included; "" when `options` leave it out. Pure, for tests.
std::string formatLogEntry(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest,
                           const std::tm& localTime, int ms);

// The open log file, shared for reading by other programs; entries go to the end, the text
// it held before is kept.
class TrafficLog {
public:
    bool open(const char* fileName) { return file_.open(fileName); }
    void close() { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }
    // Appends the entry for `bytes` at the end of the file; false when it went in short.
    bool write(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest);

private:
    platform::AppendFile file_;
};

}  // namespace zelk::link
