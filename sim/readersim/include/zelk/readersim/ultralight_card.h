#pragma once
// Mifare Ultralight (MF0ICU1): sixteen 4-byte pages. Pages 0-1 and BCC1 hold the 7-byte
// UID, page 2 bytes 2-3 the lock bits, page 3 the one-time-programmable bits, pages 4-15 user data.
#include "zelk/readersim/card.h"

namespace zelk::sim {

class UltralightCard : public Card {
public:
    explicit UltralightCard(Bytes uid);

    std::uint16_t atqa() const override { return 0x0044; }
    std::uint8_t sak() const override { return 0x00; }
    std::string checkImage() const override;

    // Four pages from `page`, rolling over from page 15 to page 0 as the chip does.
    CardStatus read(std::uint8_t page, Bytes& out) override;
    // The compatibility write: 16 bytes are sent, the first 4 are written.
    CardStatus write(std::uint8_t page, ByteView data16) override;
    CardStatus write4(std::uint8_t page, ByteView data4) override;

    bool pageLocked(unsigned page) const;

private:
    static constexpr unsigned kPages = 16;
};

}  // namespace zelk::sim
