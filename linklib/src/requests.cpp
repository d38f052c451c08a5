/*
 * Builds the Request value for each reader operation as a command byte plus data bytes, and sends
 * nothing itself. Requests with fixed data are brace-initialised directly. Requests that end in a
 * variable-length part go through make, which writes the leading bytes and then the tail.
 * Increment and decrement go through blockWithValue, which writes the block byte and then the
 * 32-bit value via putLe32. Several operations share one command and differ only in their first
 * data byte: select and wakeUp, and all the authenticate forms. authorise reuses the
 * write-parameter command.
 */
#include "zelk/link/requests.h"

#include <initializer_list>

#include "zelk/link/card_codes.h"
#include "zelk/link/protocol.h"

namespace zelk::link::requests {

namespace {

// The leading bytes, then `tail`.
Request make(std::uint8_t command, std::initializer_list<std::uint8_t> head, ByteView tail = {})
{
    // The data starts empty and is reserved to its final size, so the two inserts below never
    // reallocate.
    Request r{command, {}};
    r.data.reserve(head.size() + tail.size());
    r.data.insert(r.data.end(), head.begin(), head.end());
    r.data.insert(r.data.end(), tail.begin(), tail.end());
    return r;
}

Request blockWithValue(std::uint8_t command, std::uint8_t block, std::uint32_t value)
{
    // The data is the block byte followed by whatever putLe32 appends for the value.
    Request r = make(command, {block});
    putLe32(r.data, value);
    return r;
}

}  // namespace

Request getInfo()
{
    return {protocol::cmdGetInfo, {}};
}

Request readParameter(std::uint8_t id)
{
    return {protocol::cmdReadParam, {id}};
}

Request writeParameter(std::uint8_t id, ByteView value)
{
    return make(protocol::cmdWriteParam, {id}, value);
}

Request minimisePower()
{
    return {protocol::cmdMinimisePower, {}};
}

Request ledsAndBuzzer(std::uint8_t state)
{
    return {protocol::cmdLedsBuzzer, {state}};
}

// Without an air protocol the plain reset command goes out with no data. With one, a different
// command carries the protocol as its single byte.
Request resetField(std::optional<std::uint8_t> airProtocol)
{
    if (!airProtocol)
        return {protocol::cmdResetField, {}};
    return {protocol::cmdResetFieldWithProtocol, {*airProtocol}};
}

Request fieldOff()
{
    return {protocol::cmdFieldOff, {}};
}

Request select()
{
    // select and wakeUp send the same command and differ only in the byte kSelectReqA versus
    // kSelectWupA.
    return {protocol::cmdSelect, {kSelectReqA}};
}

Request wakeUp()
{
    return {protocol::cmdSelect, {kSelectWupA}};
}

Request halt()
{
    return {protocol::cmdHalt, {}};
}

Request reselect()
{
    return {protocol::cmdReselect, {}};
}

Request authenticate(KeyType type, std::uint8_t block, const Key& key)
{
    // The data is the key-type byte, then the block, then every byte of the key.
    return make(protocol::cmdAuthenticate, {type == KeyType::A ? kAuthGivenKeyA : kAuthGivenKeyB, block}, key);
}

Request authenticateFromKeyMemory(std::uint8_t block, unsigned slot)
{
    // The mask on `slot & 31` keeps the shift below 32, so slot 33 selects the same bit as slot 1.
    // Bytes go lowest first: slot 9 gives bit 0x200, so the mask is 00 02 00 00 00 00. This form
    // always authenticates with key type A.
    const std::uint32_t bit = std::uint32_t{1} << (slot & 31);
    // The slot takes four of the six mask bytes; the other two stay zero.
    KeyMemoryMask mask{};
    for (std::size_t i = 0; i < 4; ++i)
        mask[i] = static_cast<std::uint8_t>(bit >> (8 * i));
    return authenticateFromKeyMemory(KeyType::A, block, mask);
}

Request authenticateFromKeyMemory(KeyType type, std::uint8_t block, const KeyMemoryMask& mask)
{
    return make(protocol::cmdAuthenticate, {type == KeyType::A ? kAuthMemoryKeyA : kAuthMemoryKeyB, block}, mask);
}

Request storeKey(std::uint8_t slot, const Key& key)
{
    return make(protocol::cmdStoreKey, {slot}, key);
}

Request returnSector()
{
    return {protocol::cmdReturnSector, {}};
}

Request readBlock(std::uint8_t block)
{
    return {protocol::cmdReadBlock, {block}};
}

Request writeBlock(std::uint8_t block, const Block& data)
{
    return make(protocol::cmdWriteBlock, {block}, data);
}

Request writePage(std::uint8_t page, const std::array<std::uint8_t, 4>& data)
{
    return make(protocol::cmdWrite4, {page}, data);
}

Request increment(std::uint8_t block, std::uint32_t value)
{
    return blockWithValue(protocol::cmdIncrement, block, value);
}

Request decrement(std::uint8_t block, std::uint32_t value)
{
    return blockWithValue(protocol::cmdDecrement, block, value);
}

Request transfer(std::uint8_t block)
{
    return {protocol::cmdTransfer, {block}};
}

Request restore(std::uint8_t block)
{
    return {protocol::cmdRestore, {block}};
}

Request readCard(bool withBlock0, bool withTrailers, const std::array<std::uint8_t, 5>& sectorMask)
{
    // Each flag is set when its part is not wanted, so asking for both block 0 and the trailers
    // gives options 0.
    const auto options =
        static_cast<std::uint8_t>((withBlock0 ? 0 : kReadCardSkipBlock0) | (withTrailers ? 0 : kReadCardSkipTrailers));
    return make(protocol::cmdReadCard, {options}, sectorMask);
}

Request level4(std::uint8_t option, ByteView frame)
{
    return make(protocol::cmdLevel4, {option}, frame);
}

Request level4Rates(std::uint8_t dsi, std::uint8_t dri)
{
    return {protocol::cmdLevel4Rates, {dsi, dri}};
}

Request hitag(ByteView frame)
{
    // This request has no leading bytes: its data is the frame exactly as passed.
    return make(protocol::cmdHitag, {}, frame);
}

Request rficReadEeprom(std::uint8_t page)
{
    return {protocol::cmdRficReadEeprom, {page}};
}

Request rficWriteEeprom(std::uint8_t page, ByteView bytes16)
{
    return make(protocol::cmdRficWriteEeprom, {page}, bytes16);
}

Request rficReadRegister(std::uint8_t address)
{
    return {protocol::cmdRficReadRegister, {address}};
}

Request rficWriteRegister(std::uint8_t address, std::uint8_t value)
{
    return {protocol::cmdRficWriteRegister, {address, value}};
}

Request rficOutputs(std::uint8_t mfout, std::uint8_t analog)
{
    return {protocol::cmdRficOutputs, {mfout, analog}};
}

Request rficReset()
{
    return {protocol::cmdRficReset, {}};
}

Request authorise(const std::array<std::uint8_t, 8>& value)
{
    // Authorising is a parameter write under the paramAuthorise id with the eight value bytes.
    return make(protocol::cmdWriteParam, {protocol::paramAuthorise}, value);
}

}  // namespace zelk::link::requests
