#pragma once
// Typed builders of the reader requests the hosts send: the command code and the data bytes in
// the order the reader takes them. Block numbers and page numbers go out modulo 256.
#include <array>
#include <cstdint>
#include <optional>

#include "zelk/cards/mifare_classic.h"
#include "zelk/common/bytes.h"
#include "zelk/link/request.h"

namespace zelk::link::requests {

using cards::classic::Block;
using cards::classic::Key;
// Which of the sector's keys authenticates.
using cards::classic::KeyType;
// Bit i: key memory slot i (0..47), low byte first.
using KeyMemoryMask = std::array<std::uint8_t, 6>;

// Reader
Request getInfo();
Request readParameter(std::uint8_t id);
// The identifier, then the value.
Request writeParameter(std::uint8_t id, ByteView value);
Request minimisePower();
Request ledsAndBuzzer(std::uint8_t state);
// Resets the RF field; with a protocol byte the reader also switches its air protocol.
Request resetField(std::optional<std::uint8_t> airProtocol = std::nullopt);
Request fieldOff();

// ISO/IEC 14443-3 type A
Request select();  // REQA, then anticollision and select
Request wakeUp();  // WUPA: also wakes a halted card
Request halt();
Request reselect();

// Mifare Classic
Request authenticate(KeyType type, std::uint8_t block, const Key& key);
// With the keys the reader keeps: `slot` 0..31 becomes a mask with only that bit set.
Request authenticateFromKeyMemory(std::uint8_t block, unsigned slot);
// With the reader's keys of `mask`, as key A or key B.
Request authenticateFromKeyMemory(KeyType type, std::uint8_t block, const KeyMemoryMask& mask);
Request storeKey(std::uint8_t slot, const Key& key);
Request returnSector();
Request readBlock(std::uint8_t block);
Request writeBlock(std::uint8_t block, const Block& data);
// A 4-byte page (Mifare Ultralight).
Request writePage(std::uint8_t page, const std::array<std::uint8_t, 4>& data);
Request increment(std::uint8_t block, std::uint32_t value);
Request decrement(std::uint8_t block, std::uint32_t value);
Request transfer(std::uint8_t block);
Request restore(std::uint8_t block);
// The whole card in one answer: the sectors of `sectorMask`, with or without block 0 and the
// sector trailers.
Request readCard(bool withBlock0, bool withTrailers, const std::array<std::uint8_t, 5>& sectorMask);

// ISO/IEC 14443-4: one frame (its first byte the PCB, RATS or PPSS), after the reader's
// exchange option byte.
Request level4(std::uint8_t option, ByteView frame);
// The reader's own ISO/IEC 14443-4 bit rates.
Request level4Rates(std::uint8_t dsi, std::uint8_t dri);
// HiTAG: mode, bits to send, bits expected, then the bits.
Request hitag(ByteView frame);

// The RF front-end chip: EEPROM pages of 16 bytes, registers 0..63, test outputs, reset.
Request rficReadEeprom(std::uint8_t page);
Request rficWriteEeprom(std::uint8_t page, ByteView bytes16);
Request rficReadRegister(std::uint8_t address);
Request rficWriteRegister(std::uint8_t address, std::uint8_t value);
Request rficOutputs(std::uint8_t mfout, std::uint8_t analog);
Request rficReset();
// The user authorisation that opens the chip's EEPROM to writes.
Request authorise(const std::array<std::uint8_t, 8>& value);

}  // namespace zelk::link::requests
