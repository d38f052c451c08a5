#include "zelk/terminal/requests.h"

#include <initializer_list>

namespace zelk::terminal::requests {

namespace {

// The reader's command codes.
enum : std::uint8_t {
    kGetInfo = 0x00,
    kWriteParameter = 0x01,
    kReadParameter = 0x02,
    kMinimisePower = 0x03,
    kLedsAndBuzzer = 0x21,
    kResetField = 0x22,
    kFieldOff = 0x23,
    kHalt = 0x43,
    kSelect = 0x45,
    kReselect = 0x46,
    kAuthenticate = 0x50,
    kReadBlock = 0x51,
    kWriteBlock = 0x52,
    kWritePage = 0x53,
    kIncrement = 0x54,
    kDecrement = 0x55,
    kTransfer = 0x56,
    kRestore = 0x57,
    kReturnSector = 0x5A,
    kReadCard = 0x5B,
    kStoreKey = 0x5F,
    // Not on the wire: the field reset with its protocol byte, which the exchange sends as
    // kResetField with one data byte.
    kResetFieldWithProtocol = 0x82,
};

// First byte of an authentication: where the key comes from.
enum : std::uint8_t { kKeyFromMemory = 0x00, kKeyA = 0x02, kKeyB = 0x03 };

// First byte of a select: a REQA finds idle cards only, a WUPA halted ones as well.
enum : std::uint8_t { kReqA = 0x00, kWupA = 0x80 };

// Options of a whole-card read: the reader leaves out what is set.
enum : std::uint8_t { kSkipTrailers = 0x01, kSkipBlock0 = 0x02 };

// The leading bytes, then `tail`.
Request make(std::uint8_t command, std::initializer_list<std::uint8_t> head, ByteView tail = {})
{
    Request r{command, {}};
    r.data.reserve(head.size() + tail.size());
    r.data.insert(r.data.end(), head.begin(), head.end());
    r.data.insert(r.data.end(), tail.begin(), tail.end());
    return r;
}

Request blockWithValue(std::uint8_t command, std::uint8_t block, std::uint32_t value)
{
    Request r = make(command, {block});
    putLe32(r.data, value);
    return r;
}

}  // namespace

Request getInfo()
{
    return {kGetInfo, {}};
}

Request readParameter(std::uint8_t id)
{
    return {kReadParameter, {id}};
}

Request writeParameter(std::uint8_t id, ByteView value)
{
    return make(kWriteParameter, {id}, value);
}

Request minimisePower()
{
    return {kMinimisePower, {}};
}

Request ledsAndBuzzer(std::uint8_t state)
{
    return {kLedsAndBuzzer, {state}};
}

Request resetField(std::optional<std::uint8_t> protocol)
{
    if (!protocol)
        return {kResetField, {}};
    return {kResetFieldWithProtocol, {*protocol}};
}

Request fieldOff()
{
    return {kFieldOff, {}};
}

Request select()
{
    return {kSelect, {kReqA}};
}

Request wakeUp()
{
    return {kSelect, {kWupA}};
}

Request halt()
{
    return {kHalt, {}};
}

Request reselect()
{
    return {kReselect, {}};
}

Request authenticate(KeyType type, std::uint8_t block, const Key& key)
{
    return make(kAuthenticate, {type == KeyType::A ? kKeyA : kKeyB, block}, key);
}

Request authenticateFromKeyMemory(std::uint8_t block, unsigned slot)
{
    Request r{kAuthenticate, {kKeyFromMemory, block}};
    putLe32(r.data, std::uint32_t{1} << (slot & 31));
    // The mask takes four of the six key bytes; the other two stay zero.
    r.data.push_back(0x00);
    r.data.push_back(0x00);
    return r;
}

Request storeKey(std::uint8_t slot, const Key& key)
{
    return make(kStoreKey, {slot}, key);
}

Request returnSector()
{
    return {kReturnSector, {}};
}

Request readBlock(std::uint8_t block)
{
    return {kReadBlock, {block}};
}

Request writeBlock(std::uint8_t block, const Block& data)
{
    return make(kWriteBlock, {block}, data);
}

Request writePage(std::uint8_t page, const std::array<std::uint8_t, 4>& data)
{
    return make(kWritePage, {page}, data);
}

Request increment(std::uint8_t block, std::uint32_t value)
{
    return blockWithValue(kIncrement, block, value);
}

Request decrement(std::uint8_t block, std::uint32_t value)
{
    return blockWithValue(kDecrement, block, value);
}

Request transfer(std::uint8_t block)
{
    return {kTransfer, {block}};
}

Request restore(std::uint8_t block)
{
    return {kRestore, {block}};
}

Request readCard(bool withBlock0, bool withTrailers, const std::array<std::uint8_t, 5>& sectorMask)
{
    const auto options = static_cast<std::uint8_t>((withBlock0 ? 0 : kSkipBlock0) | (withTrailers ? 0 : kSkipTrailers));
    return make(kReadCard, {options}, sectorMask);
}

}  // namespace zelk::terminal::requests
