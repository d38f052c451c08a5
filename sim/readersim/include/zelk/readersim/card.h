#pragma once
// A contactless card in the simulated reader's field: its memory and its ISO/IEC 14443-3
// state. The card types derive from it and add their own commands.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/common/bytes.h"
#include "zelk/readersim/access_conditions.h"
#include "zelk/readersim/level4_layer.h"
#include "zelk/readersim/status.h"

namespace zelk::sim {

using zelk::Bytes;
using zelk::ByteView;
using Key = std::array<std::uint8_t, 6>;

enum class CardType : std::uint8_t { Classic1K, Classic4K, Ultralight, Plus2K, Plus4K, Iso14443_4, Iso15693, HitagS };
// "classic1k", "classic4k", "ultralight", "plus2k", "plus4k", "iso14443-4", "iso15693", "hitags"
const char* cardTypeName(CardType type);
std::optional<CardType> parseCardType(std::string_view name);
// Every type name, separated by ", ".
std::string cardTypeNames();

// How the reader reaches a card: ISO/IEC 14443A cards at 13.56 MHz, ISO/IEC 15693 vicinity
// tags, HITAG transponders at 125 kHz.
enum class AirInterface : std::uint8_t { Iso14443A, Iso15693, Hitag };

// ISO/IEC 14443-3 states that matter to a reader. READY is passed through inside one select.
enum class PiccState : std::uint8_t { Idle, Active, Halt };

class Card {
public:
    virtual ~Card() = default;

    CardType type() const { return type_; }
    virtual AirInterface air() const { return AirInterface::Iso14443A; }
    const Bytes& uid() const { return uid_; }
    virtual std::uint16_t atqa() const = 0;
    virtual std::uint8_t sak() const = 0;

    std::size_t blockCount() const { return memory_.size() / blockSize_; }
    std::size_t blockSize() const { return blockSize_; }
    ByteView block(std::size_t n) const { return ByteView(memory_).subspan(n * blockSize_, blockSize_); }
    // Raw memory access for card images; no access rules apply.
    void setBlock(std::size_t n, ByteView bytes);
    // Checks that a loaded image is coherent (UID bytes in the manufacturer area); "" if so.
    virtual std::string checkImage() const = 0;
    // Image lines of a card type's own ("ats ..."): whether `word` is one, and taking one in
    // ("" or the reason it is refused); the lines a saved image lists.
    virtual bool takesImageLine(std::string_view) const { return false; }
    virtual std::string imageLine(std::string_view, std::string_view) { return {}; }
    virtual std::string imageLines() const { return {}; }
    // The state the control channel lists after the type ("selected", "quiet"), "" for none.
    virtual std::string stateName() const;

    PiccState state() const { return state_; }
    // Field switched on or reset: the card powers up idle and forgets any session.
    void powerUp();
    // REQA is answered by idle cards only, WUPA also by halted ones.
    bool answersRequest(bool wakeUp) const;
    void select();
    void halt();
    // The selected card hears a new REQA/WUPA meant for the field: it drops back to IDLE, or to
    // HALT if it had been woken from there (ISO/IEC 14443-3 ACTIVE* state).
    void leaveActive();

    // Card commands. The reader only sends them to the selected (ACTIVE) card.
    virtual CardStatus authenticate(std::uint8_t block, KeyType key, const Key& value);
    virtual CardStatus read(std::uint8_t block, Bytes& out) = 0;  // 16 bytes
    virtual CardStatus write(std::uint8_t block, ByteView data16) = 0;
    virtual CardStatus write4(std::uint8_t page, ByteView data4);
    virtual CardStatus increment(std::uint8_t block, std::uint32_t operand);
    virtual CardStatus decrement(std::uint8_t block, std::uint32_t operand);
    virtual CardStatus restore(std::uint8_t block);
    virtual CardStatus transfer(std::uint8_t block);
    virtual std::optional<unsigned> authenticatedSector() const { return std::nullopt; }

    // ISO/IEC 14443-4: whether the card takes RATS at all, and one block to the card (without
    // CRC_A) with the card's block back, or nothing when the card stays mute.
    virtual bool speaksLevel4() const { return false; }
    virtual std::optional<Bytes> level4(ByteView frame, Level4Faults& faults);

protected:
    Card(CardType type, Bytes uid, std::size_t blocks, std::size_t blockSize);
    // Drops crypto and buffers; called on power-up, select and halt.
    virtual void resetSession() {}
    Bytes& memory() { return memory_; }
    std::uint8_t* blockData(std::size_t n) { return memory_.data() + n * blockSize_; }

private:
    CardType type_;
    Bytes uid_;
    std::size_t blockSize_;
    Bytes memory_;
    PiccState state_ = PiccState::Idle;
    bool wokenFromHalt_ = false;
};

// A card the reader reaches on another air interface: no ATQA, SAK or Mifare commands.
class NonIso14443ACard : public Card {
public:
    std::uint16_t atqa() const override { return 0; }
    std::uint8_t sak() const override { return 0; }
    CardStatus read(std::uint8_t, Bytes&) override { return CardStatus::NotSupported; }
    CardStatus write(std::uint8_t, ByteView) override { return CardStatus::NotSupported; }

protected:
    using Card::Card;
};

// A factory-fresh card of the given type and UID (4 or 7 bytes for Classic, Plus and ISO
// 14443-4, 7 for Ultralight, 8 with E0 first for ISO 15693, 4 for HITAG S), or nullptr with a
// reason.
std::unique_ptr<Card> makeCard(CardType type, ByteView uid, std::string* error = nullptr);

}  // namespace zelk::sim
