#include "zelk/issuer/cmac.h"

#include <algorithm>

namespace zelk::issuer {

namespace {

// SP 800-38B 6.1: R_128, the constant a subkey is reduced by when doubling carries out.
constexpr std::uint8_t kRb = 0x87;

// Doubling of a 128-bit string, most significant bit first (SP 800-38B 6.1).
AesBlock doubled(const AesBlock& in)
{
    AesBlock out{};
    for (int i = 0; i < 15; ++i)
        out[i] = static_cast<std::uint8_t>(in[i] << 1 | in[i + 1] >> 7);
    out[15] = static_cast<std::uint8_t>(in[15] << 1 ^ (in[0] & 0x80 ? kRb : 0x00));
    return out;
}

}  // namespace

AesBlock Cmac(const AesKey& key, std::span<const std::uint8_t> message)
{
    AesBlock k1{};
    AesEncrypt(key, k1);  // L = E(K, 0^128)
    k1 = doubled(k1);

    // Every block but the last goes through plain CBC-MAC; the last one (an empty message has
    // one, all padding) is completed with K1 when it is whole, padded and taken with K2 when not.
    const std::size_t lastStart = message.empty() ? 0 : (message.size() - 1) / 16 * 16;
    AesBlock chain{};
    for (std::size_t at = 0; at < lastStart; at += 16) {
        AesBlock block;
        std::copy_n(message.begin() + at, 16, block.begin());
        CbcEncryptStep(key, block, chain);
    }
    const std::size_t tail = message.size() - lastStart;
    AesBlock last{};
    std::copy_n(message.begin() + lastStart, tail, last.begin());
    const AesBlock* subkey = &k1;
    AesBlock k2;
    if (tail != 16) {
        last[tail] = 0x80;
        k2 = doubled(k1);
        subkey = &k2;
    }
    for (int i = 0; i < 16; ++i)
        last[i] ^= (*subkey)[i];
    CbcEncryptStep(key, last, chain);
    return last;
}

ShortMac TruncateMac(const AesBlock& cmac)
{
    ShortMac mac{};
    for (std::size_t i = 0; i < mac.size(); ++i)
        mac[i] = cmac[2 * i + 1];
    return mac;
}

ShortMac ShortCmac(const AesKey& key, std::span<const std::uint8_t> message)
{
    return TruncateMac(Cmac(key, message));
}

std::array<std::uint8_t, 3> KeyCheckValue(const AesKey& key)
{
    AesBlock zero{};
    AesEncrypt(key, zero);
    return {zero[0], zero[1], zero[2]};
}

}  // namespace zelk::issuer
