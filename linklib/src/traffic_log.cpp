#include "traffic_log.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "time_format.h"
#include "zelk/common/hex.h"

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
    fd_ = ::open(fileName, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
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
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm local{};
    ::localtime_r(&tv.tv_sec, &local);
    const std::string entry =
        formatLogEntry(info, isRequest, bytes, lastRequest, local, static_cast<int>(tv.tv_usec / 1000));
    if (entry.empty())
        return true;
    const ssize_t n = ::write(fd_, entry.data(), entry.size());
    if (n == static_cast<ssize_t>(entry.size()))
        return true;
    if (::isatty(STDERR_FILENO)) [[maybe_unused]]
        auto beep = ::write(STDERR_FILENO, "\a", 1);
    return false;
}

}  // namespace zelk::link
