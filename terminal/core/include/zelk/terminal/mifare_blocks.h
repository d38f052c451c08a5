#pragma once
// Mifare Classic blocks as the panels show and type them, over the card model the tools share.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelk/cards/mifare_classic.h"

namespace zelk::terminal {

using cards::classic::Block;
using cards::classic::Key;
// Sectors 0..31 hold 4 blocks, sectors from 32 on hold 16 (Mifare Classic 4K layout).
using cards::classic::blockAddress;
using cards::classic::isTrailer;
// The value, its complement and the value again, then the address byte four times.
using cards::classic::makeValueBlock;

// Writing a block whose two low bits are set is confirmed first.
bool writeNeedsConfirmation(int blockAddress);

// Access condition numbers 4*C1 + 2*C2 + C3 for blocks 0, 1, 2 and the trailer, as the
// condition lists number their items.
using AccessConditions = std::array<int, 4>;
std::array<std::uint8_t, 3> encodeAccessBits(const AccessConditions& conditions);
// Each block's condition, or nothing when its inverted bits disagree.
std::array<std::optional<int>, 4> decodeAccessBits(const std::uint8_t* bytes6to8);

// Key A, the access bytes, a zero byte and key B.
Block makeSectorTrailer(const std::uint8_t* keyA, const AccessConditions& conditions, const std::uint8_t* keyB);

// What a 16-byte block text decodes to: its value and address when it is a value block, and
// the access condition of each block when it is read as a sector trailer.
struct BlockDecode {
    std::string value = "-";  // signed decimal, "Ovf", or "-"
    std::string address;      // lower-case hexadecimal without leading zeros
    std::array<std::string, 4> access{"Error", "Error", "Error", "Error"};
    std::array<std::optional<int>, 4> conditions;  // the same as numbers; nothing for "Error"
};
BlockDecode decodeBlockText(const std::string& text);

// Texts of the access conditions 0..7 of data blocks and of trailers.
extern const std::array<const char*, 8> kDataAccessItems;
extern const std::array<const char*, 8> kTrailerAccessItems;

// Listing lines of a whole-card read answer.
std::vector<std::string> dumpListing(const std::uint8_t* rx, std::int32_t len);

}  // namespace zelk::terminal
