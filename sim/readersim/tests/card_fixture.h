/*
 * Builders for Mifare Classic tests, sharing two fixed keys and a 4-byte UID. cardWithSector1 uses
 * trailer to write sector 1's trailer with kKeyA/kKeyB and then selects the card, so a test can
 * authenticate straight away.
 */
#pragma once
// Small builders for card tests.
#include <memory>

#include <gtest/gtest.h>

#include "zelk/readersim/access_conditions.h"
#include "zelk/readersim/classic_card.h"

namespace zelk::sim::test {

inline constexpr Key kKeyA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
inline constexpr Key kKeyB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
inline const Bytes kUid4{0x04, 0xA1, 0xB2, 0xC3};

// The bytes go in card order: key A, the access bytes encoded from the four conditions (the
// trailer's condition last), the general purpose byte, then key B.
inline Bytes trailer(const Key& a, std::array<std::uint8_t, 4> conditions, const Key& b, std::uint8_t gpb = 0x69)
{
    Bytes t(a.begin(), a.end());
    const auto access = encodeAccessBytes(conditions);
    t.insert(t.end(), access.begin(), access.end());
    t.push_back(gpb);
    t.insert(t.end(), b.begin(), b.end());
    return t;
}

inline Bytes filled(std::uint8_t v)
{
    return Bytes(16, v);
}

// A selected 1K card whose sector 1 has keys kKeyA/kKeyB and the given conditions.
inline std::unique_ptr<ClassicCard> cardWithSector1(std::array<std::uint8_t, 4> conditions)
{
    auto card = std::make_unique<ClassicCard>(CardType::Classic1K, kUid4);
    // Block 7 is the trailer of sector 1, which holds blocks 4 to 7.
    card->setBlock(7, trailer(kKeyA, conditions, kKeyB));
    card->select();
    return card;
}

inline Key keyFor(KeyType k)
{
    return k == KeyType::A ? kKeyA : kKeyB;
}

}  // namespace zelk::sim::test
