/*
 * Models a Classic-style card: 16-byte blocks grouped into sectors, each sector closed by a
 * trailer that holds key A in bytes 0 to 5, access bits in bytes 6 to 9 and key B in bytes 10 to
 * 15. Every block command first passes admit, which needs an authenticated session on the block's
 * sector and decodes that trailer's access conditions; read, write and the value commands then
 * check their operation against the condition. increment, decrement and restore leave their result
 * in loaded_, and only transfer stores it. authenticate, read and write clear loaded_, so a
 * transfer must come straight after the value command. A failed authentication halts the card.
 */
#include "zelk/readersim/classic_card.h"

#include <algorithm>
#include <cstring>

namespace zelk::sim {

namespace {

// Written into every trailer on construction, so a new card has the same keys and access bits in
// each sector.
constexpr std::uint8_t kTransportTrailer[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                                0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool differs(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    return std::memcmp(a, b, n) != 0;
}

}  // namespace

// 256 blocks for Classic4K and Plus4K, 128 for Plus2K and 64 for any other type, each 16 bytes.
ClassicCard::ClassicCard(CardType type, Bytes uid)
    : Card(type, std::move(uid),
           type == CardType::Classic4K || type == CardType::Plus4K ? 256
           : type == CardType::Plus2K                              ? 128
                                                                   : 64,
           16)
{
    for (unsigned s = 0; s < sectorCount(); ++s)
        setBlock(trailerOf(s), kTransportTrailer);
    // Block 0 is built last, after the trailers, so sector 0's trailer is in place and block 0
    // holds the UID.
    writeManufacturerBlock(sak(), atqa());
}

// Layout: the UID, an XOR check byte for 4-byte UIDs, SAK, ATQA low byte then high byte, then
// filler counting up from 0x62. A 4-byte UID uses 8 bytes and gets filler 0x62 to 0x69; a 7-byte
// UID uses 10 and gets 0x62 to 0x67.
void ClassicCard::writeManufacturerBlock(std::uint8_t sak, std::uint16_t atqa)
{
    std::uint8_t b0[16] = {};
    std::size_t at = 0;
    for (auto b : this->uid())
        b0[at++] = b;
    if (this->uid().size() == 4)
        b0[at++] = this->uid()[0] ^ this->uid()[1] ^ this->uid()[2] ^ this->uid()[3];
    b0[at++] = sak;
    b0[at++] = static_cast<std::uint8_t>(atqa);
    b0[at++] = static_cast<std::uint8_t>(atqa >> 8);
    for (std::uint8_t m = 0x62; at < 16; ++m)
        b0[at++] = m;
    setBlock(0, b0);
}

std::uint16_t ClassicCard::atqa() const
{
    const std::uint16_t size = type() == CardType::Classic4K ? 0x0002 : 0x0004;
    // E.g. Classic4K with a 7-byte UID gives 0x0002 | 0x0040 = 0x0042.
    return uid().size() == 7 ? static_cast<std::uint16_t>(size | 0x0040) : size;
}

std::string ClassicCard::checkImage() const
{
    // Only the UID prefix is checked; the rest of block 0 may hold anything.
    if (!std::equal(uid().begin(), uid().end(), block(0).begin()))
        return "block 0 does not start with the UID";
    return {};
}

std::optional<unsigned> ClassicCard::authenticatedSector() const
{
    if (!session_)
        return std::nullopt;
    return session_->sector;
}

void ClassicCard::resetSession()
{
    session_.reset();
    loaded_.reset();
}

CardStatus ClassicCard::authenticate(std::uint8_t block, KeyType key, const Key& value)
{
    loaded_.reset();
    if (!exists(block))
        return CardStatus::NoSuchBlock;
    const unsigned sector = sectorOf(block);
    const std::uint8_t* trailer = this->block(trailerOf(sector)).data();
    // Key A is compared with trailer bytes 0 onward and key B with bytes 10 onward, over
    // value.size() bytes.
    const std::uint8_t* stored = key == KeyType::A ? trailer : trailer + 10;
    if (!differs(stored, value.data(), value.size())) {
        // Success replaces any earlier session, so only one sector is open at a time.
        session_ = Session{sector, key};
        return CardStatus::Ok;
    }
    // A failed authentication leaves the card mute until it is woken again.
    halt();
    return CardStatus::AuthRefused;
}

// The checks run in order: the block exists, the session is on its sector, the access bits decode,
// the key-B rule holds. Only then is the block's condition picked out.
CardStatus ClassicCard::admit(unsigned block, std::uint8_t& condition) const
{
    if (!exists(block))
        return CardStatus::NoSuchBlock;
    const unsigned sector = sectorOf(block);
    if (!session_ || session_->sector != sector)
        return CardStatus::NotAuthenticated;
    const auto conditions = decodeAccessBytes(this->block(trailerOf(sector)).data());
    if (!conditions)
        return CardStatus::AccessDenied;  // malformed access bits block the whole sector
    // A key B session is refused for the whole sector when the trailer's condition lets key B be
    // read.
    if (session_->key == KeyType::B && keyBReadable((*conditions)[3]))
        return CardStatus::AccessDenied;
    const unsigned offset = block - firstBlock(sector);
    if (isTrailer(block))
        condition = (*conditions)[3];
    else
        condition = (*conditions)[sector < 32 ? offset : offset / 5];
    return CardStatus::Ok;
}

CardStatus ClassicCard::read(std::uint8_t block, Bytes& out)
{
    loaded_.reset();
    std::uint8_t condition = 0;
    if (auto s = admit(block, condition); s != CardStatus::Ok)
        return s;
    const auto stored = this->block(block);
    const KeyType key = session_->key;
    if (!isTrailer(block)) {
        if (!dataAllowed(condition, DataOp::Read, key))
            return CardStatus::AccessDenied;
        out.assign(stored.begin(), stored.end());
        return CardStatus::Ok;
    }
    // Key A never reads back; the other parts read as zeros where the key may not see them.
    out.assign(16, 0);
    if (trailerReadAllowed(condition, TrailerPart::AccessBits, key))
        std::copy(stored.begin() + 6, stored.begin() + 10, out.begin() + 6);
    if (trailerReadAllowed(condition, TrailerPart::KeyB, key))
        std::copy(stored.begin() + 10, stored.end(), out.begin() + 10);
    return CardStatus::Ok;
}

CardStatus ClassicCard::write(std::uint8_t block, ByteView data)
{
    loaded_.reset();
    std::uint8_t condition = 0;
    if (auto s = admit(block, condition); s != CardStatus::Ok)
        return s;
    // Checked after admit, so a write to block 0 without a session reports NotAuthenticated first.
    if (block == 0)
        return CardStatus::AccessDenied;  // the manufacturer block is read-only
    const KeyType key = session_->key;
    if (!isTrailer(block)) {
        if (!dataAllowed(condition, DataOp::Write, key))
            return CardStatus::AccessDenied;
        setBlock(block, data);
        return CardStatus::Ok;
    }
    // A card would lock the sector for good on inconsistent access bits; refusing the write is
    // the safe form of that.
    if (!decodeAccessBytes(data.data()))
        return CardStatus::BadAccessBits;
    // The write goes through only if every part it changes may be changed with this key, so
    // nothing the host did not intend is altered and a refused part is never silently dropped.
    const std::uint8_t* old = this->block(block).data();
    struct Part {
        TrailerPart part;
        std::size_t at, len;
    };
    // Offsets and lengths of the three trailer parts, matching the layout read in authenticate and
    // read.
    constexpr Part kParts[] = {{TrailerPart::KeyA, 0, 6}, {TrailerPart::AccessBits, 6, 4}, {TrailerPart::KeyB, 10, 6}};
    bool anyWritable = false;
    for (const auto& p : kParts) {
        const bool writable = trailerWriteAllowed(condition, p.part, key);
        anyWritable = anyWritable || writable;
        // A part this key may not write can still be sent unchanged, e.g. a trailer with key A's
        // old bytes passes when only key B is writable.
        if (!writable && differs(old + p.at, data.data() + p.at, p.len))
            return CardStatus::AccessDenied;
    }
    // When no part at all is writable the write is refused, even if the data equals what is
    // stored.
    if (!anyWritable)
        return CardStatus::AccessDenied;
    setBlock(block, data);
    return CardStatus::Ok;
}

// Valid only when bytes 0 to 3 hold the value, 4 to 7 its inverse and 8 to 11 the value again,
// with the address in bytes 12 and 14 and its inverse in 13 and 15.
bool ClassicCard::isValueBlock(ByteView b)
{
    if (b.size() != 16)
        return false;
    for (int i = 0; i < 4; ++i)
        if (b[i] != b[i + 8] || b[i] != static_cast<std::uint8_t>(~b[i + 4]))
            return false;
    return b[12] == b[14] && b[13] == b[15] && b[12] == static_cast<std::uint8_t>(~b[13]);
}

// Little-endian: value 1 with address 5 gives 01 00 00 00, FE FF FF FF, 01 00 00 00, 05 FA 05 FA.
Bytes ClassicCard::makeValueBlock(std::int32_t value, std::uint8_t address)
{
    Bytes b(16);
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        b[i] = b[i + 8] = static_cast<std::uint8_t>(v >> (8 * i));
        b[i + 4] = static_cast<std::uint8_t>(~b[i]);
    }
    b[12] = b[14] = address;
    b[13] = b[15] = static_cast<std::uint8_t>(~address);
    return b;
}

CardStatus ClassicCard::loadValue(std::uint8_t block, DataOp op, std::int64_t delta)
{
    loaded_.reset();
    std::uint8_t condition = 0;
    if (auto s = admit(block, condition); s != CardStatus::Ok)
        return s;
    // Value operations are refused on block 0, on trailers, and when the condition does not allow
    // this operation with this key.
    if (block == 0 || isTrailer(block) || !dataAllowed(condition, op, session_->key))
        return CardStatus::AccessDenied;
    const auto stored = this->block(block);
    if (!isValueBlock(stored))
        return CardStatus::ValueFormat;
    // The value register is 32 bits wide and wraps, as the card's arithmetic does.
    const auto value = static_cast<std::uint32_t>(le32(stored.data()) + static_cast<std::uint64_t>(delta));
    // The address byte is carried over so transfer writes it into the target block.
    loaded_ = Loaded{value, stored[12]};
    return CardStatus::Ok;
}

CardStatus ClassicCard::increment(std::uint8_t block, std::uint32_t operand)
{
    return loadValue(block, DataOp::Increment, operand);
}

CardStatus ClassicCard::decrement(std::uint8_t block, std::uint32_t operand)
{
    // Negated in 64 bits so that operand 0xFFFFFFFF keeps its full size.
    return loadValue(block, DataOp::Decrement, -static_cast<std::int64_t>(operand));
}

CardStatus ClassicCard::restore(std::uint8_t block)
{
    // Loads the value unchanged; it needs the same permission as decrement.
    return loadValue(block, DataOp::Decrement, 0);
}

CardStatus ClassicCard::transfer(std::uint8_t block)
{
    // Copied before the reset, so the loaded value is used up by this transfer whether or not it
    // succeeds.
    const auto loaded = loaded_;
    loaded_.reset();
    std::uint8_t condition = 0;
    if (auto s = admit(block, condition); s != CardStatus::Ok)
        return s;
    if (!loaded)
        return CardStatus::NoValueLoaded;
    // The target block may differ from the one loaded; it must allow decrement with the session's
    // key.
    if (block == 0 || isTrailer(block) || !dataAllowed(condition, DataOp::Decrement, session_->key))
        return CardStatus::AccessDenied;
    // The cast back to int32 keeps the bit pattern, so makeValueBlock writes exactly the loaded 32
    // bits.
    setBlock(block, makeValueBlock(static_cast<std::int32_t>(loaded->value), loaded->address));
    return CardStatus::Ok;
}

}  // namespace zelk::sim
