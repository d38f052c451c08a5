#include "zelk/issuer/aes128.h"

#include <utility>

namespace zelk::issuer {

namespace {

using Table = std::array<std::uint8_t, 256>;

// Doubling in GF(2^8) with the AES polynomial x^8 + x^4 + x^3 + x + 1 (0x11B), FIPS-197 4.2.1.
constexpr std::uint8_t xtime(std::uint8_t b)
{
    return static_cast<std::uint8_t>(b << 1 ^ (b & 0x80 ? 0x1B : 0x00));
}

constexpr std::uint8_t gfMultiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t product = 0;
    for (; b != 0; b >>= 1, a = xtime(a))
        if (b & 1)
            product ^= a;
    return product;
}

// The S-box of FIPS-197 5.1.1: the multiplicative inverse (0 for 0) followed by the affine
// transformation with the constant 0x63. Built once at compile time from that definition.
constexpr Table makeSbox()
{
    Table box{};
    for (int x = 0; x < 256; ++x) {
        // x^254 is the inverse of x in GF(2^8), and 0 for 0.
        std::uint8_t inverse = 1;
        std::uint8_t power = static_cast<std::uint8_t>(x);
        for (int e = 254; e != 0; e >>= 1, power = gfMultiply(power, power))
            if (e & 1)
                inverse = gfMultiply(inverse, power);
        std::uint8_t s = 0x63;
        for (int r = 0; r < 5; ++r)
            s ^= static_cast<std::uint8_t>(inverse << r | inverse >> (8 - r));
        box[x] = s;
    }
    return box;
}

constexpr Table makeInverse(const Table& box)
{
    Table inverse{};
    for (int x = 0; x < 256; ++x)
        inverse[box[x]] = static_cast<std::uint8_t>(x);
    return inverse;
}

constexpr Table makeMultiple(std::uint8_t factor)
{
    Table table{};
    for (int x = 0; x < 256; ++x)
        table[x] = gfMultiply(static_cast<std::uint8_t>(x), factor);
    return table;
}

constexpr Table kSbox = makeSbox();
constexpr Table kInvSbox = makeInverse(kSbox);
// InvMixColumns multiplies by 9, 11, 13 and 14; each is composed from these three.
constexpr Table kTimes2 = makeMultiple(2);
constexpr Table kTimes4 = makeMultiple(4);
constexpr Table kTimes8 = makeMultiple(8);

// FIPS-197 5.1.1, Figure 7: spot checks against the printed table.
static_assert(kSbox[0x00] == 0x63 && kSbox[0x01] == 0x7C && kSbox[0x53] == 0xED && kSbox[0xFF] == 0x16);
static_assert(kInvSbox[0x63] == 0x00 && kInvSbox[0x16] == 0xFF);

constexpr std::uint8_t kFirstRoundConstant = 0x01;
// The round constant of the tenth (last) round: 0x01 doubled nine times.
constexpr std::uint8_t kLastRoundConstant = 0x36;

// Halving in GF(2^8), the inverse of xtime: 0x1B becomes 0x80.
constexpr std::uint8_t halve(std::uint8_t b)
{
    return static_cast<std::uint8_t>(b & 1 ? (b ^ 0x1B) >> 1 | 0x80 : b >> 1);
}
static_assert(halve(0x1B) == 0x80 && halve(0x36) == 0x1B && halve(0x02) == 0x01);

// One step of the key expansion (FIPS-197 5.2), the 16 bytes of round key r into those of
// round key r + 1: the first word takes the rotated, substituted last word and the round
// constant, every later word the word before it.
void nextRoundKey(AesKey& k, std::uint8_t roundConstant)
{
    k[0] ^= static_cast<std::uint8_t>(kSbox[k[13]] ^ roundConstant);
    k[1] ^= kSbox[k[14]];
    k[2] ^= kSbox[k[15]];
    k[3] ^= kSbox[k[12]];
    for (int i = 4; i < 16; ++i)
        k[i] ^= k[i - 4];
}

// The inverse step: round key r + 1 back into round key r, with the constant of that step.
void previousRoundKey(AesKey& k, std::uint8_t roundConstant)
{
    for (int i = 15; i >= 4; --i)
        k[i] ^= k[i - 4];
    k[0] ^= static_cast<std::uint8_t>(kSbox[k[13]] ^ roundConstant);
    k[1] ^= kSbox[k[14]];
    k[2] ^= kSbox[k[15]];
    k[3] ^= kSbox[k[12]];
}

void addRoundKey(AesBlock& s, const AesKey& k)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= k[i];
}

void subBytes(AesBlock& s, const Table& box)
{
    for (auto& b : s)
        b = box[b];
}

// The state is stored column by column (FIPS-197 3.4): byte r + 4c is row r of column c.
// Row r moves r places to the left.
void shiftRows(AesBlock& s)
{
    std::uint8_t t = s[1];
    s[1] = s[5], s[5] = s[9], s[9] = s[13], s[13] = t;
    std::swap(s[2], s[10]);
    std::swap(s[6], s[14]);
    t = s[15];
    s[15] = s[11], s[11] = s[7], s[7] = s[3], s[3] = t;
}

void invShiftRows(AesBlock& s)
{
    std::uint8_t t = s[13];
    s[13] = s[9], s[9] = s[5], s[5] = s[1], s[1] = t;
    std::swap(s[2], s[10]);
    std::swap(s[6], s[14]);
    t = s[3];
    s[3] = s[7], s[7] = s[11], s[11] = s[15], s[15] = t;
}

// FIPS-197 5.1.3: each column times {03}x^3 + {01}x^2 + {01}x + {02}.
void mixColumns(AesBlock& s)
{
    for (int c = 0; c < 16; c += 4) {
        const std::uint8_t a0 = s[c], a1 = s[c + 1], a2 = s[c + 2], a3 = s[c + 3];
        const std::uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        s[c] ^= all ^ xtime(a0 ^ a1);
        s[c + 1] ^= all ^ xtime(a1 ^ a2);
        s[c + 2] ^= all ^ xtime(a2 ^ a3);
        s[c + 3] ^= all ^ xtime(a3 ^ a0);
    }
}

// FIPS-197 5.3.3: each column times {0b}x^3 + {0d}x^2 + {09}x + {0e}.
void invMixColumns(AesBlock& s)
{
    const auto times9 = [](std::uint8_t b) { return static_cast<std::uint8_t>(kTimes8[b] ^ b); };
    const auto times11 = [](std::uint8_t b) { return static_cast<std::uint8_t>(kTimes8[b] ^ kTimes2[b] ^ b); };
    const auto times13 = [](std::uint8_t b) { return static_cast<std::uint8_t>(kTimes8[b] ^ kTimes4[b] ^ b); };
    const auto times14 = [](std::uint8_t b) { return static_cast<std::uint8_t>(kTimes8[b] ^ kTimes4[b] ^ kTimes2[b]); };
    for (int c = 0; c < 16; c += 4) {
        const std::uint8_t a0 = s[c], a1 = s[c + 1], a2 = s[c + 2], a3 = s[c + 3];
        s[c] = times14(a0) ^ times11(a1) ^ times13(a2) ^ times9(a3);
        s[c + 1] = times9(a0) ^ times14(a1) ^ times11(a2) ^ times13(a3);
        s[c + 2] = times13(a0) ^ times9(a1) ^ times14(a2) ^ times11(a3);
        s[c + 3] = times11(a0) ^ times13(a1) ^ times9(a2) ^ times14(a3);
    }
}

}  // namespace

void AesEncrypt(const AesKey& key, AesBlock& block)
{
    AesKey k = key;
    std::uint8_t roundConstant = kFirstRoundConstant;
    addRoundKey(block, k);
    for (int round = 1; round <= 10; ++round) {
        subBytes(block, kSbox);
        shiftRows(block);
        if (round != 10)
            mixColumns(block);
        nextRoundKey(k, roundConstant);
        roundConstant = xtime(roundConstant);
        addRoundKey(block, k);
    }
}

void AesDecrypt(const AesKey& key, AesBlock& block)
{
    AesKey k = key;
    for (std::uint8_t roundConstant = kFirstRoundConstant, round = 1; round <= 10; ++round) {
        nextRoundKey(k, roundConstant);
        roundConstant = xtime(roundConstant);
    }
    std::uint8_t roundConstant = kLastRoundConstant;
    addRoundKey(block, k);
    for (int round = 10; round >= 1; --round) {
        invShiftRows(block);
        subBytes(block, kInvSbox);
        previousRoundKey(k, roundConstant);
        roundConstant = halve(roundConstant);
        addRoundKey(block, k);
        if (round != 1)
            invMixColumns(block);
    }
}

void CbcEncryptStep(const AesKey& key, AesBlock& block, AesBlock& chain)
{
    for (int i = 0; i < 16; ++i)
        block[i] ^= chain[i];
    AesEncrypt(key, block);
    chain = block;
}

void CbcDecryptStep(const AesKey& key, AesBlock& block, AesBlock& chain)
{
    const AesBlock ciphertext = block;
    AesDecrypt(key, block);
    for (int i = 0; i < 16; ++i)
        block[i] ^= chain[i];
    chain = ciphertext;
}

}  // namespace zelk::issuer
