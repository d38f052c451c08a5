#pragma once
// The host side of Mifare Plus for tests: ISO/IEC 14443-4 I-blocks through reader command
// 0x4A, the first authentication and secure messaging, computed here with OpenSSL directly
// (not with the simulator's cipher), so the card is checked against an independent PCD.
#include <algorithm>
#include <array>
#include <cstdint>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <gtest/gtest.h>

#include "zelk/readersim/reader.h"

namespace zelk::sim::test {

using Block = std::array<std::uint8_t, 16>;

inline Block aes(const Block& key, const Block& in, bool encrypt = true)
{
    Block out{};
    int n = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// AES-128 CBC over whole blocks, by OpenSSL's own CBC mode.
inline Bytes cbc(const Block& key, const Block& iv, ByteView data, bool encrypt)
{
    Bytes out(data.size() + 16);
    int n = 0, m = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n + m));
    return out;
}

inline Block opensslCmac(const Block& key, ByteView message)
{
    Block out{};
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char cipher[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0), OSSL_PARAM_construct_end()};
    std::size_t n = 0;
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, message.data(), message.size());
    EVP_MAC_final(ctx, out.data(), &n, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

// The 8 odd-numbered bytes of the CMAC.
inline Bytes mac8(const Block& key, ByteView message)
{
    const Block full = opensslCmac(key, message);
    Bytes m;
    for (int i = 1; i < 16; i += 2)
        m.push_back(full[i]);
    return m;
}

inline Block filledKey(std::uint8_t v)
{
    Block k;
    k.fill(v);
    return k;
}

inline void put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A PCD: selects, activates and talks to the card in the reader's field.
class PlusHost {
public:
    explicit PlusHost(Reader& r) : r_(r) {}

    // REQA + select, then RATS with FSDI 7 (128 bytes) and CID 0; the ATS, or empty.
    Bytes activate(std::uint8_t ratsParam = 0x70)
    {
        r_.handle(0x22, {});
        const auto sel = r_.handle(0x45, Bytes{0x00});
        if (sel.isStatus)
            return {};
        toggle_ = 0;
        const auto ats = r_.handle(0x4A, Bytes{0x01, 0xE0, ratsParam});
        return ats.isStatus ? Bytes{} : ats.body;
    }

    // One raw 0x4A exchange: option byte 01 and the frame.
    ReaderAnswer raw(Bytes frame)
    {
        frame.insert(frame.begin(), 0x01);
        return r_.handle(0x4A, frame);
    }

    // One command in an I-block; the answer's information field (status first), or empty on a
    // reader status. The card's PCB must carry the block number sent.
    Bytes send(const Bytes& command)
    {
        Bytes frame{static_cast<std::uint8_t>(0x02 | toggle_)};
        frame.insert(frame.end(), command.begin(), command.end());
        const auto a = raw(frame);
        const std::uint8_t sent = toggle_;
        toggle_ ^= 1;
        if (a.isStatus || a.body.empty())
            return {};
        EXPECT_EQ(a.body[0], 0x02 | sent) << "the answer's block number";
        return Bytes(a.body.begin() + 1, a.body.end());
    }

    std::uint8_t status(const Bytes& command)
    {
        const Bytes a = send(command);
        return a.empty() ? 0xFF : a[0];
    }

    std::uint8_t writePerso(std::uint16_t address, const Block& data)
    {
        Bytes c{0xA8};
        put16(c, address);
        c.insert(c.end(), data.begin(), data.end());
        return status(c);
    }

    // AuthenticateFirst; the card's status of whichever part ended it.
    std::uint8_t authenticate(std::uint16_t keyNumber, const Block& key)
    {
        Bytes p1{0x70};
        put16(p1, keyNumber);
        const Bytes caps = {0x06, 0x29, 0x06, 0x34, 0x10, 0x01, 0x04};
        p1.insert(p1.end(), caps.begin(), caps.end());
        const Bytes a1 = send(p1);
        if (a1.size() != 17 || a1[0] != 0x90)
            return a1.empty() ? 0xFF : a1[0];
        Block rndB;
        std::copy(a1.begin() + 1, a1.end(), rndB.begin());
        rndB = aes(key, rndB, false);
        // RndA, then RndB turned left by one byte.
        Bytes plain(32);
        for (int i = 0; i < 16; ++i) {
            plain[static_cast<std::size_t>(i)] = rndA[static_cast<std::size_t>(i)];
            plain[static_cast<std::size_t>(16 + i)] = rndB[static_cast<std::size_t>((i + 1) % 16)];
        }
        Bytes p2{0x72};
        const Bytes enc = cbc(key, Block{}, plain, true);
        p2.insert(p2.end(), enc.begin(), enc.end());
        const Bytes a2 = send(p2);
        if (a2.size() != 33 || a2[0] != 0x90)
            return a2.empty() ? 0xFF : a2[0];
        const Bytes dec = cbc(key, Block{}, ByteView(a2).subspan(1), false);
        std::copy_n(dec.begin(), 4, ti.begin());
        // RndA' is RndA turned left by one byte; the PCD capabilities come back at the end.
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(dec[4 + i], rndA[(i + 1) % 16]);
        EXPECT_TRUE(std::equal(caps.begin() + 1, caps.end(), dec.begin() + 26));
        Block a, b;
        for (int i = 0; i < 5; ++i) {
            a[i] = rndA[11 + i], a[5 + i] = rndB[11 + i], a[10 + i] = rndA[4 + i] ^ rndB[4 + i];
            b[i] = rndA[7 + i], b[5 + i] = rndB[7 + i], b[10 + i] = rndA[i] ^ rndB[i];
        }
        a[15] = 0x11;
        b[15] = 0x22;
        kenc = aes(key, a);
        kmac = aes(key, b);
        rCtr = wCtr = 0;
        return 0x90;
    }

    // Read 0x33 (or `code`: 0x30..0x32) of `count` blocks.
    Bytes readCommand(std::uint16_t block, std::uint8_t count = 1, std::uint8_t code = 0x33) const
    {
        Bytes m{code};
        put16(m, rCtr);
        m.insert(m.end(), ti.begin(), ti.end());
        put16(m, block);
        m.push_back(count);
        const Bytes mac = mac8(kmac, m);
        Bytes c{code};
        put16(c, block);
        c.push_back(count);
        c.insert(c.end(), mac.begin(), mac.end());
        return c;
    }

    // The answer MAC of a read, over 90, R_Ctr (after the read), TI, BNr, Ext, data.
    bool readAnswerMacOk(std::uint16_t block, std::uint8_t count, const Bytes& answer) const
    {
        const std::size_t data = 16u * count;
        if (answer.size() != 1 + data + 8)
            return false;
        Bytes m{0x90};
        put16(m, rCtr);
        m.insert(m.end(), ti.begin(), ti.end());
        put16(m, block);
        m.push_back(count);
        m.insert(m.end(), answer.begin() + 1, answer.begin() + 1 + static_cast<std::ptrdiff_t>(data));
        return mac8(kmac, m) == Bytes(answer.end() - 8, answer.end());
    }

    // Write 0xA3 (plain) or 0xA1 (encrypted) of 16 bytes to a block or key number.
    Bytes writeCommand(std::uint8_t code, std::uint16_t number, const Block& data) const
    {
        Bytes body(data.begin(), data.end());
        if (code == 0xA1 || code == 0xA0) {
            Block iv{};
            std::copy(ti.begin(), ti.end(), iv.begin());
            for (int i = 0; i < 3; ++i) {
                iv[4 + 4 * i] = static_cast<std::uint8_t>(rCtr), iv[5 + 4 * i] = static_cast<std::uint8_t>(rCtr >> 8);
                iv[6 + 4 * i] = static_cast<std::uint8_t>(wCtr), iv[7 + 4 * i] = static_cast<std::uint8_t>(wCtr >> 8);
            }
            body = cbc(kenc, iv, body, true);
        }
        Bytes m{code};
        put16(m, wCtr);
        m.insert(m.end(), ti.begin(), ti.end());
        put16(m, number);
        m.insert(m.end(), body.begin(), body.end());
        const Bytes mac = mac8(kmac, m);
        Bytes c{code};
        put16(c, number);
        c.insert(c.end(), body.begin(), body.end());
        c.insert(c.end(), mac.begin(), mac.end());
        return c;
    }

    bool writeAnswerMacOk(const Bytes& answer) const
    {
        if (answer.size() != 9)
            return false;
        Bytes m{0x90};
        put16(m, wCtr);
        m.insert(m.end(), ti.begin(), ti.end());
        return mac8(kmac, m) == Bytes(answer.begin() + 1, answer.end());
    }

    // The data of an encrypted read's answer in clear: Kenc, CBC, chaining value R_Ctr (after
    // the read), W_Ctr three times, then TI (the Mifare Plus rule for answers).
    Bytes decryptAnswer(ByteView data) const
    {
        Block iv{};
        for (int i = 0; i < 3; ++i) {
            iv[4 * i] = static_cast<std::uint8_t>(rCtr), iv[1 + 4 * i] = static_cast<std::uint8_t>(rCtr >> 8);
            iv[2 + 4 * i] = static_cast<std::uint8_t>(wCtr), iv[3 + 4 * i] = static_cast<std::uint8_t>(wCtr >> 8);
        }
        std::copy(ti.begin(), ti.end(), iv.begin() + 12);
        return cbc(kenc, iv, data, false);
    }

    // Read and write with the counters kept as a careful host keeps them; the answer as the
    // card gave it (status, data, MAC).
    Bytes read(std::uint16_t block, std::uint8_t code = 0x33)
    {
        const Bytes a = send(readCommand(block, 1, code));
        ++rCtr;
        return a;
    }
    Bytes write(std::uint8_t code, std::uint16_t number, const Block& data)
    {
        const Bytes a = send(writeCommand(code, number, data));
        ++wCtr;
        return a;
    }

    std::uint8_t toggle() const { return toggle_; }

    Block rndA = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x0F};
    std::array<std::uint8_t, 4> ti{};
    Block kenc{}, kmac{};
    unsigned rCtr = 0, wCtr = 0;

private:
    Reader& r_;
    std::uint8_t toggle_ = 0;
};

}  // namespace zelk::sim::test
