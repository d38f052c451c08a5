#include "traffic_log.h"

#include <fcntl.h>

#ifdef _WIN32
#include <sys/stat.h>

#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>

#include "time_format.h"
#include "zelk/common/hex.h"
#include "zelk/platform/clock.h"

namespace zelk::link {

namespace {

std::string fieldText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

}  // namespace

std::string formatLogEntry(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest,
                           const std::tm& localTime, int ms)
{
    const unsigned opt = info.Options;
    if (!(opt & (isRequest ? ZELK_LOG_REQUESTS : ZELK_LOG_ANSWERS)))
        return {};
    if (!isRequest && (opt & ZELK_LOG_DROP_ECHO) && bytes.size() >= lastRequest.size() &&
        std::equal(lastRequest.begin(), lastRequest.end(), bytes.begin()))
        bytes = bytes.subspan(lastRequest.size());

    std::string out;
    if (opt & ZELK_LOG_TIMESTAMP) {
        if (opt & ZELK_LOG_LOCALE_TIME)
            out = localeTimestamp(localTime);
        else
            out = formatTimestamp(fieldText(info.DateFormat, sizeof info.DateFormat), localTime, ms,
                                  localeDateSeparator(), localeTimeSeparator());
    }
    if (opt & ZELK_LOG_MARKS)
        out += isRequest ? fieldText(info.RequestMark, sizeof info.RequestMark)
                         : fieldText(info.AnswerMark, sizeof info.AnswerMark);

    const std::size_t prefix = out.size();
    const std::string indent(prefix, ' ');
    const bool dump = opt & ZELK_LOG_DUMP;
    const std::size_t width = info.LineWidth;
    const bool wrap = !dump && width > 0 && prefix + 2 < width;

    std::size_t column = prefix;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const bool newLine = dump ? (i > 0 && i % 16 == 0) : (wrap && column >= width - 2);
        if (newLine) {
            out += "\r\n";
            out += indent;
            column = prefix;
        }
        common::appendHex(out, bytes[i]);
        out += ' ';
        column += 3;
        if (dump && i % 16 == 7) {
            out += ' ';
            ++column;
        }
    }
    out += "\r\n";
    return out;
}

bool TrafficLog::open(const char* fileName)
{
    close();
    // Shared for reading by other programs; entries go to the end, existing text is kept.
#ifdef _WIN32
    fd_ = ::_open(fileName, O_RDWR | O_CREAT | O_APPEND | O_BINARY | O_NOINHERIT, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(fileName, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
#endif
    return fd_ >= 0;
}

void TrafficLog::close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TrafficLog::write(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest)
{
    if (fd_ < 0)
        return true;
    const platform::LocalTime now = platform::localTimeNow();
    const std::string entry = formatLogEntry(info, isRequest, bytes, lastRequest, now.tm, now.ms);
    if (entry.empty())
        return true;
    const auto n = ::write(fd_, entry.data(), static_cast<unsigned>(entry.size()));
    if (n >= 0 && static_cast<std::size_t>(n) == entry.size())
        return true;
#ifdef _WIN32
    MessageBeep(MB_OK);
#else
    if (::isatty(STDERR_FILENO)) [[maybe_unused]]
        auto beep = ::write(STDERR_FILENO, "\a", 1);
#endif
    return false;
}

}  // namespace zelk::link
