// Card models: value operations, the ISO/IEC 14443-3 states, Ultralight pages and lock bits.
#include <gtest/gtest.h>

#include "card_fixture.h"
#include "zelk/readersim/ultralight_card.h"

namespace zelk::sim {
namespace {

using namespace test;

// Copies the block's view into Bytes so that gtest can compare it and print it.
Bytes blockOf(const Card& c, unsigned n)
{
    return Bytes(c.block(n).begin(), c.block(n).end());
}

// The layout: value little-endian (64 00 00 00), its complement (9B FF FF FF), the value again,
// then address, inverted address, address, inverted address (05 FA 05 FA).
TEST(ValueBlock, FormatMatchesTheWorkedExample)
{
    // Value 100 at address 5, as the terminal's "Create Value" builds it.
    EXPECT_EQ(ClassicCard::makeValueBlock(100, 5),
              (Bytes{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}));
    // Value -1 gives FF FF FF FF, whose complement 00 00 00 00 is still a valid pair.
    EXPECT_TRUE(ClassicCard::isValueBlock(ClassicCard::makeValueBlock(-1, 0xFF)));
}

TEST(ValueOperations, IncrementDecrementRestoreTransferKeepTheFormatAndAddress)
{
    // With conditions 0 on blocks 4..6, key A may run every value operation used below.
    auto card = cardWithSector1({0, 0, 0, 1});
    card->setBlock(4, ClassicCard::makeValueBlock(100, 4));
    card->setBlock(5, ClassicCard::makeValueBlock(7, 9));
    ASSERT_EQ(card->authenticate(4, KeyType::A, kKeyA), CardStatus::Ok);

    // The increment works only on the card's value buffer; the block changes only when transfer
    // writes it.
    ASSERT_EQ(card->increment(4, 25), CardStatus::Ok);
    EXPECT_EQ(blockOf(*card, 4), ClassicCard::makeValueBlock(100, 4)) << "nothing changes before the transfer";
    ASSERT_EQ(card->transfer(4), CardStatus::Ok);
    EXPECT_EQ(blockOf(*card, 4), ClassicCard::makeValueBlock(125, 4));

    // 125 - 200 = -75: a negative result is accepted and stored as a value.
    ASSERT_EQ(card->decrement(4, 200), CardStatus::Ok);
    ASSERT_EQ(card->transfer(4), CardStatus::Ok);
    EXPECT_EQ(blockOf(*card, 4), ClassicCard::makeValueBlock(-75, 4));

    // Restore copies a value (with its address byte) to another block of the sector.
    ASSERT_EQ(card->restore(5), CardStatus::Ok);
    // The transferred block keeps address byte 9 from block 5; it is not rewritten to 6.
    ASSERT_EQ(card->transfer(6), CardStatus::Ok);
    EXPECT_EQ(blockOf(*card, 6), ClassicCard::makeValueBlock(7, 9));
}

TEST(ValueOperations, MalformedValueBlocksAreRefusedAndLeftAlone)
{
    Bytes good = ClassicCard::makeValueBlock(100, 4);
    struct Case {
        const char* why;
        int byte;
        std::uint8_t flip;
    };
    // Offsets inside the block: the value copies are bytes 0..3 and 8..11, the complement is 4..7,
    // the address copies are 12 and 14, and their complements are 13 and 15.
    const Case cases[] = {
        {"second copy of the value differs", 9, 0x01},
        {"inverted value is not the complement", 5, 0x10},
        {"address copies differ", 14, 0x01},
        {"inverted address is not the complement", 13, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Bytes bad = good;
        bad[static_cast<std::size_t>(c.byte)] ^= c.flip;
        auto card = cardWithSector1({0, 0, 0, 1});
        card->setBlock(4, bad);
        ASSERT_EQ(card->authenticate(4, KeyType::A, kKeyA), CardStatus::Ok);
        EXPECT_EQ(card->increment(4, 1), CardStatus::ValueFormat);
        EXPECT_EQ(card->decrement(4, 1), CardStatus::ValueFormat);
        EXPECT_EQ(card->restore(4), CardStatus::ValueFormat);
        // A refused load leaves the value buffer empty, so there is nothing to transfer.
        EXPECT_EQ(card->transfer(4), CardStatus::NoValueLoaded);
        EXPECT_EQ(blockOf(*card, 4), bad);
    }
}

TEST(ValueOperations, TransferNeedsAValueLoadedJustBefore)
{
    auto card = cardWithSector1({0, 0, 0, 1});
    card->setBlock(4, ClassicCard::makeValueBlock(1, 4));
    ASSERT_EQ(card->authenticate(4, KeyType::A, kKeyA), CardStatus::Ok);
    EXPECT_EQ(card->transfer(4), CardStatus::NoValueLoaded);
    ASSERT_EQ(card->increment(4, 1), CardStatus::Ok);
    Bytes out;
    ASSERT_EQ(card->read(5, out), CardStatus::Ok);  // any other command empties the buffer
    EXPECT_EQ(card->transfer(4), CardStatus::NoValueLoaded);
    // Value operations never touch block 0 or a trailer.
    EXPECT_EQ(card->increment(7, 1), CardStatus::AccessDenied);
}

TEST(ClassicCard, FactoryContentAndAuthenticationFailureHaltsTheCard)
{
    // The card is built directly and not yet selected.
    ClassicCard card(CardType::Classic1K, kUid4);
    // Block 0: UID, BCC, SAK, ATQA (low byte first), then maker's data.
    EXPECT_EQ(Bytes(card.block(0).begin(), card.block(0).begin() + 8),
              (Bytes{0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0x08, 0x04, 0x00}));
    // Block 63, the last trailer of a 1K card, holds transport keys FF..FF, access bytes FF0780
    // and GPB 69.
    EXPECT_EQ(blockOf(card, 63),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    card.select();
    EXPECT_EQ(card.authenticate(4, KeyType::A, kKeyA), CardStatus::AuthRefused);
    EXPECT_EQ(card.state(), PiccState::Halt);
    // A halted card answers only the request that has the flag set.
    EXPECT_FALSE(card.answersRequest(false));
    EXPECT_TRUE(card.answersRequest(true));

    // The manufacturer block is read-only even under the transport conditions.
    card.select();
    const Key transport{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Sector 0 still has the transport key, so authentication succeeds.
    ASSERT_EQ(card.authenticate(0, KeyType::A, transport), CardStatus::Ok);
    EXPECT_EQ(card.write(0, filled(0)), CardStatus::AccessDenied);
    EXPECT_EQ(card.write(1, filled(0x42)), CardStatus::Ok);
    // A 1K card has blocks 0..63.
    EXPECT_EQ(card.write(64, filled(0)), CardStatus::NoSuchBlock);
}

TEST(ClassicCard, AtqaAndSakFollowTypeAndUidSize)
{
    const Bytes uid7{0x04, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(ClassicCard(CardType::Classic1K, kUid4).atqa(), 0x0004);
    // A 7-byte UID sets 0x40 in the ATQA: 0x0004 becomes 0x0044. A 4K card shows 0x0002 and SAK
    // 0x18, where a 1K card shows SAK 0x08.
    EXPECT_EQ(ClassicCard(CardType::Classic1K, uid7).atqa(), 0x0044);
    EXPECT_EQ(ClassicCard(CardType::Classic4K, kUid4).atqa(), 0x0002);
    EXPECT_EQ(ClassicCard(CardType::Classic4K, uid7).sak(), 0x18);
    EXPECT_EQ(ClassicCard(CardType::Classic1K, uid7).sak(), 0x08);
}

TEST(Ultralight, ReadsFourPagesRollingOverAndWritesOnePage)
{
    UltralightCard card({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    // BCC0 = 88 ^ 04 ^ 11 ^ 22, BCC1 = 33 ^ 44 ^ 55 ^ 66.
    EXPECT_EQ(blockOf(card, 0), (Bytes{0x04, 0x11, 0x22, 0xBF}));
    // Page 2 starts with BCC1: 33 ^ 44 ^ 55 ^ 66 = 0x44.
    EXPECT_EQ(blockOf(card, 2)[0], 0x44);
    card.select();
    ASSERT_EQ(card.write4(15, Bytes{1, 2, 3, 4}), CardStatus::Ok);
    Bytes out;
    // The read starts at page 14 and rolls over after page 15 to pages 0 and 1, giving 16 bytes.
    ASSERT_EQ(card.read(14, out), CardStatus::Ok);
    EXPECT_EQ(out, (Bytes{0, 0, 0, 0, 1, 2, 3, 4, 0x04, 0x11, 0x22, 0xBF, 0x33, 0x44, 0x55, 0x66}));
    // The compatibility write takes 16 bytes and stores the first 4.
    ASSERT_EQ(card.write(4, filled(0x77)), CardStatus::Ok);
    EXPECT_EQ(blockOf(card, 4), Bytes(4, 0x77));
    EXPECT_EQ(blockOf(card, 5), Bytes(4, 0));
    // The card has pages 0..15, so page 16 does not exist.
    EXPECT_EQ(card.read(16, out), CardStatus::NoSuchBlock);
    // Page 1 holds UID bytes and refuses writes.
    EXPECT_EQ(card.write4(1, Bytes{0, 0, 0, 0}), CardStatus::AccessDenied);
    EXPECT_EQ(card.authenticate(4, KeyType::A, kKeyA), CardStatus::NotSupported);
    EXPECT_EQ(card.increment(4, 1), CardStatus::NotSupported);
}

TEST(Ultralight, LockAndOtpBitsOnlyEverGetSet)
{
    UltralightCard card({0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
    card.select();
    ASSERT_EQ(card.write4(3, Bytes{0x01, 0, 0, 0}), CardStatus::Ok);
    ASSERT_EQ(card.write4(3, Bytes{0x02, 0, 0, 0}), CardStatus::Ok);
    // OTP bits are ORed in: 0x01, then 0x02, gives 0x03.
    EXPECT_EQ(blockOf(card, 3), (Bytes{0x03, 0, 0, 0}));

    // Lock page 4 (L4, bit 4 of lock byte 0) and page 8 (L8, bit 0 of lock byte 1).
    ASSERT_EQ(card.write4(2, Bytes{0xEE, 0xEE, 0x10, 0x01}), CardStatus::Ok);
    // Only bytes 2 and 3, the lock bytes, take the written value; bytes 0 and 1 keep what they
    // held.
    EXPECT_EQ(blockOf(card, 2), (Bytes{0x44, 0x48, 0x10, 0x01})) << "serial bytes of page 2 stay";
    EXPECT_EQ(card.write4(4, Bytes{1, 1, 1, 1}), CardStatus::AccessDenied);
    EXPECT_EQ(card.write4(8, Bytes{1, 1, 1, 1}), CardStatus::AccessDenied);
    EXPECT_EQ(card.write4(5, Bytes{1, 1, 1, 1}), CardStatus::Ok);
    ASSERT_EQ(card.write4(2, Bytes{0, 0, 0x00, 0x00}), CardStatus::Ok);
    EXPECT_EQ(blockOf(card, 2)[2], 0x10) << "lock bits cannot be cleared";

    // Block-lock bit BL9-4 freezes L4..L9: setting L5 afterwards has no effect.
    ASSERT_EQ(card.write4(2, Bytes{0, 0, 0x02, 0}), CardStatus::Ok);
    ASSERT_EQ(card.write4(2, Bytes{0, 0, 0x20, 0}), CardStatus::Ok);
    // 0x12 is L4 (0x10) plus BL9-4 (0x02); the later L5 (0x20) was dropped.
    EXPECT_EQ(blockOf(card, 2)[2], 0x12);
    // L5 never took effect, so page 5 stays writable.
    EXPECT_EQ(card.write4(5, Bytes{2, 2, 2, 2}), CardStatus::Ok);
}

}  // namespace
}  // namespace zelk::sim
