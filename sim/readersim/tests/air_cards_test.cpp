// The card types beside Mifare: a plain ISO/IEC 14443-4 card with its GetVersion continuation,
// ISO/IEC 15693 tags (command 0x60) and HITAG S transponders (command 0x30), through the
// reader's dispatcher, and their image lines.
#include <gtest/gtest.h>

#include "zelk/common/crc.h"
#include "zelk/readersim/card_image.h"
#include "zelk/readersim/hitag_transponder.h"
#include "zelk/readersim/iso14443_4_card.h"
#include "zelk/readersim/iso15693_tag.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {
namespace {

// The card's frame or tag's answer, or the reader's status byte with the marker 0x100.
struct Air {
    Reader r;
    Bytes data(std::uint8_t command, Bytes request)
    {
        const ReaderAnswer a = r.handle(command, request);
        return a.isStatus ? Bytes{} : a.body;
    }
    int status(std::uint8_t command, Bytes request)
    {
        const ReaderAnswer a = r.handle(command, request);
        return a.isStatus ? 0x100 | a.body[0] : -1;
    }
    std::uint32_t timing(std::uint8_t id) { return le32(data(0x02, {id}).data()); }
};

constexpr int kNoCard = 0x100 | code(CardStatus::NoCard);
const Bytes kUid7{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

TEST(Iso14443_4Card, GetVersionContinuesAndChainsToASmallFrameSize)
{
    Air a;
    a.r.putCard(makeCard(CardType::Iso14443_4, kUid7));
    EXPECT_EQ(a.data(0x45, {0x00}), (Bytes{0x44, 0x03, 0x20, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    const std::uint32_t before = a.timing(protocol::paramFwt);
    // FSDI 0: the reader takes frames of 16 bytes.
    EXPECT_EQ(a.data(0x4A, {0x01, 0xE0, 0x00}), Iso14443_4Card::defaultAts());
    EXPECT_EQ(before, 4833u);
    EXPECT_EQ(a.timing(protocol::paramFwt), 77328u) << "FWI 8 of the ATS";
    EXPECT_GT(a.timing(protocol::paramFwtTx), 77328u);

    const Bytes part1 = a.data(0x4A, {0x01, 0x02, 0x60});
    ASSERT_EQ(part1.size(), 9u);
    EXPECT_EQ(Bytes(part1.begin(), part1.begin() + 2), (Bytes{0x02, 0xAF}));
    const Bytes part2 = a.data(0x4A, {0x01, 0x03, 0xAF});
    EXPECT_EQ(Bytes(part2.begin(), part2.begin() + 2), (Bytes{0x03, 0xAF}));
    // The last part is 15 bytes: 13 fit a 16-byte frame, the rest follows on an R(ACK).
    const Bytes chained = a.data(0x4A, {0x01, 0x02, 0xAF});
    ASSERT_EQ(chained.size(), 14u);
    EXPECT_EQ(chained[0], 0x12);
    EXPECT_EQ(chained[1], 0x00);
    EXPECT_EQ(Bytes(chained.begin() + 2, chained.begin() + 9), kUid7);
    const Bytes rest = a.data(0x4A, {0xF0, 0xA3});
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0], 0x03);
    // AF without a GetVersion running, and any other command.
    EXPECT_EQ(a.data(0x4A, {0x01, 0x02, 0xAF}), (Bytes{0x02, 0x1C}));
    EXPECT_EQ(a.data(0x4A, {0x01, 0x03, 0x5A, 0x00, 0x00, 0x00}), (Bytes{0x03, 0x1C}));

    EXPECT_EQ(a.data(0x4A, {0x01, 0xC2}), Bytes{0xC2});
    EXPECT_EQ(a.status(0x4A, {0x01, 0x02, 0x60}), kNoCard) << "deselected: halted";
    EXPECT_EQ(a.status(0x45, {0x00}), kNoCard);
    EXPECT_EQ(a.data(0x45, {0x80}).size(), 10u) << "WUPA wakes it";
}

TEST(Iso14443_4Card, AtsFromTheImage)
{
    std::string why;
    auto card = parseCardImage("type iso14443-4\nuid 04 11 22 33\nats 05 78 80 70 02\n", &why);
    ASSERT_TRUE(card) << why;
    const auto& c = dynamic_cast<const Iso14443_4Card&>(*card);
    EXPECT_EQ(c.ats(), (Bytes{0x05, 0x78, 0x80, 0x70, 0x02}));
    EXPECT_EQ(c.atqa(), 0x0304);
    auto again = parseCardImage(formatCardImage(*card), &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(dynamic_cast<const Iso14443_4Card&>(*again).ats(), c.ats());

    for (const char* bad : {"ats 06 78 80 70 02\n", "ats 03 70 80\n", "ats 02 F0\n", "ats\n", "ats 01 zz\n"})
        EXPECT_FALSE(parseCardImage(std::string("type iso14443-4\nuid 04112233\n") + bad, &why)) << bad;
    EXPECT_FALSE(parseCardImage("type classic1k\nuid 04112233\nats 01\n", &why));
}

// Tags as they answer on the air: UIDs written E0 first, sent least significant byte first.
struct Vicinity : Air {
    Bytes uidA{0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};  // slot 0 of a 16-slot round
    Bytes uidB{0xE0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x23};  // slot 3
    Vicinity()
    {
        r.putCard(makeCard(CardType::Iso15693, uidA));
        r.putCard(makeCard(CardType::Iso15693, uidB));
    }
    static Bytes wire(const Bytes& uid) { return Bytes(uid.rbegin(), uid.rend()); }
    // Options 0x49: 42 ms, 1-of-4; the request follows.
    Bytes send(Bytes request, std::uint8_t options = 0x49)
    {
        request.insert(request.begin(), options);
        return data(0x60, request);
    }
    int sendStatus(Bytes request, std::uint8_t options = 0x49)
    {
        request.insert(request.begin(), options);
        return status(0x60, request);
    }
    Bytes addressed(std::uint8_t flags, std::uint8_t command, const Bytes& uid, Bytes params = {})
    {
        Bytes r{flags, command};
        const Bytes w = wire(uid);
        r.insert(r.end(), w.begin(), w.end());
        r.insert(r.end(), params.begin(), params.end());
        return r;
    }
    Bytes inventoryAnswer(const Bytes& uid)
    {
        Bytes out{0x00, 0x00, 0x00};
        const Bytes w = wire(uid);
        out.insert(out.end(), w.begin(), w.end());
        return out;
    }
};

TEST(Iso15693Tags, InventoryCollidesInOneSlotAndSeparatesInSixteen)
{
    Vicinity v;
    EXPECT_EQ(v.send({0x26, 0x01, 0x00}), Bytes{0x01}) << "both answer at once";
    // Sixteen slots: slot 0 with the inventory, each further one with an EOF.
    EXPECT_EQ(v.send({0x06, 0x01, 0x00}), v.inventoryAnswer(v.uidA));
    EXPECT_EQ(v.sendStatus({}, 0xC9), kNoCard);  // slot 1
    EXPECT_EQ(v.sendStatus({}, 0xC9), kNoCard);  // slot 2
    EXPECT_EQ(v.send({}, 0xC9), v.inventoryAnswer(v.uidB));
    // A mask of 4 bits (the low nibble of the first UID byte on the air) picks one tag.
    EXPECT_EQ(v.send({0x26, 0x01, 0x04, 0x03}), v.inventoryAnswer(v.uidB));
    EXPECT_EQ(v.sendStatus({0x26, 0x01, 0x04, 0x05}), kNoCard);
    // AFI: tag B carries 0x12.
    ASSERT_EQ(v.send(v.addressed(0x22, iso15693::kWriteAfi, v.uidB, {0x12})), Bytes({0x00, 0x00}));
    EXPECT_EQ(v.send({0x36, 0x01, 0x12, 0x00}), v.inventoryAnswer(v.uidB));
    EXPECT_EQ(v.send({0x36, 0x01, 0x10, 0x00}), v.inventoryAnswer(v.uidB)) << "any sub-family of family 1";
    EXPECT_EQ(v.send({0x36, 0x01, 0x00, 0x00}), Bytes{0x01}) << "AFI 0 calls every tag";
    // Stay quiet: B leaves the inventory until it is selected or reset.
    EXPECT_EQ(v.sendStatus(v.addressed(0x22, iso15693::kStayQuiet, v.uidB)), kNoCard);
    EXPECT_EQ(v.send({0x26, 0x01, 0x00}), v.inventoryAnswer(v.uidA));
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kResetToReady, v.uidB)), Bytes({0x00, 0x00}));
    EXPECT_EQ(v.send({0x26, 0x01, 0x00}), Bytes{0x01});
}

TEST(Iso15693Tags, BlocksLocksAndErrors)
{
    Vicinity v;
    const Bytes data{0x11, 0x22, 0x33, 0x44};
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kWriteSingle, v.uidA, {0x05, 0x11, 0x22, 0x33, 0x44})),
              Bytes({0x00, 0x00}));
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kReadSingle, v.uidA, {0x05})),
              Bytes({0x00, 0x00, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kReadSingle, v.uidB, {0x05})),
              Bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(v.send({0x02, iso15693::kReadSingle, 0x05}), Bytes{0x01}) << "unaddressed: both answer";
    // Selected: only the selected tag answers the select flag.
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kSelect, v.uidA)), Bytes({0x00, 0x00}));
    EXPECT_EQ(v.send({0x12, iso15693::kReadSingle, 0x05}), Bytes({0x00, 0x00, 0x11, 0x22, 0x33, 0x44}));

    // A write with the option flag answers on the EOF, unless the reader sends it itself.
    EXPECT_EQ(v.sendStatus(v.addressed(0x62, iso15693::kLockBlock, v.uidA, {0x05})), kNoCard);
    EXPECT_EQ(v.send({}, 0xC9), Bytes({0x00, 0x00}));
    EXPECT_EQ(v.sendStatus({}, 0xC9), kNoCard) << "answered once";
    EXPECT_EQ(v.send(v.addressed(0x62, iso15693::kWriteSingle, v.uidA, {0x05, 1, 2, 3, 4}), 0x69),
              Bytes({0x00, 0x01, iso15693::kLockedBlock}));
    EXPECT_EQ(v.send(v.addressed(0x62, iso15693::kReadSingle, v.uidA, {0x05})),
              Bytes({0x00, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44}))
        << "the option flag adds the block's lock status";
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kLockBlock, v.uidA, {0x05})),
              Bytes({0x00, 0x01, iso15693::kAlreadyLocked}));
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kReadSingle, v.uidA, {64})),
              Bytes({0x00, 0x01, iso15693::kNoSuchBlock}));
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kReadSingle, v.uidA, {1, 2})),
              Bytes({0x00, 0x01, iso15693::kNotRecognised}));
    EXPECT_EQ(v.send(v.addressed(0x22, 0x2D, v.uidA)), Bytes({0x00, 0x01, iso15693::kNotSupported}));
    // A custom command names its maker before the UID; another maker's tags stay silent.
    Bytes custom = v.addressed(0x22, 0xA0, v.uidA);
    custom.insert(custom.begin() + 2, iso15693::kManufacturer);
    EXPECT_EQ(v.send(custom), Bytes({0x00, 0x01, iso15693::kNotSupported}));
    custom[2] = 0x04;
    EXPECT_EQ(v.sendStatus(custom), kNoCard);
    const Bytes info = v.send(v.addressed(0x22, iso15693::kSystemInfo, v.uidA));
    ASSERT_EQ(info.size(), 16u);
    EXPECT_EQ(info[13], 63) << "64 blocks";

    EXPECT_EQ(v.status(0x60, {}), 0x100 | kNack3);
    EXPECT_EQ(v.status(0x60, {0x49, 0x26}), 0x100 | kNack3);
    // A mute fault loses the answer.
    v.r.level4Faults().mute = 1;
    EXPECT_EQ(v.sendStatus(v.addressed(0x22, iso15693::kReadSingle, v.uidA, {0x05})), kNoCard);
    EXPECT_EQ(v.send(v.addressed(0x22, iso15693::kReadSingle, v.uidA, {0x05})).size(), 6u);
}

TEST(Iso15693Tags, ImageKeepsAfiDsfidAndLocks)
{
    std::string why;
    auto card = parseCardImage(
        "type iso15693\nuid E0 07 00 00 12 34 56 78\nafi 12 locked\ndsfid 07\nlocked 3 60\n005: 01 02 03 04\n", &why);
    ASSERT_TRUE(card) << why;
    const auto& tag = dynamic_cast<const Iso15693Tag&>(*card);
    EXPECT_TRUE(tag.blockLocked(3));
    EXPECT_TRUE(tag.blockLocked(60));
    EXPECT_FALSE(tag.blockLocked(4));
    const std::string text = formatCardImage(*card);
    EXPECT_NE(text.find("afi 12 locked\ndsfid 07\nlocked 3 60\n"), std::string::npos) << text;
    auto again = parseCardImage(text, &why);
    ASSERT_TRUE(again) << why;
    EXPECT_EQ(formatCardImage(*again), text);
    for (const char* bad : {"locked 64\n", "afi 1234\n", "afi 12 open\n"})
        EXPECT_FALSE(parseCardImage(std::string("type iso15693\nuid E007000012345678\n") + bad, &why)) << bad;
    EXPECT_FALSE(makeCard(CardType::Iso15693, Bytes{0x04, 0x07, 0, 0, 0, 0, 0, 1}, &why)) << "E0 first";
}

// HITAG S through command 0x30: mode, bits, bits expected, then the bits.
struct Lf : Air {
    Bytes uid{0xA1, 0xB2, 0xC3, 0xD4};
    Lf() { r.putCard(makeCard(CardType::HitagS, uid)); }
    Bytes frame(std::uint8_t bits, Bytes payload, bool crc = true)
    {
        if (crc)
            payload.push_back(common::crc8HitagFrame(payload, bits - 8u));
        Bytes f{0x46, bits, 0x28};
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
    Bytes select()
    {
        Bytes p{0x00};
        p.insert(p.end(), uid.begin(), uid.end());
        return data(0x30, frame(45, p));
    }
};

TEST(HitagS, UidSelectReadWriteAndQuiet)
{
    Lf t;
    const Bytes uidAnswer = t.data(0x30, {0xB3, 0x05, 0x20, 0x18});
    EXPECT_EQ(uidAnswer, (Bytes{0x20, 0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(t.status(0x30, t.frame(20, {0x0C, 0x02})), kNoCard) << "reads need a select";
    // A select with a spoilt CRC is ignored.
    Bytes spoilt = t.frame(45, {0x00, 0xA1, 0xB2, 0xC3, 0xD4});
    spoilt.back() ^= 0x01;
    EXPECT_EQ(t.status(0x30, spoilt), kNoCard);
    EXPECT_EQ(t.status(0x30, t.frame(45, {0x00, 0xA1, 0xB2, 0xC3, 0xD5})), kNoCard) << "another UID";
    const Bytes config = t.select();
    ASSERT_EQ(config.size(), 6u);
    EXPECT_EQ(config[0], 40);
    EXPECT_EQ(config[5], common::crc8Hitag(ByteView(config).subspan(1, 4)));

    // Write page 5: the command is acknowledged, then the data.
    EXPECT_EQ(t.data(0x30, t.frame(20, {0x08, 0x05})), (Bytes{0x02, 0x01}));
    EXPECT_EQ(t.data(0x30, t.frame(40, {0x12, 0x34, 0x56, 0x78})), (Bytes{0x02, 0x01}));
    Bytes page{0x28, 0x12, 0x34, 0x56, 0x78};
    page.push_back(common::crc8Hitag(ByteView(page).subspan(1)));
    EXPECT_EQ(t.data(0x30, t.frame(20, {0x0C, 0x05})), page);
    // A block read runs from the page to the end of its block of four; the UID page is read only.
    EXPECT_EQ(t.data(0x30, t.frame(20, {0x0D, 0x04})).size(), 1u + 16 + 1);
    EXPECT_EQ(t.data(0x30, t.frame(20, {0x0D, 0x06}))[0], 2 * 32 + 8);
    EXPECT_EQ(t.status(0x30, t.frame(20, {0x08, 0x00})), kNoCard);
    // A UID request ends the selection.
    EXPECT_EQ(t.data(0x30, {0xB3, 0x05, 0x20, 0x18}).size(), 5u);
    EXPECT_EQ(t.status(0x30, t.frame(20, {0x0C, 0x05})), kNoCard);
    EXPECT_EQ(t.select().size(), 6u);
    // A block write takes up to four pages, each acknowledged; a bad CRC ends it.
    EXPECT_EQ(t.data(0x30, t.frame(20, {0x09, 0x08})), (Bytes{0x02, 0x01}));
    EXPECT_EQ(t.data(0x30, t.frame(40, {1, 1, 1, 1})), (Bytes{0x02, 0x01}));
    Bytes bad = t.frame(40, {2, 2, 2, 2});
    bad.back() ^= 0x80;
    EXPECT_EQ(t.status(0x30, bad), kNoCard);
    const auto& card = dynamic_cast<const HitagSTransponder&>(*t.r.cards()[0]);
    EXPECT_EQ(Bytes(card.block(8).begin(), card.block(8).end()), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(Bytes(card.block(9).begin(), card.block(9).end()), (Bytes{0, 0, 0, 0}));

    EXPECT_EQ(t.data(0x30, t.frame(20, {0x07, 0x01})), (Bytes{0x02, 0x01}));
    EXPECT_EQ(t.status(0x30, t.frame(20, {0x0C, 0x05})), kNoCard) << "quiet";
    EXPECT_EQ(t.status(0x30, {0xB3, 0x05, 0x20, 0x18}), kNoCard) << "even to UID requests";
    EXPECT_EQ(card.stateName(), "quiet");
    // Until the field is reset.
    t.data(0x22, {});
    EXPECT_EQ(t.data(0x30, {0xB3, 0x05, 0x20, 0x18}).size(), 5u);

    EXPECT_EQ(t.status(0x30, {0xB3, 0x05, 0x20}), 0x100 | kNack3);
    EXPECT_EQ(t.status(0x30, {0xB3, 0x05, 0x20, 0x18, 0x00}), 0x100 | kNack3) << "more bytes than 5 bits fill";
    EXPECT_EQ(t.status(0x45, {0x00}), kNoCard) << "not an ISO 14443A card";
}

}  // namespace
}  // namespace zelk::sim
