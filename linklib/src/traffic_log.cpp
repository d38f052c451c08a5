/*
 * Turns one request or answer into a line of hex text and appends it to the log file.
 * formatLogEntry does no I/O. It filters by the Options bits, drops a leading echo of the last
 * request from answers, and prepends an optional time stamp and mark. It then writes each byte as
 * two hex digits and a space, either wrapped at LineWidth or in rows of 16, indenting continuation
 * lines to the prefix width. TrafficLog::write supplies the current local time, and when the
 * append fails it sounds an alert.
 */
#include "traffic_log.h"

#include <algorithm>
#include <cstring>

#include "time_format.h"
#include "zelk/common/hex.h"
#include "zelk/platform/alert_sound.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/locale_time.h"

namespace zelk::link {

namespace {

std::string fieldText(const char* field, std::size_t size)
{
    // strnlen stops at the field size, so a field filled without a terminating zero still yields
    // at most `size` characters.
    return std::string(field, strnlen(field, size));
}

}  // namespace

std::string formatLogEntry(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest,
                           const std::tm& localTime, int ms)
{
    const unsigned opt = info.Options;
    if (!(opt & (isRequest ? ZELK_LOG_REQUESTS : ZELK_LOG_ANSWERS)))
        return {};
    // The echo is dropped only when the answer begins with the whole last request. Whatever
    // follows the echo is kept and logged.
    if (!isRequest && (opt & ZELK_LOG_DROP_ECHO) && bytes.size() >= lastRequest.size() &&
        std::equal(lastRequest.begin(), lastRequest.end(), bytes.begin()))
        bytes = bytes.subspan(lastRequest.size());

    std::string out;
    if (opt & ZELK_LOG_TIMESTAMP) {
        if (opt & ZELK_LOG_LOCALE_TIME)
            out = platform::localeTimestamp(localTime);
        else
            out = formatTimestamp(fieldText(info.DateFormat, sizeof info.DateFormat), localTime, ms,
                                  platform::localeDateSeparator(), platform::localeTimeSeparator());
    }
    if (opt & ZELK_LOG_MARKS)
        out += isRequest ? fieldText(info.RequestMark, sizeof info.RequestMark)
                         : fieldText(info.AnswerMark, sizeof info.AnswerMark);

    const std::size_t prefix = out.size();
    const std::string indent(prefix, ' ');
    const bool dump = opt & ZELK_LOG_DUMP;
    const std::size_t width = info.LineWidth;
    // Wrapping needs room for at least one byte after the prefix. With prefix 2 and width 4, 2 + 2
    // < 4 fails, so no line is broken.
    const bool wrap = !dump && width > 0 && prefix + 2 < width;

    std::size_t column = prefix;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // With prefix 2 and width 11, bytes start at columns 2, 5 and 8. The next would start at
        // 11, and 11 >= 9 breaks the line. Dumps instead break before every sixteenth byte.
        const bool newLine = dump ? (i > 0 && i % 16 == 0) : (wrap && column >= width - 2);
        if (newLine) {
            out += "\r\n";
            out += indent;
            column = prefix;
        }
        common::appendHex(out, bytes[i]);
        out += ' ';
        column += 3;
        // The extra space after the eighth byte splits each dump row into two groups of eight.
        if (dump && i % 16 == 7) {
            out += ' ';
            ++column;
        }
    }
    // Every entry ends in CR LF, so an empty answer is logged as a bare line break.
    out += "\r\n";
    return out;
}

bool TrafficLog::write(const TLogInfo& info, bool isRequest, ByteView bytes, ByteView lastRequest)
{
    // A closed log counts as success, so callers need not check for it.
    if (!file_.isOpen())
        return true;
    const platform::LocalTime now = platform::localTimeNow();
    const std::string entry = formatLogEntry(info, isRequest, bytes, lastRequest, now.tm, now.ms);
    // An entry that the options filter out writes nothing and still succeeds.
    if (entry.empty())
        return true;
    if (file_.append(entry))
        return true;
    platform::alertSound();
    return false;
}

}  // namespace zelk::link
