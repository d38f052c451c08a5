#pragma once
// AES-CMAC (NIST SP 800-38B, RFC 4493) and the 8-byte MAC the Mifare Plus secure messaging
// carries: the odd-numbered bytes of the full CMAC.
#include <array>
#include <cstdint>
#include <span>

#include "zelk/issuer/aes128.h"

namespace zelk::issuer {

using ShortMac = std::array<std::uint8_t, 8>;

// The full 16-byte CMAC of `message` (any length, empty included) under `key`.
AesBlock Cmac(const AesKey& key, std::span<const std::uint8_t> message);
// Bytes 1, 3, 5, ..., 15 of a full CMAC.
ShortMac TruncateMac(const AesBlock& cmac);
// TruncateMac(Cmac(key, message)).
ShortMac ShortCmac(const AesKey& key, std::span<const std::uint8_t> message);

// A key's check value: the first three bytes of its encryption of a zero block. Tells keys
// apart in logs without giving the key away.
std::array<std::uint8_t, 3> KeyCheckValue(const AesKey& key);

}  // namespace zelk::issuer
