#pragma once
// AES-128 and AES-CMAC from OpenSSL: the independent cipher the issuer's own is checked
// against, and the one the test card computes its side with. Test code only.
#include <array>
#include <cstdint>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <span>

namespace zelk::issuer::testing {

using Block16 = std::array<std::uint8_t, 16>;

enum class Direction { Encrypt, Decrypt };

// One block of AES-128-ECB without padding.
inline Block16 OpensslAes(const Block16& key, const Block16& in, Direction direction)
{
    Block16 out{};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int length = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, direction == Direction::Encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &length, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

inline Block16 OpensslCmac(const Block16& key, std::span<const std::uint8_t> message)
{
    Block16 out{};
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char cipher[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0), OSSL_PARAM_construct_end()};
    std::size_t length = 0;
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, message.data(), message.size());
    EVP_MAC_final(ctx, out.data(), &length, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

}  // namespace zelk::issuer::testing
