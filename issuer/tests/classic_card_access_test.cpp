/*
 * Checks ClassicCardAccess against a FakeClassicReader, which records each request it gets as a
 * command byte plus data, so a test can compare a whole exchange as strings. The fixture puts a
 * fresh 1K card in the field before each test, and any test can replace it with another card. The
 * tests cover how a card is selected, how the key table is tried, and how reading, writing and
 * trailers work. They also check how losing the card, refusals, a field reset and cards other than
 * Classic change the cached CardState.
 */
#include "zelk/issuer/classic_card_access.h"

#include <type_traits>

#include <gtest/gtest.h>

#include "fake_classic_reader.h"
#include "zelk/common/hex.h"
#include "zelk/link/protocol.h"

namespace zelk::issuer {
namespace {

namespace protocol = link::protocol;
using testing::FakeCard;
using testing::FakeClassicReader;

// Turns a byte vector into spaced upper-case hex pairs through common::toHex, so it can be
// compared with literal strings.
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    return common::toHex(bytes);
}

// "50: 02 04 ..." for each request, to compare whole exchanges at once.
std::vector<std::string> Exchange(const FakeClassicReader& reader)
{
    std::vector<std::string> lines;
    for (const auto& r : reader.requests) {
        // The command byte is viewed as a one-byte span so that the same hex formatter serves it.
        // A request with no data ends at the colon, as in "46:".
        std::string line = common::toHex(ByteView(&r.command, 1)) + ":";
        if (!r.data.empty())
            line += " " + Hex(r.data);
        lines.push_back(line);
    }
    return lines;
}

// The reader is declared before access, so it is built first; access takes it by reference in its
// initialiser, and swapping the two declarations would hand it an unconstructed reader.
class ClassicCardAccessTest : public ::testing::Test {
protected:
    void SetUp() override { reader.Insert(FakeCard::Classic1K()); }

    FakeClassicReader reader;
    ClassicCardAccess access{reader};
};

TEST_F(ClassicCardAccessTest, SelectTakesSakAndUid)
{
    // Inserting replaces the 1K card from SetUp; the 4K card answers SAK 0x18 with a 7-byte UID,
    // which gives 40 sectors, the last being 39.
    reader.Insert(FakeCard::Classic4K());
    ASSERT_EQ(access.SelectCard(), kCardOk);
    const CardState& c = access.Card();
    EXPECT_TRUE(c.selected);
    EXPECT_EQ(c.sak, 0x18);
    EXPECT_EQ(c.uidLength, 7);
    EXPECT_EQ(common::toHex(ByteView(c.uid.data(), 7)), "04 A1 B2 C3 D4 E5 F6");
    EXPECT_TRUE(access.IsClassic());
    EXPECT_EQ(access.LastSector(), 39);
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{"45: 00"}));
    // The state is cached, so a second select is answered without any request, and the count stays
    // at the single "45: 00".
    EXPECT_EQ(access.SelectCard(), kCardOk);
    EXPECT_EQ(reader.Count(), 1u) << "a selected card is not selected again";
}

TEST_F(ClassicCardAccessTest, SelectFailures)
{
    // With no card the select is sent three times before the result is kCardGone.
    reader.Remove();
    EXPECT_EQ(access.SelectCard(), kCardGone);
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{"45: 00", "45: 00", "45: 00"}));

    reader.requests.clear();
    FakeCard bare = FakeCard::Classic1K();
    bare.shortSelectAnswer = true;  // ATQA and SAK only
    reader.Insert(bare);
    // A card that answers only ATQA and SAK gets one select and one further request, then counts
    // as gone and is left unselected.
    EXPECT_EQ(access.SelectCard(), kCardGone);
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{"45: 00", "43:"}));
    EXPECT_FALSE(access.Card().selected);
}

// The order is fixed: key memory as B, key memory as A, given keys as B, given keys as A,
// each failure followed by a reselect; an all-zero key is never sent.
TEST_F(ClassicCardAccessTest, AuthenticationTriesKeysInOrder)
{
    const Key cardKey{0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
    reader.Card().SetTrailer(1, cardKey, 0xDD, cardKey);
    KeyTable& keys = access.Keys();
    // Flags and a key memory index share one field: kInKeyMemory and a try-as bit are or-ed with
    // the index (3 here).
    keys[0] = {{}, kInKeyMemory | kTryAsKeyB | 3};
    keys[1] = {{}, kInKeyMemory | kTryAsKeyA | 9};
    keys[7] = {{1, 2, 3, 4, 5, 6}, kTryAsKeyB};
    keys[9] = {{9, 9, 9, 9, 9, 9}, kTryAsKeyA};
    keys[12] = {cardKey, kTryAsKeyA};
    // An enabled entry with an all-zero key, which must be skipped without any request.
    keys[13] = {{}, kTryAsKeyA};
    // Entry 20 holds the right key but stays outside the EnableKeys mask, so it never gets a
    // chance to open the sector.
    keys[20] = {cardKey, kTryAsKeyA};  // not enabled
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(0) | KeyBit(1) | KeyBit(7) | KeyBit(9) | KeyBit(12) | KeyBit(13));
    reader.requests.clear();

    // Block 5 is in sector 1 (blocks 4 to 7). Only entry 12 holds the card key, so entries 0, 1, 7
    // and 9 each fail and are each followed by a reselect, and entry 13 is never sent. The first
    // data byte tells the four kinds apart: 01 memory as B, 00 memory as A, 03 given as B, 02
    // given as A.
    ASSERT_EQ(access.Authenticate(5), kCardOk);
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{
                                    "50: 01 05 08 00 00 00 00 00",  // key memory index 3 as key B
                                    "46:",
                                    "50: 00 05 00 02 00 00 00 00",  // key memory index 9 as key A
                                    "46:",
                                    "50: 03 05 01 02 03 04 05 06",
                                    "46:",
                                    "50: 02 05 09 09 09 09 09 09",
                                    "46:",
                                    "50: 02 05 C1 C2 C3 C4 C5 C6",
                                }));
    EXPECT_EQ(access.Card().keyIndex, 12);
    EXPECT_EQ(access.Card().authKind, akGivenKeyA);
    EXPECT_EQ(access.Card().sector, 1);

    reader.requests.clear();
    // Block 4 is in the sector opened already, so the call returns at once with no request.
    EXPECT_EQ(access.Authenticate(4), kCardOk);
    EXPECT_EQ(reader.Count(), 0u) << "the sector is open already";
    // Block 8 opens sector 2. The failed attempt still records that sector, and it leaves no key
    // class behind.
    EXPECT_EQ(access.Authenticate(8), protocol::csAuthRefused) << "no key opens sector 2";
    EXPECT_EQ(access.Card().sector, 2);
    EXPECT_EQ(access.OpenedWith(), KeyClass::None);
}

TEST_F(ClassicCardAccessTest, KeyMemoryHitNamesItsEntry)
{
    // The reader's key memory slot 3 is loaded with the transport key, which the fake card's
    // trailers accept.
    reader.keyMemory[3] = cards::classic::kTransportKey;
    access.Keys()[6] = {{}, kInKeyMemory | kTryAsKeyA | 3};
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(6));
    EXPECT_EQ(access.Authenticate(1), kCardOk);
    EXPECT_EQ(access.Card().keyIndex, 6);
    EXPECT_EQ(access.Card().authKind, akMemoryKeyA);
}

TEST_F(ClassicCardAccessTest, NoKeyToTryIsAFailure)
{
    ASSERT_EQ(access.SelectCard(), kCardOk);
    reader.requests.clear();
    Block data{};
    access.EnableKeys(0);
    // With no entry enabled, authentication gives kNoKeyToTry, and so do reads and writes, because
    // each of them authenticates first.
    EXPECT_EQ(access.Authenticate(4), kNoKeyToTry);
    EXPECT_EQ(access.ReadBlock(4, data), kNoKeyToTry);
    // An enabled entry whose key is all zeros is no key either.
    access.EnableKeys(KeyBit(3));
    access.Keys()[3] = {{}, kTryAsKeyA | kTryAsKeyB};
    EXPECT_EQ(access.WriteBlock(4, data), kNoKeyToTry);
    EXPECT_EQ(reader.Count(), 0u) << "nothing is read or written unauthenticated";
}

TEST_F(ClassicCardAccessTest, CardGoneDuringAuthentication)
{
    access.Keys()[4] = {{1, 1, 1, 1, 1, 1}, kTryAsKeyA};
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(4));
    // The hook runs before the fake answers, so the card vanishes between the authenticate request
    // and its reply.
    reader.beforeAnswer = [&](const testing::Request& r) {
        if (r.command == protocol::cmdAuthenticate)
            reader.Remove();
    };
    EXPECT_EQ(access.Authenticate(4), kCardGone);
    EXPECT_FALSE(access.Card().selected);
    // Not selected: the next authentication starts with a reselect, which fails too.
    reader.requests.clear();
    EXPECT_EQ(access.Authenticate(4), kCardGone);
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{"46:"}));
}

TEST_F(ClassicCardAccessTest, ReadAndWrite)
{
    access.Keys()[4] = {cards::classic::kTransportKey, kTryAsKeyA};
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(4));
    Block data{};
    data.fill(0x5A);
    // Block 9 is in sector 2 and opens with the transport key in entry 4; the write and the read
    // back each go through that authentication.
    ASSERT_EQ(access.WriteBlock(9, data), kCardOk);
    EXPECT_EQ(reader.Block(9), data);
    Block back{};
    ASSERT_EQ(access.ReadBlock(9, back), kCardOk);
    EXPECT_EQ(back, data);
    EXPECT_EQ(access.OpenedWith(), KeyClass::Transport);

    // A refused write leaves the card to be selected again.
    EXPECT_EQ(access.WriteBlock(0, data), protocol::csAccessDenied);
    EXPECT_FALSE(access.Card().selected);
}

TEST_F(ClassicCardAccessTest, TrailersCarryTheTransportAccessBits)
{
    access.Keys()[4] = {cards::classic::kTransportKey, kTryAsKeyA};
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(4));
    const Key a{1, 2, 3, 4, 5, 6}, b{7, 8, 9, 10, 11, 12};
    reader.requests.clear();
    // A trailer whose key A is all zeros is refused before any request is built.
    EXPECT_EQ(access.WriteTrailer(3, {}, 0xDD, b), kTrailerRefused);
    EXPECT_EQ(reader.Count(), 0u) << "a trailer with key A all zeros is never sent";
    // Sector 3's trailer is block 15 (3 × 4 + 3): key A, then FF 07 80, then the given byte 0xDD,
    // then key B, as the hex below shows.
    ASSERT_EQ(access.WriteTrailer(3, a, 0xDD, b), kCardOk);
    EXPECT_EQ(common::toHex(reader.Block(15)), "01 02 03 04 05 06 FF 07 80 DD 07 08 09 0A 0B 0C");
}

TEST_F(ClassicCardAccessTest, ResetFieldForgetsTheCard)
{
    ASSERT_EQ(access.SelectCard(), kCardOk);
    access.EnableKeys(KeyBit(4));
    reader.requests.clear();
    // A field reset sends a single "22:" request and wipes the cached card: selection, enabled
    // keys, SAK. With SAK 0 the last sector falls back to 15, the 1K value.
    access.ResetField();
    EXPECT_EQ(Exchange(reader), (std::vector<std::string>{"22:"}));
    EXPECT_FALSE(access.Card().selected);
    EXPECT_EQ(access.Card().keyMask, 0u);
    EXPECT_EQ(access.Card().sak, 0);
    EXPECT_EQ(access.LastSector(), 15);
}

TEST_F(ClassicCardAccessTest, CardsOtherThanClassicNeedNoAuthentication)
{
    // A 1K fake with a 7-byte UID and SAK 0x00 stands for a card that is not Classic.
    FakeCard ultralight = FakeCard::Classic1K({0x04, 1, 2, 3, 4, 5, 6});
    ultralight.sak = 0x00;
    reader.Insert(ultralight);
    ASSERT_EQ(access.SelectCard(), kCardOk);
    EXPECT_FALSE(access.IsClassic());
    // Without Classic, Authenticate reports success and sends no authenticate command at all.
    EXPECT_EQ(access.Authenticate(4), kCardOk);
    EXPECT_EQ(reader.Count(protocol::cmdAuthenticate), 0u);
}

}  // namespace
}  // namespace zelk::issuer

namespace zelk::issuer {
// A reader link's byte is no card result until a card layer makes it one; read as a byte, a
// result is the code the windows and command lines show.
static_assert(!std::is_convertible_v<std::uint8_t, CardResult>);
// Together the two asserts make the conversion one-way: code may print a CardResult as a byte, but
// it cannot pass a bare byte from the link where a CardResult is expected.
static_assert(std::is_convertible_v<CardResult, std::uint8_t>);
}  // namespace zelk::issuer
