#include "zelk/common/code_page.h"

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

TEST(CodePage, Windows1251UpperHalf)
{
    // From the code page's published mapping table.
    struct Case {
        std::uint8_t byte;
        char16_t unicode;
    };
    constexpr Case cases[] = {
        {0x41, u'A'},   {0x7F, 0x007F}, {0x80, 0x0402}, {0x88, 0x20AC}, {0x98, 0xFFFD},  // undefined
        {0xA0, 0x00A0}, {0xA8, u'Ё'},   {0xB8, u'ё'},   {0xB9, u'№'},   {0xC0, u'А'},
        {0xCF, u'П'},   {0xDF, u'Я'},   {0xE0, u'а'},   {0xFF, u'я'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp1251ToUnicode(c.byte), c.unicode) << std::hex << int(c.byte);
    EXPECT_EQ(cp1251ToUtf8("\xD1\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xE5\xEB\xFC \xB9"
                           "1"),
              "Считыватель №1");
    EXPECT_EQ(cp1251ToUtf8(""), "");
}

TEST(CodePage, Utf8OfCodePoints)
{
    // Encodings as RFC 3629 gives them; surrogates and values beyond U+10FFFF are no characters.
    struct Case {
        char32_t code;
        const char* utf8;
    };
    const Case cases[] = {
        {0x41, "A"},
        {0x0416, "\xD0\x96"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFD, "\xEF\xBF\xBD"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0xD800, "\xEF\xBF\xBD"},
        {0xDFFF, "\xEF\xBF\xBD"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendUtf8(out, c.code);
        EXPECT_EQ(out, c.utf8) << std::hex << static_cast<unsigned>(c.code);
    }
}

}  // namespace
}  // namespace zelk::common
