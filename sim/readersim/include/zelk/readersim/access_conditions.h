#pragma once
// Mifare Classic access conditions, after NXP's public access-condition tables (MF1S50/MF1S70
// data sheets). A condition is numbered 4*C1 + 2*C2 + C3, as the terminal shows it.
#include <array>
#include <cstdint>
#include <optional>

namespace zelk::sim {

enum class KeyType : std::uint8_t { A, B };

// Operations on a data block. Transfer and restore share the decrement permission.
enum class DataOp : std::uint8_t { Read, Write, Increment, Decrement };
// Parts of a sector trailer with their own permissions. The free byte 9 goes with the access bits.
enum class TrailerPart : std::uint8_t { KeyA, AccessBits, KeyB };

// The four conditions (data groups 0..2, trailer 3) of access bytes 6..8 of a trailer, or
// nothing when a complemented bit disagrees with its plain bit.
std::optional<std::array<std::uint8_t, 4>> decodeAccessBytes(const std::uint8_t* bytes);
std::array<std::uint8_t, 3> encodeAccessBytes(const std::array<std::uint8_t, 4>& conditions);

bool dataAllowed(std::uint8_t condition, DataOp op, KeyType key);
bool trailerReadAllowed(std::uint8_t condition, TrailerPart part, KeyType key);
bool trailerWriteAllowed(std::uint8_t condition, TrailerPart part, KeyType key);
// Where key B is readable it cannot serve for access: a card authenticated with it refuses
// every later memory access in that sector.
bool keyBReadable(std::uint8_t trailerCondition);

}  // namespace zelk::sim
