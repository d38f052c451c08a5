/*
 * Checks the text helpers the terminal uses to read typed input and to show bytes, return codes
 * and states. It covers fixed-count and variable-count hex parsing, decimal parsing that wraps
 * modulo 2^32, and the formatting helpers. Most checks run over a table of cases, with single
 * expectations for the odd ones.
 */
#include "zelk/terminal/hex_text.h"

#include <gtest/gtest.h>

namespace zelk::terminal {
namespace {

TEST(HexText, FixedCountParser)
{
    struct Case {
        const char* text;
        std::size_t count;
        ParseResult result;
        Bytes bytes;
    };
    const Case cases[] = {
        {"12 34", 2, ParseResult::Ok, {0x12, 0x34}},
        {"1 2 34", 2, ParseResult::Ok, {0x12, 0x34}},  // separators may split a byte
        {"12 3", 2, ParseResult::TooShort, {}},
        {"12/34", 2, ParseResult::TooShort, {}},  // the solidus ends the input
        {"ZZ", 2, ParseResult::InvalidCharacter, {}},
        {"ab.CD:ef\r\n", 3, ParseResult::Ok, {0xAB, 0xCD, 0xEF}},
        {"11 22 zz", 2, ParseResult::Ok, {0x11, 0x22}},  // text after the last byte is not read
        {"11 #22", 2, ParseResult::TooShort, {}},
        {"11,22", 2, ParseResult::InvalidCharacter, {}},
        {"\xD0\x90", 1, ParseResult::InvalidCharacter, {}},
    };
    for (const auto& c : cases) {
        // The buffer is sized to the count, so each case tells how many bytes the parser must
        // fill.
        Bytes out(c.count);
        EXPECT_EQ(ParseHexBytes(c.text, out.data(), c.count), c.result) << c.text;
        // The bytes are compared only when the parse succeeded.
        if (c.result == ParseResult::Ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
        }
    }
    std::size_t consumed = 0;
    std::uint8_t b[2];
    // consumed stops after the last digit of the second byte: "1 2 34" is six characters, so " 56"
    // stays unread.
    ASSERT_EQ(ParseHexBytes("1 2 34 56", b, 2, &consumed), ParseResult::Ok);
    EXPECT_EQ(consumed, 6u);
}

TEST(HexText, VariableCountParserAndDecimal)
{
    std::uint8_t out[8];
    std::size_t n = 0;
    // The buffer holds 8 but the limit is 4. Three bytes come back with n = 3, while four bytes
    // already give TooLong.
    EXPECT_EQ(ParseHexUpTo("11 22 33", out, 4, n), ParseResult::Ok);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(ParseHexUpTo("11 22 33 44", out, 4, n), ParseResult::TooLong);
    EXPECT_EQ(ParseHexUpTo("11 2", out, 4, n), ParseResult::Ok);
    EXPECT_EQ(n, 1u) << "a lone digit is dropped";
    EXPECT_EQ(ParseHexUpTo("11 x", out, 4, n), ParseResult::InvalidCharacter);

    // ParseDecimal takes digits only. Empty text is 0, a sign or a trailing space refuses the
    // whole text, and overflow wraps instead of failing.
    EXPECT_EQ(ParseDecimal(""), 0u);
    EXPECT_EQ(ParseDecimal("100"), 100u);
    EXPECT_EQ(ParseDecimal("4294967296"), 0u) << "modulo 2^32";
    EXPECT_EQ(ParseDecimal("-1"), std::nullopt);
    EXPECT_EQ(ParseDecimal("1 "), std::nullopt);
}

// Decimal input of any length wraps modulo 2^32 as a digit-by-digit sum would; expected
// values are the numbers modulo 4294967296.
TEST(HexText, DecimalWrapsAtAnyLength)
{
    struct Case {
        const char* text;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"999999999", 999999999u},     // one group of nine digits
        {"1000000000", 1000000000u},   // ten digits: two groups
        {"4294967297", 1u},            // 2^32 + 1
        {"18446744073709551616", 0u},  // 2^64
        {"12345678901234567890", 3944680146u},
        {"000000000000000000042", 42u},  // leading zeros across groups
    };
    // Each text is checked on its own, so a wrong carry between nine-digit groups shows up in the
    // cases longer than nine digits.
    for (const auto& c : cases)
        EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
    // Refused wherever the bad character sits, also past the first group.
    const char* bad[] = {"1234567890x", "+1", "12345678 9"};
    for (const char* b : bad)
        EXPECT_EQ(ParseDecimal(b), std::nullopt) << b;
}

TEST(HexText, MiscHelpers)
{
    // StrToHex puts one space between bytes and none after the last.
    EXPECT_EQ(StrToHex(Bytes{0x41, 0x0F}), "41 0F");
    EXPECT_EQ(StrToHex(Bytes{}), "");
    EXPECT_EQ(HexToStr("41 0F"), (Bytes{0x41, 0x0F}));
    EXPECT_EQ(HexToStr("ABC"), (Bytes{0x0A, 0xBC})) << "an odd count makes the first byte of one digit";
    // HexToStr is stricter than the parsers above: lower-case "ab" is refused here, though
    // ParseHexBytes accepts lower-case digits.
    EXPECT_EQ(HexToStr("ab"), std::nullopt);
    // RCToStr and StateToText return the program's Russian texts, and an unknown code is appended
    // to a fixed sentence.
    EXPECT_EQ(RCToStr(0xF7), "Неизвестный код ответа F7.");
    EXPECT_EQ(RCToStr(0x06), "Получен сигнал NACK5 (аппаратный сбой).");
    EXPECT_EQ(RCToStr(0xFF), "Считыватель не обнаружен.");
    EXPECT_EQ(StateToText(3), "Сдан.");
    EXPECT_EQ(StateToText(9), "Неизвестный код состояния 9");
    // FirstLine skips leading empty lines and returns the first non-empty one, or empty text when
    // there is none.
    EXPECT_EQ(FirstLine("\r\n\r\nsecond\r\nthird"), "second");
    EXPECT_EQ(FirstLine("\n\n"), "");
}

}  // namespace
}  // namespace zelk::terminal
