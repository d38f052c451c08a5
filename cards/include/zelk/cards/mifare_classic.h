#pragma once
// Mifare Classic as hosts see it: the memory layout of the 1K and 4K cards, the access bits of
// a sector trailer and what they permit, value blocks and trailers. After NXP's public data
// sheets (MF1S50 and MF1S70, "Memory organization" and "Access conditions").
#include <array>
#include <cstdint>
#include <optional>

namespace zelk::cards::classic {

using Block = std::array<std::uint8_t, 16>;
using Key = std::array<std::uint8_t, 6>;

inline constexpr Key kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Layout. Sectors 0..31 hold 4 blocks, sectors 32..39 (4K only) hold 16; the last block of
// each sector is its trailer.
inline constexpr int kSectors1K = 16;
inline constexpr int kSectors4K = 40;
constexpr int blocksInSector(int sector)
{
    return sector < 32 ? 4 : 16;
}
constexpr int firstBlock(int sector)
{
    return sector < 32 ? 4 * sector : 128 + 16 * (sector - 32);
}
constexpr int blockAddress(int sector, int offset)
{
    return firstBlock(sector) + offset;
}
constexpr int sectorOfBlock(int block)
{
    return block < 128 ? block / 4 : 32 + (block - 128) / 16;
}
constexpr int trailerOf(int sector)
{
    return firstBlock(sector) + blocksInSector(sector) - 1;
}
constexpr bool isTrailer(int block)
{
    return block < 128 ? (block & 0x03) == 0x03 : (block & 0x0F) == 0x0F;
}
// The trailer's access group of a block: 0..2 for data, 3 for the trailer. In the 16-block
// sectors groups of five blocks share one condition.
constexpr int accessGroup(int block)
{
    if (isTrailer(block))
        return 3;
    return block < 128 ? block % 4 : (block - 128) % 16 / 5;
}

// Access conditions, numbered 4*C1 + 2*C2 + C3, for groups 0, 1, 2 and the trailer (3).
using AccessConditions = std::array<std::uint8_t, 4>;
// The transport configuration: data 000, trailer 001.
inline constexpr AccessConditions kTransportAccess{0, 0, 0, 1};

// Trailer bytes 6..8.
std::array<std::uint8_t, 3> encodeAccessBits(const AccessConditions& conditions);
// Each group's condition, or nothing for a group whose complemented bits disagree.
std::array<std::optional<std::uint8_t>, 4> decodeAccessGroups(const std::uint8_t* bytes6to8);
// All four, or nothing when any group disagrees (a card refuses such a trailer).
std::optional<AccessConditions> decodeAccessBits(const std::uint8_t* bytes6to8);

enum class KeyType : std::uint8_t { A, B };
// Operations on a data block. Transfer and restore go with decrement.
enum class DataOp : std::uint8_t { Read, Write, Increment, Decrement };
// Parts of a sector trailer with their own permissions; byte 9 goes with the access bits.
enum class TrailerPart : std::uint8_t { KeyA, AccessBits, KeyB };

bool dataAllowed(std::uint8_t condition, DataOp op, KeyType key);
bool trailerReadAllowed(std::uint8_t condition, TrailerPart part, KeyType key);
bool trailerWriteAllowed(std::uint8_t condition, TrailerPart part, KeyType key);
// Where key B can be read it is data, not a key: the card refuses access with it.
bool keyBReadable(std::uint8_t trailerCondition);

// Value blocks: the value, its complement and the value again, then an address byte four
// times (plain, complemented, plain, complemented).
struct Value {
    std::int32_t value;
    std::uint8_t address;
};
Block makeValueBlock(std::int32_t value, std::uint8_t address);
std::optional<Value> parseValueBlock(const Block& block);

Block makeTrailer(const Key& keyA, const AccessConditions& conditions, const Key& keyB, std::uint8_t userByte = 0x00);

}  // namespace zelk::cards::classic
