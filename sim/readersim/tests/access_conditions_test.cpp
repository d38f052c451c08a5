// Mifare Classic access conditions enforced by the card model, checked against NXP's public
// access-condition tables (MF1S50 data sheet, "Access conditions for data blocks" and "for the
// sector trailer"). Rows are written in the data sheet's C1 C2 C3 order, not the code's.
#include <string>

#include <gtest/gtest.h>

#include "card_fixture.h"

namespace zelk::sim {
namespace {

using namespace test;

// Who may: "AB", "A", "B" or "-" (never).
bool permits(const char* who, KeyType k)
{
    const std::string w = who;
    return w.find(k == KeyType::A ? 'A' : 'B') != std::string::npos;
}

struct DataRow {
    std::uint8_t c1, c2, c3;
    const char *read, *write, *increment, *decrement;  // decrement also covers transfer and restore
};
constexpr DataRow kDataTable[] = {
    {0, 0, 0, "AB", "AB", "AB", "AB"},  // transport configuration
    {0, 1, 0, "AB", "-", "-", "-"},    {1, 0, 0, "AB", "B", "-", "-"}, {1, 1, 0, "AB", "B", "B", "AB"},
    {0, 0, 1, "AB", "-", "-", "AB"},   {0, 1, 1, "B", "B", "-", "-"},  {1, 0, 1, "B", "-", "-", "-"},
    {1, 1, 1, "-", "-", "-", "-"},
};

CardStatus expected(const char* who, KeyType k)
{
    return permits(who, k) ? CardStatus::Ok : CardStatus::AccessDenied;
}

TEST(AccessConditions, DataBlocksFollowTheNxpTableForEveryOperationAndKey)
{
    const Bytes value = ClassicCard::makeValueBlock(100, 4);
    for (const auto& row : kDataTable) {
        const auto cond = static_cast<std::uint8_t>(row.c1 << 2 | row.c2 << 1 | row.c3);
        for (KeyType k : {KeyType::A, KeyType::B}) {
            SCOPED_TRACE("C1C2C3=" + std::to_string(row.c1) + std::to_string(row.c2) + std::to_string(row.c3) +
                         (k == KeyType::A ? " key A" : " key B"));
            // Block 4 has the condition under test, block 5 the transport one; key B is not
            // readable in trailer condition 011, so it serves for access.
            auto card = cardWithSector1({cond, 0, 0, 3});
            card->setBlock(4, value);
            card->setBlock(5, value);
            ASSERT_EQ(card->authenticate(4, k, keyFor(k)), CardStatus::Ok);

            Bytes out;
            EXPECT_EQ(card->read(4, out), expected(row.read, k)) << "read";
            EXPECT_EQ(card->increment(4, 1), expected(row.increment, k)) << "increment";
            EXPECT_EQ(card->decrement(4, 1), expected(row.decrement, k)) << "decrement";
            EXPECT_EQ(card->restore(4), expected(row.decrement, k)) << "restore";
            ASSERT_EQ(card->restore(5), CardStatus::Ok);
            EXPECT_EQ(card->transfer(4), expected(row.decrement, k)) << "transfer";
            EXPECT_EQ(card->write(4, filled(0x11)), expected(row.write, k)) << "write";
            const Bytes stored(card->block(4).begin(), card->block(4).end());
            EXPECT_EQ(stored == filled(0x11), permits(row.write, k)) << "block content after the write";
        }
    }
}

struct TrailerRow {
    std::uint8_t c1, c2, c3;
    const char *readA, *writeA, *readAccess, *writeAccess, *readB, *writeB;
};
constexpr TrailerRow kTrailerTable[] = {
    {0, 0, 0, "-", "A", "A", "-", "A", "A"},  {0, 1, 0, "-", "-", "A", "-", "A", "-"},
    {1, 0, 0, "-", "B", "AB", "-", "-", "B"}, {1, 1, 0, "-", "-", "AB", "-", "-", "-"},
    {0, 0, 1, "-", "A", "A", "A", "A", "A"},  // transport configuration
    {0, 1, 1, "-", "B", "AB", "B", "-", "B"}, {1, 0, 1, "-", "-", "AB", "B", "-", "-"},
    {1, 1, 1, "-", "-", "AB", "-", "-", "-"},
};

TEST(AccessConditions, TrailerPartsFollowTheNxpTableForEveryKey)
{
    constexpr Key kNewKey{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    for (const auto& row : kTrailerTable) {
        const auto cond = static_cast<std::uint8_t>(row.c1 << 2 | row.c2 << 1 | row.c3);
        // Where key B can be read it cannot serve: authenticated with it, the card refuses all.
        const bool bServes = !permits(row.readB, KeyType::A);
        for (KeyType k : {KeyType::A, KeyType::B}) {
            SCOPED_TRACE("C1C2C3=" + std::to_string(row.c1) + std::to_string(row.c2) + std::to_string(row.c3) +
                         (k == KeyType::A ? " key A" : " key B"));
            const bool usable = k == KeyType::A || bServes;
            const std::array<std::uint8_t, 4> conds{0, 0, 0, cond};
            auto card = cardWithSector1(conds);
            ASSERT_EQ(card->authenticate(7, k, keyFor(k)), CardStatus::Ok);

            Bytes out;
            if (!usable) {
                EXPECT_EQ(card->read(7, out), CardStatus::AccessDenied);
            } else {
                ASSERT_EQ(card->read(7, out), CardStatus::Ok);
                const Bytes t = trailer(kKeyA, conds, kKeyB);
                EXPECT_EQ(Bytes(out.begin(), out.begin() + 6), Bytes(6, 0)) << "key A never reads back";
                EXPECT_EQ(Bytes(out.begin() + 6, out.begin() + 10),
                          permits(row.readAccess, k) ? Bytes(t.begin() + 6, t.begin() + 10) : Bytes(4, 0));
                EXPECT_EQ(Bytes(out.begin() + 10, out.end()),
                          permits(row.readB, k) ? Bytes(kKeyB.begin(), kKeyB.end()) : Bytes(6, 0));
            }

            // Each write changes exactly one part; it goes through only where the table allows.
            struct Change {
                const char* what;
                const char* who;
                Bytes block;
            };
            const Change changes[] = {
                {"key A", row.writeA, trailer(kNewKey, conds, kKeyB)},
                {"access bits", row.writeAccess, trailer(kKeyA, {1, 0, 0, cond}, kKeyB)},
                {"key B", row.writeB, trailer(kKeyA, conds, kNewKey)},
            };
            for (const auto& c : changes) {
                auto fresh = cardWithSector1(conds);
                ASSERT_EQ(fresh->authenticate(7, k, keyFor(k)), CardStatus::Ok);
                const bool allowed = usable && permits(c.who, k);
                EXPECT_EQ(fresh->write(7, c.block), allowed ? CardStatus::Ok : CardStatus::AccessDenied) << c.what;
                const Bytes stored(fresh->block(7).begin(), fresh->block(7).end());
                EXPECT_EQ(stored, allowed ? c.block : trailer(kKeyA, conds, kKeyB)) << c.what;
            }
        }
    }
}

TEST(AccessConditions, KeyBThatCanBeReadOpensNoDataBlock)
{
    // Transport trailer: key B is readable with key A, so it authenticates but grants nothing.
    auto card = cardWithSector1({0, 0, 0, 1});
    ASSERT_EQ(card->authenticate(4, KeyType::B, kKeyB), CardStatus::Ok);
    Bytes out;
    EXPECT_EQ(card->read(4, out), CardStatus::AccessDenied);
    EXPECT_EQ(card->write(4, filled(1)), CardStatus::AccessDenied);
}

TEST(AccessConditions, EncodingMatchesTheTransportBytesAndRejectsContradictions)
{
    // FF 07 80 is the transport setting printed on every fresh card.
    const auto bytes = encodeAccessBytes({0, 0, 0, 1});
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), (Bytes{0xFF, 0x07, 0x80}));
    for (std::uint8_t c = 0; c < 8; ++c) {
        const Bytes t = trailer(kKeyA, {c, static_cast<std::uint8_t>(7 - c), c, 1}, kKeyB);
        const auto back = decodeAccessBytes(t.data());
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, (std::array<std::uint8_t, 4>{c, static_cast<std::uint8_t>(7 - c), c, 1}));
    }
    Bytes broken = trailer(kKeyA, {0, 0, 0, 1}, kKeyB);
    broken[6] ^= 0x01;  // block 0's inverted C1 now agrees with its C1
    EXPECT_FALSE(decodeAccessBytes(broken.data()));
}

TEST(AccessConditions, MalformedAccessBitsAreNeitherWrittenNorHonoured)
{
    auto card = cardWithSector1({0, 0, 0, 1});
    ASSERT_EQ(card->authenticate(7, KeyType::A, kKeyA), CardStatus::Ok);
    Bytes bad = trailer(kKeyA, {0, 0, 0, 1}, kKeyB);
    bad[8] ^= 0x10;
    EXPECT_EQ(card->write(7, bad), CardStatus::BadAccessBits);
    EXPECT_EQ(Bytes(card->block(7).begin(), card->block(7).end()), trailer(kKeyA, {0, 0, 0, 1}, kKeyB));

    // A sector whose stored bits contradict themselves (from an image) is blocked.
    card->setBlock(7, bad);
    ASSERT_EQ(card->authenticate(4, KeyType::A, kKeyA), CardStatus::Ok);
    Bytes out;
    EXPECT_EQ(card->read(4, out), CardStatus::AccessDenied);
}

TEST(AccessConditions, LargeSectorsOf4kCardsGroupFiveBlocksPerCondition)
{
    ClassicCard card(CardType::Classic4K, kUid4);
    // Sector 32: blocks 128..143, trailer 143; groups 128-132, 133-137, 138-142.
    card.setBlock(143, test::trailer(kKeyA, {0, 7, 2, 1}, kKeyB));
    card.select();
    ASSERT_EQ(card.authenticate(130, KeyType::A, kKeyA), CardStatus::Ok);
    Bytes out;
    EXPECT_EQ(card.write(132, filled(1)), CardStatus::Ok);
    EXPECT_EQ(card.read(133, out), CardStatus::AccessDenied);
    EXPECT_EQ(card.read(137, out), CardStatus::AccessDenied);
    EXPECT_EQ(card.read(138, out), CardStatus::Ok);
    EXPECT_EQ(card.write(142, filled(1)), CardStatus::AccessDenied);
    EXPECT_EQ(card.read(127, out), CardStatus::NotAuthenticated);  // sector 31
}

}  // namespace
}  // namespace zelk::sim
