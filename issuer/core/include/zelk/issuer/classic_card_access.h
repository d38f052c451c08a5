#pragma once
// Mifare Classic cards through the reader: select, authenticate by trying the keys of a key
// table, read and write blocks, write sector trailers. Talks to the reader only through a
// Transactor and throws nothing: every method returns a card result (below).
#include <array>
#include <cstddef>
#include <cstdint>

#include "zelk/issuer/card_model.h"
#include "zelk/issuer/card_result.h"
#include "zelk/issuer/issuer_settings.h"
#include "zelk/issuer/transactor.h"

namespace zelk::issuer {

// Card results: kCardOk, or the failing reader command's result (a reader status byte, or
// kLinkFailure; a read answer that is not one block long gives the protocol's rcWrongLength),
// or one of these.
inline constexpr CardResult kCardOk{0x00};
// The card has gone: it does not answer a select or a reselect.
inline constexpr CardResult kCardGone{0x06};
// A sector trailer with key A all zeros was asked for; nothing was sent. Such a key is never
// sent, so it could never open the sector again.
inline constexpr CardResult kTrailerRefused{0x08};
// No enabled key could be tried on the sector; nothing was sent.
inline constexpr CardResult kNoKeyToTry{0x09};

// Key-table entry flags: which key of the sector to try the entry as, and whether the key sits
// in the reader's key memory (then bits 0..4 are its index there and the key bytes are unused).
inline constexpr std::uint8_t kTryAsKeyA = 0x40;
inline constexpr std::uint8_t kTryAsKeyB = 0x80;
inline constexpr std::uint8_t kInKeyMemory = 0x20;
inline constexpr std::uint8_t kKeyMemoryIndex = 0x1F;

struct KeyEntry {
    Key key{};  // all zeros: never sent
    std::uint8_t flags = 0;
};
inline constexpr std::size_t kKeyTableSize = 32;
using KeyTable = std::array<KeyEntry, kKeyTableSize>;

// The entries the Classic issuer fills.
inline constexpr int kSystemKeyEntry = 2;
inline constexpr int kTransportKeyEntry = 4;
inline constexpr int kProgrammingKeyEntry = 5;
constexpr std::uint32_t KeyBit(int entry)
{
    return std::uint32_t{1} << entry;
}

// How the last authentication was done. A kind shares a bit with the flags of the entry that
// did it.
enum AuthKind : std::uint8_t {
    akNone = 0x00,
    akGivenKeyA = 0x40,
    akGivenKeyB = 0x80,
    akMemoryKeyA = 0x60,
    akMemoryKeyB = 0xA0,
};

// What a select tells of the card in the field.
struct CardIdentity {
    std::uint16_t atqa = 0;
    std::uint8_t sak = 0;
    std::uint8_t uidLength = 0;
    std::array<std::uint8_t, 10> uid{};
};

// Selects the card in the field (a few tries) and takes its SAK and UID; kCardOk, or
// kCardGone when none answers or one answers with ATQA and SAK only (that one is halted, so
// that the next select does not find it again). Both card layers start with it.
CardResult SelectFieldCard(Transactor& link, CardIdentity& card);

// The card on the reader as the issuer last saw it; cleared by every select and field reset.
struct CardState : CardIdentity {
    bool selected = false;
    std::uint8_t keyIndex = 0;  // entry of the last successful authentication
    std::uint8_t authKind = akNone;
    std::uint8_t sector = 0;    // of the last authentication attempt
    std::uint32_t keyMask = 0;  // bit i: entry i may be tried
};

class ClassicCardAccess {
public:
    explicit ClassicCardAccess(Transactor& link) : link_(link) {}

    KeyTable& Keys() { return keys_; }
    const KeyTable& Keys() const { return keys_; }
    const CardState& Card() const { return card_; }
    // The entries the next authentications may try; a select or a field reset clears them.
    void EnableKeys(std::uint32_t mask) { card_.keyMask = mask; }

    // Full select, up to three tries; at once when a card is selected already.
    CardResult SelectCard();
    // Opens the sector of `block` with the first enabled key that fits, in a fixed order: key
    // memory as key B, key memory as key A, given keys as key B, given keys as key A, entries
    // in increasing order. Every failed try halts the card, so each is followed by a reselect.
    // Nothing to do when the sector is open already or the card needs no authentication.
    CardResult Authenticate(int block);
    CardResult ReadBlock(int block, Block& data);
    CardResult WriteBlock(int block, const Block& data);
    // The sector's trailer: key A, the transport access bytes FF 07 80, `userByte` (byte 9),
    // key B. Refused without sending when key A is all zeros.
    CardResult WriteTrailer(int sector, const Key& keyA, std::uint8_t userByte, const Key& keyB);
    // The field off and on: every card starts afresh, and the state is cleared.
    void ResetField();

    bool IsClassic() const { return card_.sak & 0x08; }
    // 39 for a 4K card, 15 for a 1K card.
    int LastSector() const
    {
        return card_.sak & 0x10 ? cards::classic::kSectors4K - 1 : cards::classic::kSectors1K - 1;
    }
    // Which of the issuer's keys opened the last sector.
    KeyClass OpenedWith() const;

private:
    // One pass over the enabled entries of one kind; true when it ended the authentication
    // (success, or the card gone: `result` says which). `tried` is set once a key went out.
    bool TryKeyMemory(std::uint8_t keyFlag, cards::classic::KeyType type, std::uint8_t block, AuthKind kind,
                      CardResult& result, bool& tried);
    bool TryGivenKeys(std::uint8_t keyFlag, cards::classic::KeyType type, std::uint8_t block, AuthKind kind,
                      CardResult& result, bool& tried);
    bool Enabled(std::size_t entry) const { return card_.keyMask >> entry & 1; }

    Transactor& link_;
    KeyTable keys_{};
    CardState card_{};
};

}  // namespace zelk::issuer
