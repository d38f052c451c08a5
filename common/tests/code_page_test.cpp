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

namespace zelk::common {
namespace {

TEST(CodePage, Utf8ToWindows1251AndBack)
{
    // Every byte with a character survives the round trip; 0x98 has none.
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const auto back = utf8ToCp1251(cp1251ToUtf8(one));
        if (b == 0x98)
            EXPECT_FALSE(back);
        else
            EXPECT_EQ(back, one) << b;
    }
    EXPECT_EQ(utf8ToCp1251("Карта №5")->size(), 8u);
    EXPECT_FALSE(utf8ToCp1251("漢"));            // no such character in the code page
    EXPECT_FALSE(utf8ToCp1251("\xD0"));          // cut sequence
    EXPECT_FALSE(utf8ToCp1251("\xC0\xAF"));      // over-long form
    EXPECT_FALSE(utf8ToCp1251("\xED\xA0\x80"));  // a surrogate
}

TEST(CodePage, Utf8ToUtf16)
{
    EXPECT_EQ(utf8ToUtf16("Aж€"), (std::u16string{u'A', u'ж', u'€'}));
    EXPECT_EQ(utf8ToUtf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
    EXPECT_EQ(utf8ToUtf16("a\xFFz"), (std::u16string{u'a', 0xFFFD, u'z'}));
}

}  // namespace
}  // namespace zelk::common
