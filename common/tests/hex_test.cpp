/*
 * Tests byte-to-hex formatting and scanHex against a table of texts read under three syntaxes. The
 * syntaxes differ in their separators, in characters that end the text, in whether a separator may
 * split a byte, and in what a lone digit does. Each case gives the expected status and bytes, and
 * for a successful scan also how much text was consumed and whether the scan reached the text's
 * end.
 */
#include "zelk/common/hex.h"

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

TEST(Hex, Formatting)
{
    const Bytes b{0x41, 0x0F, 0xFE};
    EXPECT_EQ(toHex(b), "41 0F FE");
    // The second argument replaces the separator, while toHexSpaced puts a space after every byte,
    // trailing one included.
    EXPECT_EQ(toHex(b, ""), "410FFE");
    EXPECT_EQ(toHexSpaced(b), "41 0F FE ");
    EXPECT_EQ(toHex(Bytes{}), "");
    EXPECT_EQ(toHexSpaced(Bytes{}), "");
}

// The three ways the tools read hexadecimal text.
const HexSyntax kPanels{" .:\r\n", "/#", true, HexSyntax::LoneDigit::Drop};  // terminal fields
// In files a lone digit is an error: "04 A 12" stops with LoneDigit after reading 0x04.
const HexSyntax kStrict{" \t:.-", {}, false, HexSyntax::LoneDigit::Fail};    // files
// On command lines a lone digit is a byte of its own. "5 104" reads 05, then 10, then the leftover
// 4 as 04.
const HexSyntax kArgs{" :.,-", {}, false, HexSyntax::LoneDigit::Byte};       // command lines

// The fields consumed and ended are compared only when the expected status is Ok.
struct ScanCase {
    const char* text;
    const HexSyntax* syntax;
    std::size_t maxBytes;
    HexScan::Status status;
    Bytes bytes;
    std::size_t consumed;
    bool ended;
};

TEST(Hex, ScanTable)
{
    // A maxBytes of kAll sets no byte limit, so only the text or an end character stops the scan.
    constexpr auto kAll = std::numeric_limits<std::size_t>::max();
    const ScanCase cases[] = {
        {"12 34", &kPanels, kAll, HexScan::Ok, {0x12, 0x34}, 5, true},
        {"1 2 34", &kPanels, kAll, HexScan::Ok, {0x12, 0x34}, 6, true},  // a separator inside a byte
        {"12/34", &kPanels, kAll, HexScan::Ok, {0x12}, 2, true},         // the solidus ends the text
        {"12 3", &kPanels, kAll, HexScan::Ok, {0x12}, 2, true},          // lone digit dropped
        {"12 34 56", &kPanels, 2, HexScan::Ok, {0x12, 0x34}, 5, false},  // stops at the count
        {"ZZ", &kPanels, kAll, HexScan::InvalidCharacter, {}, 0, false},
        {"12\xD0\x90", &kPanels, kAll, HexScan::InvalidCharacter, {0x12}, 2, false},
        {"04:A1-b2", &kStrict, kAll, HexScan::Ok, {0x04, 0xA1, 0xB2}, 8, true},
        {"04 A 12", &kStrict, kAll, HexScan::LoneDigit, {0x04}, 2, false},
        {"04A", &kStrict, kAll, HexScan::LoneDigit, {0x04}, 2, true},
        {"51 4", &kArgs, kAll, HexScan::Ok, {0x51, 0x04}, 4, true},
        {"5 104", &kArgs, kAll, HexScan::Ok, {0x05, 0x10, 0x04}, 5, true},
        {"", &kStrict, kAll, HexScan::Ok, {}, 0, true},
    };
    for (const auto& c : cases) {
        const HexScan r = scanHex(c.text, *c.syntax, c.maxBytes);
        EXPECT_EQ(r.status, c.status) << c.text;
        EXPECT_EQ(r.bytes, c.bytes) << c.text;
        // After a failure only the status and the bytes read before the bad input are compared.
        if (r.status == HexScan::Ok) {
            EXPECT_EQ(r.consumed, c.consumed) << c.text;
            EXPECT_EQ(r.ended, c.ended) << c.text;
        }
    }
}

}  // namespace
}  // namespace zelk::common
