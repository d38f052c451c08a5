#include "zelk/common/quoted.h"

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

TEST(EscapedText, LeavesPrintableTextAndWritesTheRestAsHexBytes)
{
    using namespace std::string_literals;
    struct Case {
        std::string in, out;
    } const cases[] = {
        {"door-1.lvd", "door-1.lvd"},
        {"Карта №5", "Карта №5"},                                  // valid UTF-8 stays as it is
        {"a\0b"s, "a\\x00b"},                                       // a NUL would cut the message
        {"\x1b[2Jgone", "\\x1B[2Jgone"},                            // a terminal's escape sequence
        {"line\r\nnext\t\x7f", "line\\x0D\\x0Anext\\x09\\x7F"},     // controls and DEL
        {"\xc2\x9b" "31m", "\\xC2\\x9B31m"},                        // C1 CSI in UTF-8 form
        {"\xcf\xf0\xe8", "\\xCF\\xF0\\xE8"},                        // windows-1251 bytes, no UTF-8
        {"\xe0\x80\xaf \xed\xa0\x80 \xf4\x90\x80\x80", "\\xE0\\x80\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {"cut \xd0", "cut \\xD0"},                                  // a sequence cut at the end
        {"C:\\x41", "C:\\\\x41"},                                   // a backslash cannot fake an escape
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapedText(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace zelk::common
