/*
 * Tests log formatting without a file. The first test gives formatLogEntry the same request, time
 * and 123 ms in every case, varying only Options, LineWidth, direction and bytes. The second gives
 * formatTimestamp separators that differ from the pattern's "/" and ":", so their replacement is
 * visible.
 */
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "time_format.h"
#include "traffic_log.h"

namespace zelk::link {
namespace {

TLogInfo defaults()
{
    TLogInfo info{};
    info.Size = sizeof info;
    // Each string fits its field, so strcpy stays within the struct.
    std::strcpy(info.FileName, "Zelk232.log");
    std::strcpy(info.DateFormat, "dd/mm/yyyy hh:nn:ss\".\"zzz ");
    std::strcpy(info.RequestMark, "> ");
    std::strcpy(info.AnswerMark, "< ");
    return info;
}

std::tm sampleTime()
{
    std::tm t{};
    t.tm_mday = 25;
    // tm_mon 11 and tm_year 104 print as month 12 and year 104 + 1900, after the offsets
    // formatTimestamp adds.
    t.tm_mon = 11;
    t.tm_year = 104;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

TEST(TrafficLog, FormatsEntries)
{
    const Bytes request = {0xFD, 0x05, 0x00, 0xFF, 0x00, 0x71, 0xFE};
    Bytes twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = static_cast<std::uint8_t>(i);
    Bytes echoed = request;
    // The answer follows a full copy of the request, so the echo case can drop that copy.
    echoed.insert(echoed.end(), {0xFD, 0x05, 0x2A, 0x55, 0x1A, 0x24, 0xFE});

    struct Case {
        const char* what;
        std::uint16_t options;
        std::uint8_t lineWidth;
        bool isRequest;
        Bytes bytes;
        std::string expected;
    };
    // Date separator '/' and time separator ':' as in the C locale.
    const Case cases[] = {
        {"request not selected", 0x02, 0, true, request, ""},
        {"plain request", 0x01, 0, true, request, "FD 05 00 FF 00 71 FE \r\n"},
        {"time stamp", 0x09, 0, true, request, "25/12/2004 13:05:09.123 FD 05 00 FF 00 71 FE \r\n"},
        {"mark", 0x11, 0, true, request, "> FD 05 00 FF 00 71 FE \r\n"},
        {"answer mark", 0x12, 0, false, {0xFD, 0xFE}, "< FD FE \r\n"},
        {"echo dropped", 0x06, 0, false, echoed, "FD 05 2A 55 1A 24 FE \r\n"},
        {"no echo, unchanged", 0x06, 0, false, {0xFD, 0x05}, "FD 05 \r\n"},
        {"echo kept without 04",
         0x02,
         0,
         false,
         {0xFD, 0x05, 0x00, 0xFF, 0x00, 0x71, 0xFE, 0x01},
         "FD 05 00 FF 00 71 FE 01 \r\n"},
        // Prefix "> " (P = 2), width 11: bytes may start at columns 2, 5 and 8, not at 11 >= 11 - 2.
        {"broken lines", 0x11, 11, true, {1, 2, 3, 4, 5, 6, 7}, "> 01 02 03 \r\n  04 05 06 \r\n  07 \r\n"},
        {"width too small to break", 0x11, 4, true, {1, 2, 3}, "> 01 02 03 \r\n"},
        {"dump layout", 0x91, 0, true, twenty,
         "> 00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F \r\n  10 11 12 13 \r\n"},
        {"empty answer", 0x02, 0, false, {}, "\r\n"},
    };
    const TLogInfo base = defaults();
    for (const auto& c : cases) {
        // Each case starts from the defaults, so one case's options never carry over to the next.
        TLogInfo info = base;
        info.Options = c.options;
        info.LineWidth = c.lineWidth;
        EXPECT_EQ(formatLogEntry(info, c.isRequest, c.bytes, request, sampleTime(), 123), c.expected) << c.what;
    }
}

TEST(TrafficLog, TimeStampNotation)
{
    struct Case {
        const char* format;
        std::string expected;
    };
    const Case cases[] = {
        {"dd/mm/yyyy hh:nn:ss\".\"zzz ", "25.12.2004 13-05-09.007 "},
        {"yy-m-d h:n:s z", "04-12-25 13-5-9 7"},
        {"'at' hh\"h\"", "at 13h"},
        {"\"unterminated", "unterminated"},
    };
    // With the 7 ms passed here, "zzz" prints "007" and "z" prints "7".
    for (const auto& c : cases)
        EXPECT_EQ(formatTimestamp(c.format, sampleTime(), 7, '.', '-'), c.expected) << c.format;
}

}  // namespace
}  // namespace zelk::link
