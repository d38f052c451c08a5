#include "zelk/common/crc.h"

#include <string_view>
#include <vector>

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

// An independent bit-serial CRC-8/HITAG over a list of bits, as the transponder computes it.
std::uint8_t hitagBitwise(const std::vector<int>& bits)
{
    unsigned reg = 0xFF;
    for (int b : bits) {
        const unsigned top = reg >> 7 & 1;
        reg = reg << 1 & 0xFF;
        if (top ^ static_cast<unsigned>(b))
            reg ^= 0x1D;
    }
    return static_cast<std::uint8_t>(reg);
}

std::vector<int> bitsOf(ByteView bytes, unsigned firstBits = 8)
{
    std::vector<int> out;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        for (int b = static_cast<int>(i == 0 ? firstBits : 8) - 1; b >= 0; --b)
            out.push_back(bytes[i] >> b & 1);
    return out;
}

TEST(Crc, HitagOverOddBitCounts)
{
    // Frames as the reader carries them: odd bits right-aligned in the first byte.
    struct Case {
        std::vector<std::uint8_t> frame;
        std::size_t bits;
        std::uint8_t crc;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x00, 0x00, 0x00}, 37, 0x79},  // select command bits 00000 and UID 00 00 00 00
        {{0x00, 0x11, 0x22, 0x33, 0x44}, 37, 0x80},
        {{0x0C, 0x02}, 12, 0x91},              // read page 2: 1100, then the page address
        {{0x12, 0x34, 0x56, 0x78}, 32, 0xD0},  // whole bytes only
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 72, 0xB4},
        {{0x01}, 1, 0xFE},
        {{}, 0, 0xFF},
    };
    for (const auto& c : cases) {
        const ByteView frame(c.frame);
        const unsigned odd = c.bits % 8;
        const std::vector<int> bits = c.frame.empty() ? std::vector<int>{} : bitsOf(frame, odd ? odd : 8);
        ASSERT_EQ(bits.size(), c.bits);
        EXPECT_EQ(hitagBitwise(bits), crc8HitagFrame(frame, c.bits)) << c.bits;
        EXPECT_EQ(crc8HitagFrame(frame, c.bits), c.crc) << c.bits;
    }
    // Every byte value over every bit count of the first byte, followed by a whole byte.
    for (unsigned odd = 1; odd < 8; ++odd)
        for (unsigned v = 0; v < 256; ++v) {
            const std::uint8_t frame[] = {static_cast<std::uint8_t>(v & ((1u << odd) - 1)), 0xA5};
            EXPECT_EQ(crc8HitagFrame(frame, odd + 8), hitagBitwise(bitsOf(frame, odd))) << odd << ' ' << v;
        }
}

}  // namespace
}  // namespace zelk::common
