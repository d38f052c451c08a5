#pragma once
// AES-128 (FIPS-197) for the Mifare Plus card layer, one block at a time, with the two CBC
// steps the card's secure messaging chains blocks with. Byte-oriented and self-contained: the
// round keys are worked out as the rounds need them from a copy of the key, so no key schedule
// is kept anywhere and nothing is allocated.
#include <array>
#include <cstdint>

namespace zelk::issuer {

using AesKey = std::array<std::uint8_t, 16>;
using AesBlock = std::array<std::uint8_t, 16>;

// block := E(key, block)
void AesEncrypt(const AesKey& key, AesBlock& block);
// block := D(key, block). Runs the key expansion forward once to the last round key, then
// back round by round.
void AesDecrypt(const AesKey& key, AesBlock& block);

// CBC encryption of one block: block := E(key, block XOR chain); chain := block.
void CbcEncryptStep(const AesKey& key, AesBlock& block, AesBlock& chain);
// CBC decryption of one block: block := D(key, block) XOR chain; chain := the ciphertext.
void CbcDecryptStep(const AesKey& key, AesBlock& block, AesBlock& chain);

}  // namespace zelk::issuer
