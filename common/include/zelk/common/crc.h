#pragma once
// One CRC engine for every check the tools compute, with the parameter sets they use. Each set
// is named as in the public CRC catalogue (Greg Cook's "Catalogue of parametrised CRC
// algorithms") and carries its check value, the CRC of the ASCII text "123456789".
#include <array>
#include <cstdint>

#include "zelk/common/bytes.h"

namespace zelk::common {

struct CrcSpec {
    unsigned width;  // 8 or 16
    std::uint16_t poly;
    std::uint16_t init;
    bool reflected;  // input and output reflected together
    std::uint16_t xorOut;
    std::uint16_t check;
};

// Reader frames with check mode 2: the augmented CCITT form.
inline constexpr CrcSpec kCrc16SpiFujitsu{16, 0x1021, 0x1D0F, false, 0x0000, 0xE5CC};
// Reader frames with check mode 3 (the PPP FCS of RFC 1662), also ISO/IEC 15693 and
// ISO/IEC 14443 type B.
inline constexpr CrcSpec kCrc16IbmSdlc{16, 0x1021, 0xFFFF, true, 0xFFFF, 0x906E};
// Boot loader frames.
inline constexpr CrcSpec kCrc16Xmodem{16, 0x1021, 0x0000, false, 0x0000, 0x31C3};
// ISO/IEC 14443-3 type A (CRC_A).
inline constexpr CrcSpec kCrc16Iso14443A{16, 0x1021, 0xC6C6, true, 0x0000, 0xBF05};
// HITAG transponders.
inline constexpr CrcSpec kCrc8Hitag{8, 0x1D, 0xFF, false, 0x00, 0xB4};

template <const CrcSpec& S>
class Crc {
public:
    static constexpr std::uint16_t init() { return registerIn(S.init); }
    // Feeds bytes into a running register (start from init()).
    static constexpr std::uint16_t update(std::uint16_t reg, ByteView data)
    {
        for (std::uint8_t b : data) {
            if constexpr (S.reflected)
                reg = static_cast<std::uint16_t>((reg >> 8) ^ kTable[(reg ^ b) & 0xFF]);
            else if constexpr (S.width == 8)
                reg = kTable[(reg ^ b) & 0xFF];
            else
                reg = static_cast<std::uint16_t>((reg << 8) ^ kTable[((reg >> 8) ^ b) & 0xFF]);
        }
        return reg;
    }
    // Reflected input with reflected output leaves the register in output order already.
    static constexpr std::uint16_t finish(std::uint16_t reg) { return static_cast<std::uint16_t>(reg ^ S.xorOut); }
    static constexpr std::uint16_t compute(ByteView data) { return finish(update(init(), data)); }

private:
    static constexpr std::uint16_t reflect(std::uint16_t v, unsigned bits)
    {
        std::uint16_t r = 0;
        for (unsigned i = 0; i < bits; ++i)
            if (v & (1u << i))
                r = static_cast<std::uint16_t>(r | 1u << (bits - 1 - i));
        return r;
    }
    // A reflected register runs in reflected bit order from the start.
    static constexpr std::uint16_t registerIn(std::uint16_t v) { return S.reflected ? reflect(v, S.width) : v; }

    static constexpr std::array<std::uint16_t, 256> makeTable()
    {
        std::array<std::uint16_t, 256> t{};
        const std::uint16_t top = static_cast<std::uint16_t>(1u << (S.width - 1));
        const std::uint16_t mask = static_cast<std::uint16_t>((1u << S.width) - 1);
        const std::uint16_t rpoly = reflect(S.poly, S.width);
        for (unsigned i = 0; i < 256; ++i) {
            std::uint16_t c;
            if (S.reflected) {
                c = static_cast<std::uint16_t>(i);
                for (int b = 0; b < 8; ++b)
                    c = static_cast<std::uint16_t>(c & 1 ? (c >> 1) ^ rpoly : c >> 1);
            } else {
                c = static_cast<std::uint16_t>(S.width == 8 ? i : i << 8);
                for (int b = 0; b < 8; ++b)
                    c = static_cast<std::uint16_t>((c & top ? (c << 1) ^ S.poly : c << 1) & mask);
            }
            t[i] = c;
        }
        return t;
    }
    static constexpr std::array<std::uint16_t, 256> kTable = makeTable();
};

inline std::uint16_t crc16Xmodem(ByteView data)
{
    return Crc<kCrc16Xmodem>::compute(data);
}
inline std::uint16_t crc16SpiFujitsu(ByteView data)
{
    return Crc<kCrc16SpiFujitsu>::compute(data);
}
inline std::uint16_t crc16IbmSdlc(ByteView data)
{
    return Crc<kCrc16IbmSdlc>::compute(data);
}
inline std::uint16_t crc16Iso14443A(ByteView data)
{
    return Crc<kCrc16Iso14443A>::compute(data);
}
inline std::uint8_t crc8Hitag(ByteView data)
{
    return static_cast<std::uint8_t>(Crc<kCrc8Hitag>::compute(data));
}

// HITAG frames are counted in bits, not bytes. Feeds the `bits` (0..8) leading bits of
// `leftAligned` into a running CRC-8/HITAG register (start from 0xFF).
constexpr std::uint8_t crc8HitagBits(std::uint8_t reg, std::uint8_t leftAligned, unsigned bits)
{
    reg = static_cast<std::uint8_t>(reg ^ leftAligned);
    for (unsigned i = 0; i < bits; ++i)
        reg = static_cast<std::uint8_t>(reg & 0x80 ? (reg << 1) ^ kCrc8Hitag.poly : reg << 1);
    return reg;
}

// CRC-8/HITAG of the first `bits` bits of a frame laid out as the reader carries it: the
// (bits mod 8) odd bits right-aligned in the first byte, then whole bytes, most significant
// bit first. `frame` must hold the bytes that many bits need.
constexpr std::uint8_t crc8HitagFrame(ByteView frame, std::size_t bits)
{
    auto reg = static_cast<std::uint8_t>(kCrc8Hitag.init);
    std::size_t at = 0;
    if (const unsigned odd = bits % 8; odd != 0)
        reg = crc8HitagBits(reg, static_cast<std::uint8_t>(frame[at++] << (8 - odd)), odd);
    const std::size_t whole = bits / 8;
    if (whole > 0)
        reg = static_cast<std::uint8_t>(Crc<kCrc8Hitag>::update(reg, frame.subspan(at, whole)));
    return reg;
}

}  // namespace zelk::common
