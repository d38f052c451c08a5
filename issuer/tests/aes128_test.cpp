// The issuer's AES-128 and AES-CMAC against the published examples, then against OpenSSL over
// many seeded random keys and messages.
#include "zelk/issuer/aes128.h"

#include <random>

#include <gtest/gtest.h>

#include "openssl_aes.h"
#include "zelk/common/hex.h"
#include "zelk/issuer/cmac.h"

namespace zelk::issuer {
namespace {

using testing::Direction;
using testing::OpensslAes;
using testing::OpensslCmac;

Bytes FromHex(const char* text)
{
    return common::scanHex(text, common::HexSyntax{}).bytes;
}

AesBlock Block16(const char* text)
{
    const Bytes bytes = FromHex(text);
    AesBlock block{};
    EXPECT_EQ(bytes.size(), block.size()) << text;
    std::copy_n(bytes.begin(), std::min(bytes.size(), block.size()), block.begin());
    return block;
}

// FIPS-197, Appendix B (the cipher example) and Appendix C.1 (AES-128 example vectors).
struct CipherCase {
    const char* key;
    const char* plaintext;
    const char* ciphertext;
};
constexpr CipherCase kFipsCases[] = {
    {"2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C", "32 43 F6 A8 88 5A 30 8D 31 31 98 A2 E0 37 07 34",
     "39 25 84 1D 02 DC 09 FB DC 11 85 97 19 6A 0B 32"},
    {"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F", "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF",
     "69 C4 E0 D8 6A 7B 04 30 D8 CD B7 80 70 B4 C5 5A"},
};

TEST(Aes128, FipsExamplesBothWays)
{
    for (const auto& c : kFipsCases) {
        const AesKey key = Block16(c.key);
        AesBlock block = Block16(c.plaintext);
        AesEncrypt(key, block);
        EXPECT_EQ(block, Block16(c.ciphertext)) << c.key;
        AesDecrypt(key, block);
        EXPECT_EQ(block, Block16(c.plaintext)) << c.key;
    }
}

// SP 800-38A F.2.1 (CBC-AES128.Encrypt), its first two blocks: the chaining carries on from
// one step to the next.
TEST(Aes128, CbcStepsChainLikeSp80038a)
{
    const AesKey key = Block16("2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C");
    const AesBlock iv = Block16("00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
    const AesBlock plain[] = {Block16("6B C1 BE E2 2E 40 9F 96 E9 3D 7E 11 73 93 17 2A"),
                              Block16("AE 2D 8A 57 1E 03 AC 9C 9E B7 6F AC 45 AF 8E 51")};
    const AesBlock cipher[] = {Block16("76 49 AB AC 81 19 B2 46 CE E9 8E 9B 12 E9 19 7D"),
                               Block16("50 86 CB 9B 50 72 19 EE 95 DB 11 3A 91 76 78 B2")};
    AesBlock chain = iv;
    for (int i = 0; i < 2; ++i) {
        AesBlock block = plain[i];
        CbcEncryptStep(key, block, chain);
        EXPECT_EQ(block, cipher[i]) << i;
        EXPECT_EQ(chain, cipher[i]) << i;
    }
    chain = iv;
    for (int i = 0; i < 2; ++i) {
        AesBlock block = cipher[i];
        CbcDecryptStep(key, block, chain);
        EXPECT_EQ(block, plain[i]) << i;
        EXPECT_EQ(chain, cipher[i]) << i;
    }
}

// RFC 4493 section 4 (the SP 800-38B AES-128 examples): one key, messages of 0, 16, 40 and 64
// bytes taken from the front of one 64-byte text.
constexpr const char* kRfc4493Key = "2B 7E 15 16 28 AE D2 A6 AB F7 15 88 09 CF 4F 3C";
constexpr const char* kRfc4493Text =
    "6B C1 BE E2 2E 40 9F 96 E9 3D 7E 11 73 93 17 2A AE 2D 8A 57 1E 03 AC 9C 9E B7 6F AC 45 AF 8E 51 "
    "30 C8 1C 46 A3 5C E4 11 E5 FB C1 19 1A 0A 52 EF F6 9F 24 45 DF 4F 9B 17 AD 2B 41 7B E6 6C 37 10";
struct CmacCase {
    std::size_t length;
    const char* cmac;
};
constexpr CmacCase kRfc4493Cases[] = {
    {0, "BB 1D 69 29 E9 59 37 28 7F A3 7D 12 9B 75 67 46"},
    {16, "07 0A 16 B4 6B 4D 41 44 F7 9B DD 9D D0 4A 28 7C"},
    {40, "DF A6 67 47 DE 9A E6 30 30 CA 32 61 14 97 C8 27"},
    {64, "51 F0 BE BF 7E 3B 9D 92 FC 49 74 17 79 36 3C FE"},
};

TEST(Cmac, Rfc4493Examples)
{
    const AesKey key = Block16(kRfc4493Key);
    const Bytes text = FromHex(kRfc4493Text);
    ASSERT_EQ(text.size(), 64u);
    for (const auto& c : kRfc4493Cases)
        EXPECT_EQ(Cmac(key, ByteView(text).first(c.length)), Block16(c.cmac)) << c.length;
}

// The short MAC keeps bytes 1, 3, ..., 15: here of the RFC 4493 16-byte example's CMAC.
TEST(Cmac, TruncationKeepsTheOddBytes)
{
    const AesBlock full = Block16("07 0A 16 B4 6B 4D 41 44 F7 9B DD 9D D0 4A 28 7C");
    const ShortMac expected{0x0A, 0xB4, 0x4D, 0x44, 0x9B, 0x9D, 0x4A, 0x7C};
    EXPECT_EQ(TruncateMac(full), expected);
    const Bytes text = FromHex(kRfc4493Text);
    EXPECT_EQ(ShortCmac(Block16(kRfc4493Key), ByteView(text).first(16)), expected);
}

// The card's command MACs: a read's input is 10 bytes (one padded block: command, read
// counter, TI, block number, block count), a write's 25 (two blocks, the second padded:
// command, write counter, TI, block number, 16 data bytes). Expected values from OpenSSL.
TEST(Cmac, ReadAndWriteMacInputs)
{
    std::mt19937 random(4493);
    const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
    for (int round = 0; round < 50; ++round) {
        AesKey key;
        for (auto& b : key)
            b = byte();
        Bytes read{0x33, byte(), byte(), byte(), byte(), byte(), byte(), byte(), 0x00, 0x01};
        Bytes write{0xA3, byte(), byte(), byte(), byte(), byte(), byte(), byte(), 0x00};
        for (int i = 0; i < 16; ++i)
            write.push_back(byte());
        ASSERT_EQ(read.size(), 10u);
        ASSERT_EQ(write.size(), 25u);
        EXPECT_EQ(ShortCmac(key, read), TruncateMac(OpensslCmac(key, read))) << round;
        EXPECT_EQ(ShortCmac(key, write), TruncateMac(OpensslCmac(key, write))) << round;
    }
}

// Many keys and blocks, seeded so a failure repeats: both directions of the cipher and the CMAC
// of every message length from 0 to 80 bytes (whole and partial last blocks).
TEST(Aes128, AgreesWithOpensslOnRandomKeysAndMessages)
{
    std::mt19937 random(197);
    const auto fill = [&](auto& bytes) {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random());
    };
    for (int round = 0; round < 2000; ++round) {
        AesKey key;
        AesBlock plain;
        fill(key);
        fill(plain);
        AesBlock block = plain;
        AesEncrypt(key, block);
        ASSERT_EQ(block, OpensslAes(key, plain, Direction::Encrypt)) << round;
        AesDecrypt(key, block);
        ASSERT_EQ(block, plain) << round;
        ASSERT_EQ(
            [&] {
                AesBlock b = plain;
                AesDecrypt(key, b);
                return b;
            }(),
            OpensslAes(key, plain, Direction::Decrypt))
            << round;
    }
    for (int round = 0; round < 400; ++round) {
        AesKey key;
        fill(key);
        Bytes message(static_cast<std::size_t>(round % 81));
        fill(message);
        ASSERT_EQ(Cmac(key, message), OpensslCmac(key, message)) << round;
    }
}

TEST(Cmac, KeyCheckValueIsTheStartOfAZeroBlockEncryption)
{
    const AesKey key = Block16(kFipsCases[1].key);
    const AesBlock zero{};
    const AesBlock expected = OpensslAes(key, zero, Direction::Encrypt);
    const auto check = KeyCheckValue(key);
    EXPECT_TRUE(std::equal(check.begin(), check.end(), expected.begin()));
}

}  // namespace
}  // namespace zelk::issuer
