/*
 * Answers the header's questions with two tables indexed by the condition number 4*C1+2*C2+C3,
 * where each cell is a mask of the keys allowed, so a permission check is a range test, one table
 * read and an AND with the key's bit. The access-bit encoder and decoders are inverses over
 * trailer bytes 6..8. makeTrailer uses the encoder, and value blocks are built and checked byte by
 * byte.
 */
#include "zelk/cards/mifare_classic.h"

namespace zelk::cards::classic {

namespace {

// Who may do an operation: bit 0 key A, bit 1 key B.
constexpr std::uint8_t kNever = 0, kA = 1, kB = 2, kAB = 3;

// A key's bit in the masks: kAB (3) matches both keys, kNever (0) neither.
constexpr std::uint8_t bit(KeyType key)
{
    return key == KeyType::A ? kA : kB;
}

// Data blocks, by condition 0..7: read, write, increment, decrement/transfer/restore.
constexpr std::uint8_t kData[8][4] = {
    {kAB, kAB, kAB, kAB},           // 000 transport
    {kAB, kNever, kNever, kAB},     // 001 value block, decrement only
    {kAB, kNever, kNever, kNever},  // 010 read only
    {kB, kB, kNever, kNever},       // 011
    {kAB, kB, kNever, kNever},      // 100
    {kB, kNever, kNever, kNever},   // 101
    {kAB, kB, kB, kAB},             // 110 value block, recharge with B
    {kNever, kNever, kNever, kNever},
};

// Trailer, by condition 0..7: read and write of key A, access bits, key B.
struct TrailerRights {
    // Masks in the data sheet's column order: read, then write, of each of the three parts.
    std::uint8_t readKeyA, writeKeyA, readBits, writeBits, readKeyB, writeKeyB;
};
constexpr TrailerRights kTrailer[8] = {
    {kNever, kA, kA, kNever, kA, kA},               // 000
    {kNever, kA, kA, kA, kA, kA},                   // 001 transport
    {kNever, kNever, kA, kNever, kA, kNever},       // 010
    {kNever, kB, kAB, kB, kNever, kB},              // 011
    {kNever, kB, kAB, kNever, kNever, kB},          // 100
    {kNever, kNever, kAB, kB, kNever, kNever},      // 101
    {kNever, kNever, kAB, kNever, kNever, kNever},  // 110
    {kNever, kNever, kAB, kNever, kNever, kNever},  // 111
};

}  // namespace

std::array<std::uint8_t, 3> encodeAccessBits(const AccessConditions& c)
{
    std::uint8_t c1 = 0, c2 = 0, c3 = 0;
    // Collects bits 2, 1 and 0 of each condition into the nibbles C1, C2 and C3, bit i for group
    // i; only a condition's low three bits count.
    for (int i = 0; i < 4; ++i) {
        c1 |= static_cast<std::uint8_t>(((c[static_cast<std::size_t>(i)] >> 2) & 1) << i);
        c2 |= static_cast<std::uint8_t>(((c[static_cast<std::size_t>(i)] >> 1) & 1) << i);
        c3 |= static_cast<std::uint8_t>((c[static_cast<std::size_t>(i)] & 1) << i);
    }
    // Byte 6 is ~C2:~C1 (high:low nibble), byte 7 is C1:~C3, byte 8 is C3:C2. Transport {0,0,0,1}
    // has C1=C2=0 and C3=0x8, which gives FF 07 80.
    return {static_cast<std::uint8_t>((~c1 & 0x0F) | (~c2 & 0x0F) << 4),
            static_cast<std::uint8_t>((~c3 & 0x0F) | c1 << 4), static_cast<std::uint8_t>(c2 | c3 << 4)};
}

// Reads the six nibbles back from the three bytes at b. A group gets a value only when all three
// of its bits disagree with their complements, so a flipped bit spoils just its own group.
std::array<std::optional<std::uint8_t>, 4> decodeAccessGroups(const std::uint8_t* b)
{
    std::array<std::optional<std::uint8_t>, 4> out;
    for (int i = 0; i < 4; ++i) {
        const int nc1 = (b[0] >> i) & 1, nc2 = (b[0] >> (4 + i)) & 1, nc3 = (b[1] >> i) & 1;
        const int c1 = (b[1] >> (4 + i)) & 1, c2 = (b[2] >> i) & 1, c3 = (b[2] >> (4 + i)) & 1;
        if (nc1 != c1 && nc2 != c2 && nc3 != c3)
            out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(4 * c1 + 2 * c2 + c3);
    }
    return out;
}

std::optional<AccessConditions> decodeAccessBits(const std::uint8_t* bytes6to8)
{
    const auto groups = decodeAccessGroups(bytes6to8);
    AccessConditions c{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!groups[i])
            return std::nullopt;
        c[i] = *groups[i];
    }
    return c;
}

// The column is DataOp's enumerator order (Read, Write, Increment, Decrement), which matches
// kData; conditions 8 and above are refused before the table is read.
bool dataAllowed(std::uint8_t condition, DataOp op, KeyType key)
{
    return condition < 8 && (kData[condition][static_cast<int>(op)] & bit(key));
}

bool trailerReadAllowed(std::uint8_t condition, TrailerPart part, KeyType key)
{
    if (condition >= 8)
        return false;
    const TrailerRights& r = kTrailer[condition];
    const std::uint8_t who = part == TrailerPart::KeyA         ? r.readKeyA
                             : part == TrailerPart::AccessBits ? r.readBits
                                                               : r.readKeyB;
    return who & bit(key);
}

bool trailerWriteAllowed(std::uint8_t condition, TrailerPart part, KeyType key)
{
    if (condition >= 8)
        return false;
    const TrailerRights& r = kTrailer[condition];
    const std::uint8_t who = part == TrailerPart::KeyA         ? r.writeKeyA
                             : part == TrailerPart::AccessBits ? r.writeBits
                                                               : r.writeKeyB;
    return who & bit(key);
}

// True for conditions 000, 001 and 010, the rows where key A may read key B.
bool keyBReadable(std::uint8_t trailerCondition)
{
    return trailerCondition < 8 && kTrailer[trailerCondition].readKeyB != kNever;
}

// Bytes 0..3 take the value's two's-complement pattern, low byte first, 4..7 their complements and
// 8..11 a copy; -1 gives FF FF FF FF, then 00 00 00 00, then FF FF FF FF.
Block makeValueBlock(std::int32_t value, std::uint8_t address)
{
    Block b{};
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(v >> (8 * i));
        b[i] = byte;
        b[i + 4] = static_cast<std::uint8_t>(~byte);
        b[i + 8] = byte;
    }
    b[12] = b[14] = address;
    b[13] = b[15] = static_cast<std::uint8_t>(~address);
    return b;
}

std::optional<Value> parseValueBlock(const Block& b)
{
    for (std::size_t i = 0; i < 4; ++i)
        if (b[i] != b[i + 8] || b[i] != static_cast<std::uint8_t>(~b[i + 4]))
            return std::nullopt;
    if (b[12] != b[14] || b[13] != b[15] || b[12] != static_cast<std::uint8_t>(~b[13]))
        return std::nullopt;
    // b[3] is widened first because, once promoted to int, a byte of 0x80 or more shifted by 24
    // would not fit. The cast to int32_t then brings back negative values.
    const std::uint32_t v = b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    return Value{static_cast<std::int32_t>(v), b[12]};
}

Block makeTrailer(const Key& keyA, const AccessConditions& conditions, const Key& keyB, std::uint8_t userByte)
{
    Block b{};
    const auto bits = encodeAccessBits(conditions);
    for (std::size_t i = 0; i < 6; ++i) {
        b[i] = keyA[i];
        b[10 + i] = keyB[i];
    }
    b[6] = bits[0];
    b[7] = bits[1];
    b[8] = bits[2];
    b[9] = userByte;
    return b;
}

}  // namespace zelk::cards::classic
