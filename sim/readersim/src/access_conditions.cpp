/*
 * Decides which Mifare Classic key may do what to a block. A trailer's access bytes 6 to 8 decode
 * into one 3-bit condition per block, packed as 4*C1 + 2*C2 + C3, and encode back the same way.
 * The checks look that condition up in a table whose entries are key masks.
 */
#include "zelk/readersim/access_conditions.h"

namespace zelk::sim {

namespace {

// A bit mask: KA and KB are single bits and AB holds both, so permits only tests the bit of the
// key used.
enum Who : std::uint8_t { Never = 0, KA = 1, KB = 2, AB = 3 };

// Data blocks: read, write, increment, decrement/transfer/restore; row = 4*C1 + 2*C2 + C3.
constexpr Who kData[8][4] = {
    {AB, AB, AB, AB},              // 000 transport
    {AB, Never, Never, AB},        // 001 value block, decrement only
    {AB, Never, Never, Never},     // 010 read only
    {KB, KB, Never, Never},        // 011
    {AB, KB, Never, Never},        // 100
    {KB, Never, Never, Never},     // 101
    {AB, KB, KB, AB},              // 110 value block, recharge with B
    {Never, Never, Never, Never},  // 111 blocked
};

// Trailer: key A read/write, access bits read/write, key B read/write.
constexpr Who kTrailer[8][6] = {
    {Never, KA, KA, Never, KA, KA},           // 000
    {Never, KA, KA, KA, KA, KA},              // 001 transport
    {Never, Never, KA, Never, KA, Never},     // 010
    {Never, KB, AB, KB, Never, KB},           // 011
    {Never, KB, AB, Never, Never, KB},        // 100
    {Never, Never, AB, KB, Never, Never},     // 101
    {Never, Never, AB, Never, Never, Never},  // 110
    {Never, Never, AB, Never, Never, Never},  // 111
};

bool permits(Who who, KeyType key)
{
    return (who & (key == KeyType::A ? KA : KB)) != 0;
}

}  // namespace

// Block i uses bit i or bit 4+i of each byte. Each of C1, C2 and C3 is stored once plainly and
// once inverted, and any bit equal to its inverted copy rejects the whole set. For FF 07 80, block
// 3 gets C1=0, C2=0, C3=1 against inverted 1, 1, 0, so its condition is 001.
std::optional<std::array<std::uint8_t, 4>> decodeAccessBytes(const std::uint8_t* b)
{
    std::array<std::uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const int c1 = (b[7] >> (4 + i)) & 1, c2 = (b[8] >> i) & 1, c3 = (b[8] >> (4 + i)) & 1;
        const int n1 = (b[6] >> i) & 1, n2 = (b[6] >> (4 + i)) & 1, n3 = (b[7] >> i) & 1;
        if (c1 == n1 || c2 == n2 || c3 == n3)
            return std::nullopt;
        out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c1 << 2 | c2 << 1 | c3);
    }
    return out;
}

// Writes each inverted copy as bit ^ 1, so whatever this produces passes decodeAccessBytes again;
// only the low three bits of each condition are used.
std::array<std::uint8_t, 3> encodeAccessBytes(const std::array<std::uint8_t, 4>& c)
{
    unsigned b6 = 0, b7 = 0, b8 = 0;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned c1 = c[i] >> 2 & 1, c2 = c[i] >> 1 & 1, c3 = c[i] & 1;
        b6 |= (c1 ^ 1) << i | (c2 ^ 1) << (4 + i);
        b7 |= (c3 ^ 1) << i | c1 << (4 + i);
        b8 |= c2 << i | c3 << (4 + i);
    }
    return {static_cast<std::uint8_t>(b6), static_cast<std::uint8_t>(b7), static_cast<std::uint8_t>(b8)};
}

bool dataAllowed(std::uint8_t condition, DataOp op, KeyType key)
{
    return permits(kData[condition & 7][static_cast<int>(op)], key);
}

// The part's index times two picks its read column in kTrailer, and the next column holds its
// write; condition & 7 keeps any byte within the eight rows.
bool trailerReadAllowed(std::uint8_t condition, TrailerPart part, KeyType key)
{
    return permits(kTrailer[condition & 7][static_cast<int>(part) * 2], key);
}

bool trailerWriteAllowed(std::uint8_t condition, TrailerPart part, KeyType key)
{
    return permits(kTrailer[condition & 7][static_cast<int>(part) * 2 + 1], key);
}

// True only for trailer conditions 000, 001 and 010, the rows where key A may read key B.
bool keyBReadable(std::uint8_t trailerCondition)
{
    return trailerReadAllowed(trailerCondition, TrailerPart::KeyB, KeyType::A);
}

}  // namespace zelk::sim
