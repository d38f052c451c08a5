#pragma once
// Mifare Classic 1K and 4K: 16-byte blocks in sectors of 4 (and, on 4K, 16 from sector 32),
// each closed by a trailer with key A, access bytes, a free byte and key B.
#include <optional>

#include "zelk/readersim/card.h"

namespace zelk::sim {

class ClassicCard : public Card {
public:
    ClassicCard(CardType type, Bytes uid);  // factory content: transport trailers, zero data

    std::uint16_t atqa() const override;
    std::uint8_t sak() const override { return type() == CardType::Classic4K ? 0x18 : 0x08; }
    std::string checkImage() const override;

    // 1K: 16 sectors, 2K: 32, 4K: 40 (the last 8 of 16 blocks each).
    unsigned sectorCount() const
    {
        return blockCount() > 128 ? 32 + static_cast<unsigned>(blockCount() - 128) / 16
                                  : static_cast<unsigned>(blockCount()) / 4;
    }
    static unsigned sectorOf(unsigned block) { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    static unsigned firstBlock(unsigned sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
    static unsigned blocksIn(unsigned sector) { return sector < 32 ? 4 : 16; }
    static unsigned trailerOf(unsigned sector) { return firstBlock(sector) + blocksIn(sector) - 1; }
    static bool isTrailer(unsigned block) { return trailerOf(sectorOf(block)) == block; }

    CardStatus authenticate(std::uint8_t block, KeyType key, const Key& value) override;
    CardStatus read(std::uint8_t block, Bytes& out) override;
    CardStatus write(std::uint8_t block, ByteView data16) override;
    CardStatus increment(std::uint8_t block, std::uint32_t operand) override;
    CardStatus decrement(std::uint8_t block, std::uint32_t operand) override;
    CardStatus restore(std::uint8_t block) override;
    CardStatus transfer(std::uint8_t block) override;
    std::optional<unsigned> authenticatedSector() const override;

    // The 16-byte value block format: value, ~value, value, addr, ~addr, addr, ~addr.
    static bool isValueBlock(ByteView block);
    static Bytes makeValueBlock(std::int32_t value, std::uint8_t address);

protected:
    // Block 0: UID (with BCC for a 4-byte UID), SAK, ATQA, then maker's data.
    void writeManufacturerBlock(std::uint8_t sak, std::uint16_t atqa);
    void resetSession() override;

private:
    struct Session {
        unsigned sector;
        KeyType key;
    };
    struct Loaded {
        std::uint32_t value;
        std::uint8_t address;
    };

    bool exists(unsigned block) const { return block < blockCount(); }
    // Checks the session covers `block`; the condition of its group via `condition`.
    CardStatus admit(unsigned block, std::uint8_t& condition) const;
    CardStatus loadValue(std::uint8_t block, DataOp op, std::int64_t delta);

    std::optional<Session> session_;
    std::optional<Loaded> loaded_;  // the card's transfer buffer
};

}  // namespace zelk::sim
