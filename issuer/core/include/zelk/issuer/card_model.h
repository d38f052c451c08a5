#pragma once
// What the issuer writes on a card and how it tells the cards apart: the work card's number
// block, the initialisation block, the programming card's settings blocks, the kinds of card
// and their texts. Pure functions over blocks and settings; the card access layers and the
// flows put them on cards.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zelk/issuer/issuer_settings.h"

namespace zelk::issuer {

// The first block of a sector that holds data: block 1 in sector 0, whose block 0 is the
// manufacturer block.
constexpr int FirstDataBlock(int sector)
{
    return sector == 0 ? 1 : cards::classic::firstBlock(sector);
}

// Which of the issuer's keys opened a sector.
enum class KeyClass { None, Transport, System, Programming };

// ---- Work card number ----

// The bits of the number the reader outputs: the bit length, or 48 for DS1990 emulation.
int NumberBits(int bitLength);
// (facility sign-extended, shifted left by 16) OR code, plus the mask read with its first byte
// most significant, modulo 2^64.
std::uint64_t NumberFromFields(std::int32_t facility, int code, const Mask& mask);
// Number mode 1: the first four UID bytes, UID byte 0 least significant.
std::uint64_t NumberFromUid(std::span<const std::uint8_t> uid);
// The number block: the value cut to its low `NumberBits` bits, left-aligned in 64 bits,
// most significant byte first in bytes 0..7; bytes 8..15 zero. All 64 bits stay at length 64.
Block EncodeNumber(std::uint64_t value, int bitLength);
// The number block a work card gets from the settings (and, in number mode 1, its UID).
Block WorkCardNumberBlock(const IssuerSettings& settings, std::span<const std::uint8_t> uid);

// A number block read back as the check fields show it: facility only in its low 8 bits, the
// code, and the bits above them as the shown mask. Written back from these fields the card
// gets the same number.
struct ShownNumber {
    int facility = 0;
    int code = 0;
    std::string mask;
    bool operator==(const ShownNumber&) const = default;
};
ShownNumber DecodeNumber(const Block& numberBlock, int bitLength);
// "^": the shown number copied into the fields a work card is made from.
IssuerSettings WithShownNumber(IssuerSettings settings, const ShownNumber& shown);

// ---- Initialisation cards ----

// "ООО Зелко (с)" in code page 866, then "DD". Kept as bytes: the cards carry them so, and
// nothing else in the issuer needs that code page.
inline constexpr std::array<std::uint8_t, 15> kInitialisationMarker{
    0x8E, 0x8E, 0x8E, 0x20, 0x87, 0xA5, 0xAB, 0xAA, 0xAE, 0x20, 0x28, 0xE1, 0x29,  // ООО Зелко (с)
    0x44, 0x44,                                                                    // DD
};
// The marker, then the cell in byte 15.
Block InitialisationBlock(int cell);
bool IsInitialisationBlock(const Block& block);

// ---- Card kinds ----

enum class CardKind {
    NoCard,
    Clean,
    Work,
    SystemReadersInitialisation,
    NewReadersInitialisation,
    Programming,
    Unknown,
};
// Status panel text of a card kind; `cell` for the initialisation cards. A work card first
// shows "Рабочая карта", then its number (WorkCardStatus).
std::string CardStatusText(CardKind kind, int cell = 0);
// "Рабочая карта %d:%d"
std::string WorkCardStatus(const ShownNumber& shown);

// ---- Programming card (sector 1) ----

// Byte 8 of block 5 holds only the facility's low byte: a programming card can carry
// facilities 0..255 only.
constexpr bool FacilityFitsProgrammingCard(std::int32_t facility)
{
    return facility >= 0 && facility <= 0xFF;
}
// Byte 7 of a Mifare Plus programming card's block 4: 0x50, with bit 0 set when Mifare Classic
// cards are allowed.
inline constexpr std::uint8_t kPlusClassicAllowedByte = 0x50;
// Block 4: cell, increment, interface flags, number mode, enabled cells, bit length, the
// working sector's first data block, three zeros, the system key.
Block ProgrammingSettingsBlock(const IssuerSettings& settings, const Key& systemKey);
// Block 5: the mask as typed, the facility's low byte, the code low byte first, zeros.
Block ProgrammingNumberBlock(const IssuerSettings& settings);

// Block 4 applied to the settings: cell, working sector, key text (bytes 10..15; the Mifare
// Plus card keeps its key in block 5 instead), enabled cells, the interface (the standard row
// it matches, else the custom values), number mode and increment, "Разрешить Mifare Standart"
// when byte 7 is 0x50..0x5F, then the number mode's rules. Nothing, when the block holds a bit length or a number mode
// the readers do not have: such a card must not change any setting.
std::optional<IssuerSettings> ApplyProgrammingBlock(IssuerSettings settings, const Block& block4);
// Whether the blocks of a programming card hold a settings record the issuer could have written.
// A card whose sector 1 was keyed but whose blocks were never (or only partly) written, or were
// written by something else, must change no setting: block 4's bit length and number mode exist,
// its byte 6 is the first data block of one of the card's `sectors`, the reserved bytes are zero
// and the system key is neither all zeros nor the transport key. Classic: block 4 (key in bytes
// 10..15) and the number block 5.
bool IsPlausibleProgrammingCard(const Block& block4, const Block& numberBlock, int sectors);
// Mifare Plus: block 4 with the Classic-allowed byte 0x50 or 0x51 in byte 7, the key block 5 and
// the number block 6.
bool IsPlausiblePlusProgrammingCard(const Block& block4, const Block& keyBlock, const Block& numberBlock, int sectors);
// Block 5 applied: mask text, facility (one byte) and code.
IssuerSettings ApplyProgrammingNumberBlock(IssuerSettings settings, const Block& block5);
// The sum of the bytes of the blocks, as the operator compares cards: four upper-case
// hexadecimal digits.
std::string ProgrammingChecksum(std::span<const Block> blocks);

}  // namespace zelk::issuer
