#include "zelk/common/crc.h"

#include <string_view>

#include <gtest/gtest.h>

namespace zelk::common {
namespace {

ByteView ascii(std::string_view s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Check values ("123456789") from the public CRC catalogue.
TEST(Crc, CatalogueCheckValues)
{
    const auto check = ascii("123456789");
    EXPECT_EQ(crc16Xmodem(check), kCrc16Xmodem.check);
    EXPECT_EQ(crc16SpiFujitsu(check), kCrc16SpiFujitsu.check);
    EXPECT_EQ(crc16IbmSdlc(check), kCrc16IbmSdlc.check);
    EXPECT_EQ(crc16Iso14443A(check), kCrc16Iso14443A.check);
    EXPECT_EQ(crc8Hitag(check), kCrc8Hitag.check);
    static_assert(Crc<kCrc16Xmodem>::compute(ByteView{}) == 0, "usable at compile time");
}

TEST(Crc, WorkedExamplesAndPiecewiseUpdate)
{
    // ISO/IEC 14443-3 annex B: CRC_A of 00 00 goes out as A0 1E, of 12 34 as 26 CF (low byte first).
    const std::uint8_t zeros[] = {0x00, 0x00};
    const std::uint8_t oneTwo[] = {0x12, 0x34};
    EXPECT_EQ(crc16Iso14443A(zeros), 0x1EA0);
    EXPECT_EQ(crc16Iso14443A(oneTwo), 0xCF26);
    // Feeding in pieces gives the same as feeding at once.
    const auto text = ascii("123456789");
    using X = Crc<kCrc16IbmSdlc>;
    EXPECT_EQ(X::finish(X::update(X::update(X::init(), text.first(4)), text.subspan(4))), 0x906E);
    EXPECT_EQ(crc16Xmodem(ByteView{}), 0x0000);
    EXPECT_EQ(crc16IbmSdlc(ByteView{}), 0x0000);
}

}  // namespace
}  // namespace zelk::common
