/*
 * AES-128 building blocks for the Plus card: single-block encryption and decryption through
 * OpenSSL's EVP interface, CBC chaining done by hand on top of them, and CMAC with the eight-byte
 * Plus MAC cut from it. Every function works on whole 16-byte blocks, and CBC ignores trailing
 * bytes that do not fill one.
 */
#include "zelk/readersim/plus_crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace zelk::sim {

namespace {

// Lets the unique_ptr free the cipher context on every return path.
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// A fresh context is made per call, so no cipher state is shared between calls; the cost is one
// allocation per block.
AesBlock ecb(const AesKey& key, const AesBlock& in, bool encrypt)
{
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    AesBlock out{};
    int len = 0;
    // One block, no padding: the raw cipher of FIPS-197.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1 || len != 16)
        out.fill(0);  // cannot happen with a working OpenSSL; a zero block fails every check
    return out;
}

// Reads exactly 16 bytes at p, and the callers' loops guarantee that they exist.
AesBlock toBlock(const std::uint8_t* p)
{
    AesBlock b;
    std::copy_n(p, 16, b.begin());
    return b;
}

// Doubling in GF(2^128) for the subkeys (SP 800-38B, 6.1): shift left, XOR 0x87 on carry.
AesBlock dbl(const AesBlock& in)
{
    AesBlock out;
    for (int i = 0; i < 16; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] << 1 | (i < 15 ? in[i + 1] >> 7 : 0));
    if (in[0] & 0x80)
        out[15] ^= 0x87;
    return out;
}

}  // namespace

AesBlock aesEncrypt(const AesKey& key, const AesBlock& in)
{
    return ecb(key, in, true);
}

AesBlock aesDecrypt(const AesKey& key, const AesBlock& in)
{
    return ecb(key, in, false);
}

// Each plaintext block is XORed with the previous ciphertext block, the IV for the first. A
// trailing part under 16 bytes is dropped; for example, 20 bytes in give 16 out.
Bytes cbcEncrypt(const AesKey& key, const AesBlock& iv, ByteView data)
{
    Bytes out;
    AesBlock chain = iv;
    for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
        AesBlock b = toBlock(data.data() + at);
        for (int i = 0; i < 16; ++i)
            b[i] ^= chain[i];
        chain = aesEncrypt(key, b);
        out.insert(out.end(), chain.begin(), chain.end());
    }
    return out;
}

Bytes cbcDecrypt(const AesKey& key, const AesBlock& iv, ByteView data)
{
    Bytes out;
    AesBlock chain = iv;
    // The ciphertext block becomes the next chain value, so decryption needs no look-back.
    for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
        const AesBlock c = toBlock(data.data() + at);
        AesBlock p = aesDecrypt(key, c);
        for (int i = 0; i < 16; ++i)
            p[i] ^= chain[i];
        chain = c;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

AesBlock cmac(const AesKey& key, ByteView message)
{
    // k1 doubles the encryption of the zero block, and k2 doubles k1.
    const AesBlock k1 = dbl(aesEncrypt(key, AesBlock{}));
    const AesBlock k2 = dbl(k1);
    // Empty input still makes one block, a padded block holding 0x80 alone. 20 bytes give n = 2,
    // with the second block holding 4 bytes and then 0x80.
    const std::size_t n = message.empty() ? 1 : (message.size() + 15) / 16;
    const bool complete = !message.empty() && message.size() % 16 == 0;
    AesBlock x{};
    for (std::size_t blk = 0; blk < n; ++blk) {
        AesBlock m{};
        const std::size_t at = blk * 16;
        const std::size_t len = std::min<std::size_t>(16, message.size() - std::min(at, message.size()));
        std::copy_n(message.data() + at, len, m.begin());
        if (blk + 1 == n) {
            if (!complete)
                m[len] = 0x80;  // padding 10*
            // A full last block is masked with k1, and a padded one with k2.
            const AesBlock& k = complete ? k1 : k2;
            for (int i = 0; i < 16; ++i)
                m[i] ^= k[i];
        }
        for (int i = 0; i < 16; ++i)
            m[i] ^= x[i];
        x = aesEncrypt(key, m);
    }
    return x;
}

// Keeps the odd-indexed bytes 1, 3, ..., 15 of the CMAC, in order.
std::array<std::uint8_t, 8> plusMac(const AesKey& key, ByteView message)
{
    const AesBlock full = cmac(key, message);
    std::array<std::uint8_t, 8> mac;
    for (int i = 0; i < 8; ++i)
        mac[i] = full[2 * i + 1];
    return mac;
}

}  // namespace zelk::sim
