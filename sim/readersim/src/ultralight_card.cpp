#include "zelk/readersim/ultralight_card.h"

#include <algorithm>

namespace zelk::sim {

namespace {

// Lock byte 0 (page 2, byte 2): L7..L4 in bits 7..4, L-OTP bit 3, block-lock bits
// BL15-10 bit 2, BL9-4 bit 1, BL-OTP bit 0. Lock byte 1: L15..L8.
constexpr std::uint8_t kLockOtp = 0x08;
constexpr std::uint8_t kBlockLockOtp = 0x01;
constexpr std::uint8_t kBlockLock9to4 = 0x02;
constexpr std::uint8_t kBlockLock15to10 = 0x04;

}  // namespace

UltralightCard::UltralightCard(Bytes uid) : Card(CardType::Ultralight, std::move(uid), kPages, 4)
{
    const Bytes& u = this->uid();
    // BCC0 includes the cascade tag 0x88 (ISO/IEC 14443-3 cascade level 1).
    const std::uint8_t page0[4] = {u[0], u[1], u[2], static_cast<std::uint8_t>(0x88 ^ u[0] ^ u[1] ^ u[2])};
    const std::uint8_t page1[4] = {u[3], u[4], u[5], u[6]};
    const std::uint8_t page2[4] = {static_cast<std::uint8_t>(u[3] ^ u[4] ^ u[5] ^ u[6]), 0x48, 0x00, 0x00};
    setBlock(0, page0);
    setBlock(1, page1);
    setBlock(2, page2);
}

std::string UltralightCard::checkImage() const
{
    const auto p0 = block(0), p1 = block(1);
    if (!std::equal(uid().begin(), uid().begin() + 3, p0.begin()) ||
        !std::equal(uid().begin() + 3, uid().end(), p1.begin()))
        return "pages 0 and 1 do not hold the UID";
    return {};
}

bool UltralightCard::pageLocked(unsigned page) const
{
    const std::uint8_t lock0 = block(2)[2], lock1 = block(2)[3];
    if (page < 2)
        return true;  // serial number pages
    if (page == 2)
        return false;  // lock bytes only ever gain bits
    if (page == 3)
        return lock0 & kLockOtp;
    if (page < 8)
        return lock0 >> page & 1;
    return page < kPages && (lock1 >> (page - 8) & 1);
}

CardStatus UltralightCard::read(std::uint8_t page, Bytes& out)
{
    if (page >= kPages)
        return CardStatus::NoSuchBlock;
    out.clear();
    for (unsigned i = 0; i < 4; ++i) {
        const auto p = block((page + i) % kPages);
        out.insert(out.end(), p.begin(), p.end());
    }
    return CardStatus::Ok;
}

CardStatus UltralightCard::write(std::uint8_t page, ByteView data16)
{
    return write4(page, data16.first(4));
}

CardStatus UltralightCard::write4(std::uint8_t page, ByteView data)
{
    if (page >= kPages)
        return CardStatus::NoSuchBlock;
    if (pageLocked(page))
        return CardStatus::AccessDenied;
    std::uint8_t* p = blockData(page);
    if (page == 2) {
        // Lock bits are one-way; the block-lock bits freeze groups of them.
        std::uint8_t frozen0 = 0, frozen1 = 0;
        if (p[2] & kBlockLockOtp)
            frozen0 |= kLockOtp;
        if (p[2] & kBlockLock9to4) {
            frozen0 |= 0xF0;
            frozen1 |= 0x03;
        }
        if (p[2] & kBlockLock15to10)
            frozen1 |= 0xFC;
        p[2] |= data[2] & static_cast<std::uint8_t>(~frozen0);
        p[3] |= data[3] & static_cast<std::uint8_t>(~frozen1);
        return CardStatus::Ok;
    }
    if (page == 3) {
        // One-time-programmable bits can only be set.
        for (int i = 0; i < 4; ++i)
            p[i] |= data[i];
        return CardStatus::Ok;
    }
    std::copy(data.begin(), data.end(), p);
    return CardStatus::Ok;
}

}  // namespace zelk::sim
