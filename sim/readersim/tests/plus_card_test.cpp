// The Mifare Plus card: its cipher against the published examples, personalisation from level
// 0 to level 3 as the issuer runs it, the first authentication and secure messaging computed
// here independently (plus_host.h), refusal of wrong MACs, counters and TIs, level 1 as a
// Classic card, the card image, and the card faults.
#include "zelk/readersim/plus_card.h"

#include <gtest/gtest.h>

#include "plus_host.h"
#include "zelk/common/hex.h"
#include "zelk/readersim/card_image.h"
#include "zelk/readersim/plus_crypto.h"
#include "zelk/readersim/request_handler.h"
#include "zelk/readersim/simulator.h"

namespace zelk::sim {
namespace {

using namespace test;

const Bytes kUid7{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Block kTransportKey = filledKey(0xFF);
// Trailer templates the issuer writes: level 3 and level 1.
const Block kLevel3Trailer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x78, 0x77,
                              0x88, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const Block kLevel1Trailer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                              0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes hex(const char* text)
{
    Bytes b;
    EXPECT_TRUE(parseHexBytes(text, b)) << text;
    return b;
}

AesBlock block16(const char* text)
{
    const Bytes b = hex(text);
    AesBlock out{};
    std::copy_n(b.begin(), 16, out.begin());
    return out;
}

TEST(PlusCrypto, AesAndCmacGiveThePublishedExamples)
{
    // FIPS-197 appendix C.1.
    const AesKey k = block16("000102030405060708090a0b0c0d0e0f");
    const AesBlock p = block16("00112233445566778899aabbccddeeff");
    const AesBlock c = block16("69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(aesEncrypt(k, p), c);
    EXPECT_EQ(aesDecrypt(k, c), p);
    // NIST SP 800-38B appendix D.1, AES-128 examples 1 to 4.
    const AesKey key = block16("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes msg =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        std::size_t length;
        const char* mac;
    };
    const Case cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                          {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                          {40, "dfa66747de9ae63030ca32611497c827"},
                          {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    for (const auto& t : cases) {
        const AesBlock mac = cmac(key, ByteView(msg).first(t.length));
        EXPECT_EQ(mac, block16(t.mac)) << t.length;
        // The Plus MAC keeps the odd-numbered bytes.
        const auto m8 = plusMac(key, ByteView(msg).first(t.length));
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(m8[i], mac[2 * i + 1]);
    }
}

struct Field {
    Reader r;
    PlusHost host{r};
    PlusCard* card;
    explicit Field(CardType type = CardType::Plus4K)
    {
        r.putCard(makeCard(type, kUid7));
        card = dynamic_cast<PlusCard*>(r.cards()[0].get());
    }
};

// Personalisation as the issuer runs it: 80 sector keys, 40 trailers, 5 configuration keys,
// commit. Statuses 90 and 09 count as success. The statuses seen, in order of first sight.
std::vector<std::uint8_t> personalise(PlusHost& host, const Block& trailer)
{
    std::vector<std::uint8_t> seen;
    auto note = [&](std::uint8_t s) {
        if (std::find(seen.begin(), seen.end(), s) == seen.end())
            seen.push_back(s);
    };
    for (unsigned j = 0; j < 80; ++j)
        note(host.writePerso(static_cast<std::uint16_t>(0x4000 + j), kTransportKey));
    for (unsigned s = 0; s < 40; ++s)
        note(host.writePerso(static_cast<std::uint16_t>(ClassicCard::trailerOf(s)), trailer));
    for (unsigned j = 0; j < 5; ++j)
        note(host.writePerso(static_cast<std::uint16_t>(0x9000 + j), kTransportKey));
    note(host.status({0xAA}));
    return seen;
}

TEST(PlusCard, FactoryCardIsAtLevel0AndPersonalisesToLevel3)
{
    Field f;
    EXPECT_EQ(f.card->level(), 0u);
    EXPECT_TRUE(f.card->keys().empty());
    ASSERT_FALSE(f.host.activate().empty());
    // Level 0 has no authentication.
    EXPECT_EQ(f.host.authenticate(0x4000, kTransportKey), plus::kNotAllowed);
    EXPECT_EQ(personalise(f.host, kLevel3Trailer), std::vector<std::uint8_t>{plus::kOk});
    EXPECT_EQ(f.card->level(), 1u);
    EXPECT_EQ(f.card->keys().size(), 85u);
    // Personalised: a further WritePerso is refused with 0B, the issuer's "no longer level 0".
    EXPECT_EQ(f.host.writePerso(0x4000, kTransportKey), plus::kNotAllowed);

    // The level-3 switch key moves the card on; afterwards that key answers 09.
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.host.authenticate(0x9003, kTransportKey), plus::kOk);
    EXPECT_EQ(f.card->level(), 3u);
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.host.authenticate(0x9003, kTransportKey), plus::kBadNumber);
    EXPECT_EQ(f.host.authenticate(0x4000, kTransportKey), plus::kOk);
    EXPECT_EQ(f.card->block(ClassicCard::trailerOf(39))[6], 0x78);
    // At level 3 the card answers no Mifare Classic command.
    Bytes out;
    EXPECT_EQ(f.card->read(4, out), CardStatus::NotSupported);
}

TEST(PlusCard, A2KCardAnswers09ForWhatItDoesNotHave)
{
    Field f(CardType::Plus2K);
    ASSERT_FALSE(f.host.activate().empty());
    // Sectors 32..39 and their keys are beyond a 2K card: 09, which the issuer passes over.
    EXPECT_EQ(personalise(f.host, kLevel3Trailer), (std::vector<std::uint8_t>{plus::kOk, plus::kBadNumber}));
    EXPECT_EQ(f.card->level(), 1u);
    EXPECT_EQ(f.card->keys().size(), 64u + 5u);
}

TEST(PlusCard, CommitNeedsTheConfigurationAndLevelKeys)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.host.status({0xAA}), plus::kAuthError);
    for (unsigned j = 0; j < 4; ++j)
        EXPECT_EQ(f.host.writePerso(static_cast<std::uint16_t>(0x9000 + j), kTransportKey), plus::kOk);
    EXPECT_EQ(f.host.status({0xAA, 0x00}), plus::kLength);
    EXPECT_EQ(f.host.status({0xAA}), plus::kOk);
    EXPECT_EQ(f.card->level(), 1u);
}

TEST(PlusCard, Level1IsAClassicCardThatStillTakesAesAuthentication)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    personalise(f.host, kLevel1Trailer);
    // The issuer's level-1 check: AES authentication of sector 0 key A.
    ASSERT_FALSE(f.host.activate().empty());
    EXPECT_EQ(f.host.authenticate(0x4000, kTransportKey), plus::kOk);
    // Secure messaging belongs to level 3.
    EXPECT_EQ(f.host.status(f.host.readCommand(4)), plus::kNotAllowed);
    // The reader's Classic commands with the trailer's key A.
    f.r.handle(0x22, {});
    const auto sel = f.r.handle(0x45, Bytes{0x00});
    ASSERT_FALSE(sel.isStatus);
    EXPECT_EQ(sel.body[2], 0x18) << "SAK of a 4K card at level 1";
    EXPECT_FALSE(f.r.handle(0x50, Bytes{0x02, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).isStatus);
    const auto read = f.r.handle(0x51, Bytes{4});
    ASSERT_FALSE(read.isStatus);
    EXPECT_EQ(read.body, Bytes(16, 0));
}

// A level-3 card with transport keys, as personalisation leaves it.
void makeLevel3(Field& f)
{
    ASSERT_FALSE(f.host.activate().empty());
    personalise(f.host, kLevel3Trailer);
    ASSERT_FALSE(f.host.activate().empty());
    ASSERT_EQ(f.host.authenticate(0x9003, kTransportKey), plus::kOk);
    ASSERT_FALSE(f.host.activate().empty());
}

TEST(PlusCard, MacedWriteAndReadWithAnswerMacs)
{
    Field f;
    makeLevel3(f);
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);  // sector 1, key B
    const Block data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const Bytes w = f.host.write(0xA3, 4, data);
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], plus::kOk);
    EXPECT_TRUE(f.host.writeAnswerMacOk(w));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.card->block(4).begin()));
    // Two reads in the session: the answer MAC covers the counter after each read.
    for (int i = 0; i < 2; ++i) {
        const Bytes r = f.host.read(4);
        ASSERT_EQ(r.size(), 25u);
        EXPECT_EQ(r[0], plus::kOk);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), r.begin() + 1));
        EXPECT_TRUE(f.host.readAnswerMacOk(4, 1, r));
    }
    // Key A of sector 1 may read but not write under the level-3 trailer's conditions.
    ASSERT_EQ(f.host.authenticate(0x4002, kTransportKey), plus::kOk);
    EXPECT_EQ(f.host.read(4)[0], plus::kOk);
    EXPECT_EQ(f.host.write(0xA3, 4, data)[0], plus::kAuthError);
    // A block of another sector is out of the session.
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
    EXPECT_EQ(f.host.read(8)[0], plus::kAuthError);
}

TEST(PlusCard, EncryptedKeyWriteChangesTheSectorKey)
{
    Field f;
    makeLevel3(f);
    const Block key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
    // The issuer's order: a read first, so R_Ctr is not 0 when the key goes out encrypted.
    EXPECT_EQ(f.host.read(4)[0], plus::kOk);
    for (std::uint16_t n : {0x4002, 0x4003}) {
        const Bytes a = f.host.write(0xA1, n, key);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0], plus::kOk) << std::hex << n;
        EXPECT_TRUE(f.host.writeAnswerMacOk(a));
    }
    EXPECT_EQ(f.card->keys().at(0x4003), key);
    EXPECT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kAuthError);
    EXPECT_EQ(f.host.authenticate(0x4003, key), plus::kOk);
    // A key of another sector is not this session's to write.
    EXPECT_EQ(f.host.write(0xA1, 0x4005, key)[0], plus::kAuthError);
}

// A block that holds a secret: written encrypted (0xA1), stored in clear, read back encrypted
// (0x31 with the answer MAC over the data as sent, 0x30 without) and plain (0x33) alike.
TEST(PlusCard, EncryptedBlockWriteAndReads)
{
    Field f;
    makeLevel3(f);
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
    EXPECT_EQ(f.host.read(4)[0], plus::kOk);  // counters not 0 from here on
    const Block secret = {0x5C, 0x21, 0x9E, 0x47, 0xB3, 0x0D, 0x68, 0xF2,
                          0x14, 0xA9, 0x3E, 0xC7, 0x70, 0x8B, 0x25, 0xD6};
    const Bytes w = f.host.write(0xA1, 5, secret);
    ASSERT_EQ(w.size(), 9u);
    EXPECT_EQ(w[0], plus::kOk);
    EXPECT_TRUE(f.host.writeAnswerMacOk(w));
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), f.card->block(5).begin()));

    for (std::uint8_t code : {0x31, 0x30, 0x31}) {
        const Bytes r = f.host.read(5, code);
        ASSERT_EQ(r.size(), code == 0x31 ? 25u : 17u) << int(code);
        EXPECT_EQ(r[0], plus::kOk);
        const ByteView sent = ByteView(r).subspan(1, 16);
        EXPECT_FALSE(std::equal(secret.begin(), secret.end(), sent.begin())) << "never in clear";
        EXPECT_EQ(f.host.decryptAnswer(sent), Bytes(secret.begin(), secret.end())) << int(code);
        if (code == 0x31) {
            EXPECT_TRUE(f.host.readAnswerMacOk(5, 1, r));
        }
    }
    const Bytes plain = f.host.read(5);
    ASSERT_EQ(plain.size(), 25u);
    EXPECT_TRUE(std::equal(secret.begin(), secret.end(), plain.begin() + 1));
}

TEST(PlusCard, WrongMacCounterOrTiIsRefusedAndEndsTheSession)
{
    // Each case spoils one thing the host puts into a command; the card refuses with 08.
    struct Case {
        const char* what;
        void (*spoil)(PlusHost&);
        bool write;
    };
    const Case cases[] = {
        {"read MAC key", [](PlusHost& h) { h.kmac[0] ^= 1; }, false},
        {"read counter", [](PlusHost& h) { ++h.rCtr; }, false},
        {"read TI", [](PlusHost& h) { h.ti[3] ^= 0x80; }, false},
        {"write MAC key", [](PlusHost& h) { h.kmac[15] ^= 1; }, true},
        {"write counter", [](PlusHost& h) { ++h.wCtr; }, true},
        {"write counter as the read one", [](PlusHost& h) { h.wCtr = h.rCtr; }, true},
        {"write TI", [](PlusHost& h) { h.ti[0] ^= 1; }, true},
    };
    for (const auto& c : cases) {
        Field f;
        makeLevel3(f);
        ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
        ASSERT_EQ(f.host.read(4)[0], plus::kOk);  // R_Ctr 1, W_Ctr 0
        c.spoil(f.host);
        const Bytes a = c.write ? f.host.write(0xA3, 4, filledKey(0x33)) : f.host.read(4);
        EXPECT_EQ(a, Bytes{plus::kBadMac}) << c.what;
        EXPECT_EQ(f.card->block(4)[0], 0) << c.what;
        // The authentication is gone: even a correct command is refused now.
        EXPECT_EQ(f.host.read(4)[0], plus::kAuthError) << c.what;
    }
}

TEST(PlusCard, AuthenticationRefusals)
{
    Field f;
    makeLevel3(f);
    struct Case {
        std::uint16_t number;
        Block key;
        std::uint8_t status;
        const char* why;
    };
    const Case cases[] = {
        {0x4000, filledKey(0x00), plus::kAuthError, "wrong key: RndB' does not come back right"},
        {0x4050, kTransportKey, plus::kBadNumber, "sector 40 does not exist"},
        {0x9004, kTransportKey, plus::kBadNumber, "the level-1 key has no use at level 3"},
        {0x8000, kTransportKey, plus::kBadNumber, "no such key number"},
        {0x9000, kTransportKey, plus::kOk, "card master key"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.host.authenticate(c.number, c.key), c.status) << c.why;
    // Part 2 without part 1 is out of order.
    EXPECT_EQ(f.host.status(Bytes(33, 0x72)), plus::kNotAllowed);
}

TEST(PlusCard, CardImageRoundTripKeepsLevelKeysAndBlocks)
{
    Field f;
    makeLevel3(f);
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
    ASSERT_EQ(f.host.write(0xA3, 5, filledKey(0x5C))[0], plus::kOk);
    const std::string text = formatCardImage(*f.card);
    EXPECT_NE(text.find("type plus4k\n"), std::string::npos);
    EXPECT_NE(text.find("level 3\n"), std::string::npos);
    EXPECT_NE(text.find("key 4003: FF FF"), std::string::npos);
    std::string why;
    auto back = parseCardImage(text, &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(formatCardImage(*back), text);
    const auto* plus = dynamic_cast<const PlusCard*>(back.get());
    ASSERT_TRUE(plus);
    EXPECT_EQ(plus->level(), 3u);
    EXPECT_EQ(plus->keys(), f.card->keys());

    // A fresh card: level 0 and no keys.
    const std::string fresh = formatCardImage(*makeCard(CardType::Plus2K, Bytes{0x04, 1, 2, 3}));
    EXPECT_NE(fresh.find("level 0\n"), std::string::npos);
    EXPECT_EQ(fresh.find("key "), std::string::npos);
}

TEST(PlusCard, CardImageRefusesBadPlusLines)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"type classic1k\nuid 04A1B2C3\nlevel 1\n", "belong to Mifare Plus"},
        {"type plus2k\nlevel 3\nuid 04A1B2C3\n", "belong to Mifare Plus"},
        {"type plus2k\nuid 04A1B2C3\nlevel 2\n", "0, 1 or 3"},
        {"type plus2k\nuid 04A1B2C3\nkey 4040: "
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n",
         "no key 4040"},
        {"type plus4k\nuid 04A1B2C3\nkey 4000: FFFF\n", "16 hexadecimal bytes"},
        {"type plus4k\nuid 04A1B2C3\nkey 400: "
         "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n",
         "4-digit"},
        {"type plus4k\nuid 04A1B2C3\nkey 9000: 00000000000000000000000000000000\n"
         "key 9000: 00000000000000000000000000000000\n",
         "given twice"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(parseCardImage(c.text, &why)) << c.text;
        EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
}

TEST(PlusFaults, BadMacSpoilsOneAnswerMac)
{
    Field f;
    makeLevel3(f);
    ASSERT_EQ(f.host.authenticate(0x4003, kTransportKey), plus::kOk);
    f.r.level4Faults().badMac = 1;
    // The authentication answers carry no MAC, so the fault waits for the write's answer.
    const Bytes w = f.host.write(0xA3, 4, filledKey(0x11));
    EXPECT_EQ(w[0], plus::kOk);
    EXPECT_FALSE(f.host.writeAnswerMacOk(w));
    EXPECT_EQ(f.card->block(4)[0], 0x11) << "the command itself was carried out";
    const Bytes r = f.host.read(4);
    EXPECT_TRUE(f.host.readAnswerMacOk(4, 1, r));
    EXPECT_EQ(f.r.level4Faults().badMac, 0u);
    // An encrypted read's answer MAC is spoilt the same way.
    f.r.level4Faults().badMac = 1;
    EXPECT_FALSE(f.host.readAnswerMacOk(4, 1, f.host.read(4, 0x31)));
    EXPECT_TRUE(f.host.readAnswerMacOk(4, 1, f.host.read(4, 0x31)));
}

TEST(PlusFaults, WtxComesBeforeTheAnswerAndMuteLosesTheBlock)
{
    Field f;
    ASSERT_FALSE(f.host.activate().empty());
    f.r.level4Faults().wtx = 1;
    // S(WTX) with WTXM 1 first; the reader's S(WTX) answer brings the real one.
    EXPECT_EQ(f.host.raw({0x02, 0xAA}).body, (Bytes{0xF2, 0x01}));
    EXPECT_EQ(f.host.raw({0xF2, 0x01}).body, (Bytes{0x02, plus::kAuthError}));
    // Mute: the block never reaches the card, nothing is written, the number does not move.
    f.r.level4Faults().mute = 1;
    Bytes wp{0x03, 0xA8, 0x00, 0x40};
    wp.insert(wp.end(), 16, 0x77);
    const auto lost = f.host.raw(wp);
    EXPECT_TRUE(lost.isStatus && lost.body == Bytes{code(CardStatus::NoCard)});
    EXPECT_FALSE(f.card->keys().count(0x4000));
    EXPECT_EQ(f.host.raw(wp).body, (Bytes{0x03, plus::kOk}));
    EXPECT_TRUE(f.card->keys().count(0x4000));
}

TEST(PlusFaults, ShortKeepsThreeBytesOfALevel4AnswerAndFaultsAreControlled)
{
    // The answer-frame fault "short" cuts a 0x4A answer to PCB, status and one byte.
    Reader reader;
    reader.putCard(makeCard(CardType::Plus4K, kUid7));
    FaultPlan plan;
    const FrameOptions options;
    RequestHandler handler(reader, plan, options);
    auto exchange = [&](std::uint8_t seq, std::uint8_t cmd, const Bytes& data) {
        const Bytes req = link::buildRequest(options.frame, 0, seq, cmd, data);
        const auto reply = handler.onFrame(req, "test");
        Bytes wire;
        for (const auto& c : reply->chunks)
            wire.insert(wire.end(), c.bytes.begin(), c.bytes.end());
        return link::checkAnswer(wire, options.frame, seq, cmd);
    };
    exchange(1, 0x45, {0x00});
    EXPECT_EQ(exchange(2, 0x4A, {0x01, 0xE0, 0x70}).data.size(), PlusCard::ats().size());
    auto* card = dynamic_cast<PlusCard*>(reader.cards()[0].get());
    card->setLevel(3);
    card->setKey(0x4000, kTransportKey);
    const Bytes part1 = {0x01, 0x02, 0x70, 0x00, 0x40, 0x00};
    plan.add({FaultKind::Short, 1, 0});
    EXPECT_EQ(exchange(3, 0x4A, part1).data.size(), 3u);
    EXPECT_EQ(exchange(4, 0x4A, {0x01, 0x03, 0x70, 0x00, 0x40, 0x00}).data.size(), 18u);

    // The control channel sends card faults to the reader and lists them with the others.
    Simulator sim{SimulatorOptions{}};
    struct Step {
        const char* line;
        const char* reply;
    };
    const Step steps[] = {
        {"fault badmac 2", "ok badmac*2"},
        {"fault wtx", "ok wtx*1 badmac*2"},
        {"fault silent", "ok silent*1 wtx*1 badmac*2"},
        {"fault mute 3", "ok silent*1 mute*3 wtx*1 badmac*2"},
        {"fault clear", "ok"},
        {"faults", "ok "},
        {"new plus4k 04112233445566", "ok 04112233445566"},
        {"list", "ok 1 04112233445566:plus4k:sl0"},
        {"new plus2k 04A1B2C3", "ok 04A1B2C3"},
    };
    for (const auto& st : steps)
        EXPECT_EQ(sim.control(st.line), st.reply) << st.line;
    EXPECT_EQ(sim.reader().level4Faults().badMac, 0u);
}

}  // namespace
}  // namespace zelk::sim
