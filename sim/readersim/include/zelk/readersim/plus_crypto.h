#pragma once
// The simulated Mifare Plus card's cipher: AES-128 (FIPS-197) from OpenSSL, the CBC mode and
// the CMAC of NIST SP 800-38B built on it. The card keeps this apart from the tools' own AES,
// so a mistake in either shows up as a disagreement.
#include <array>
#include <cstdint>

#include "zelk/common/bytes.h"

namespace zelk::sim {

using AesKey = std::array<std::uint8_t, 16>;
using AesBlock = std::array<std::uint8_t, 16>;

AesBlock aesEncrypt(const AesKey& key, const AesBlock& in);
AesBlock aesDecrypt(const AesKey& key, const AesBlock& in);

// CBC over whole blocks; `data` must be a multiple of 16 bytes long.
Bytes cbcEncrypt(const AesKey& key, const AesBlock& iv, ByteView data);
Bytes cbcDecrypt(const AesKey& key, const AesBlock& iv, ByteView data);

// The full 16-byte CMAC of SP 800-38B.
AesBlock cmac(const AesKey& key, ByteView message);
// The 8-byte MAC of Mifare Plus secure messaging: the odd-numbered bytes of the CMAC.
std::array<std::uint8_t, 8> plusMac(const AesKey& key, ByteView message);

}  // namespace zelk::sim
