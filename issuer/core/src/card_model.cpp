/*
 * Converts between the issuer's settings and the raw card blocks it writes and reads. A work
 * card's number comes either from the card UID or from facility, code and mask. It is cut to the
 * interface bit length and packed left-aligned, big-endian, into a block, and DecodeNumber splits
 * it back into the fields shown to the user. A programming card carries a settings block and a
 * number block: the Apply functions read them back into settings, and the IsPlausible checks
 * reject blocks that do not hold a whole record. Smaller helpers build and recognise
 * initialisation blocks and choose status texts.
 */
#include "zelk/issuer/card_model.h"

#include <algorithm>
#include <numeric>

#include "text_format.h"
#include "zelk/issuer/issuer_texts.h"

namespace zelk::issuer {

// The DS1990 length is the one length mapped to a fixed count; any other is clamped, so 0 or a
// negative length becomes 1 and 80 becomes 64.
int NumberBits(int bitLength)
{
    // Lengths beyond the controls' range are held to what 64 bits can carry.
    return bitLength == kDs1990BitLength ? kDs1990NumberBits : std::clamp(bitLength, 1, 64);
}

std::uint64_t NumberFromFields(std::int32_t facility, int code, const Mask& mask)
{
    std::uint64_t m = 0;
    // Mask bytes fold big-endian: the first byte ends up most significant, and in a mask longer
    // than 8 bytes the leading bytes are shifted out.
    for (std::uint8_t b : mask)
        m = m << 8 | b;
    // A negative facility is sign-extended, so every bit above it is set before the shift.
    const auto f = static_cast<std::uint64_t>(static_cast<std::int64_t>(facility));
    // Code keeps only its low 16 bits, and facility sits above them. For example, facility 5 and
    // code 300 give 0x5012C (327980), and the mask value is then added, not ORed, so carries can
    // reach the facility bits.
    return ((f << 16) | static_cast<std::uint16_t>(code)) + m;
}

std::uint64_t NumberFromUid(std::span<const std::uint8_t> uid)
{
    std::uint64_t v = 0;
    // The first four UID bytes are read little-endian, so UID 01 02 03 04 gives 0x04030201. A
    // shorter UID simply contributes fewer bytes, and bytes past the fourth are ignored.
    for (std::size_t i = 0; i < 4 && i < uid.size(); ++i)
        v |= static_cast<std::uint64_t>(uid[i]) << (8 * i);
    return v;
}

Block EncodeNumber(std::uint64_t value, int bitLength)
{
    const int bits = NumberBits(bitLength);
    // At 64 bits there is nothing to cut and nothing to shift: a shift by the full width of the
    // value is undefined in C++ and on x86 would shift by nothing or lose everything.
    if (bits < 64)
        value = (value & ((std::uint64_t{1} << bits) - 1)) << (64 - bits);
    // Only the first 8 bytes carry the number, most significant first; the rest of the block stays
    // zero, which IsPlausibleRecord relies on for the number block of a programming card.
    Block block{};
    for (std::size_t i = 0; i < 8; ++i)
        block[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
    return block;
}

Block WorkCardNumberBlock(const IssuerSettings& settings, std::span<const std::uint8_t> uid)
{
    // Which number source applies is decided by the number mode alone; the mask string is parsed
    // only in the field-based mode.
    const std::uint64_t v = settings.numberMode == nmUidOnAuthentication
                                ? NumberFromUid(uid)
                                : NumberFromFields(settings.facility, settings.code, ParseMask(settings.mask));
    return EncodeNumber(v, InterfaceOf(settings).bitLength);
}

ShownNumber DecodeNumber(const Block& block, int bitLength)
{
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < 8; ++i)
        v = v << 8 | block[i];
    // Undoes the left alignment of EncodeNumber. At 64 bits the shift is by zero, so the full
    // value stays.
    v >>= 64 - NumberBits(bitLength);
    const auto byte = [v](int i) { return static_cast<unsigned>(v >> (8 * i) & 0xFF); };
    ShownNumber shown;
    // Only one byte, bits 16 to 23, is shown as facility, although NumberFromFields accepts wider
    // values; bits 24 to 63 appear instead as the five mask fields.
    shown.facility = static_cast<int>(byte(2));
    shown.code = static_cast<int>(v & 0xFFFF);
    // Bytes are printed from the most significant down, and the three trailing 00 fields are fixed
    // text rather than decoded bits.
    shown.mask = Format("%2.2x.%2.2x.%2.2x.%2.2x.%2.2x.00.00.00", byte(7), byte(6), byte(5), byte(4), byte(3));
    return shown;
}

IssuerSettings WithShownNumber(IssuerSettings settings, const ShownNumber& shown)
{
    settings.facility = shown.facility;
    settings.code = shown.code;
    settings.mask = shown.mask;
    return settings;
}

Block InitialisationBlock(int cell)
{
    Block block{};
    std::copy(kInitialisationMarker.begin(), kInitialisationMarker.end(), block.begin());
    // The cell is truncated to one byte. IsInitialisationBlock compares only the marker prefix, so
    // cards for any cell match it.
    block[15] = static_cast<std::uint8_t>(cell);
    return block;
}

bool IsInitialisationBlock(const Block& block)
{
    return std::equal(kInitialisationMarker.begin(), kInitialisationMarker.end(), block.begin());
}

std::string CardStatusText(CardKind kind, int cell)
{
    switch (kind) {
    case CardKind::NoCard: return texts::kStatusNoCard;
    case CardKind::Clean: return texts::kStatusClean;
    case CardKind::Work: return texts::kStatusWork;
    case CardKind::SystemReadersInitialisation: return Format(texts::kStatusSystemInitialisation, cell);
    case CardKind::NewReadersInitialisation: return Format(texts::kStatusNewInitialisation, cell);
    case CardKind::Programming: return texts::kStatusProgramming;
    case CardKind::Unknown: return texts::kStatusUnknown;
    }
    // Reached only for a kind value outside the listed cases; the caller then gets an empty
    // status.
    return {};
}

std::string WorkCardStatus(const ShownNumber& shown)
{
    return Format(texts::kStatusWorkNumber, shown.facility, shown.code);
}

Block ProgrammingSettingsBlock(const IssuerSettings& s, const Key& systemKey)
{
    const InterfaceFormat format = InterfaceOf(s);
    Block block{};
    // Layout: bytes 0 to 6 hold the settings, bytes 7 to 9 stay zero (IsPlausibleProgrammingCard
    // requires this), and the system key starts at byte 10.
    block[0] = static_cast<std::uint8_t>(s.cell);
    block[1] = s.increment ? 1 : 0;
    block[2] = format.flags;
    block[3] = static_cast<std::uint8_t>(s.numberMode);
    block[4] = s.enabledCells;
    block[5] = static_cast<std::uint8_t>(format.bitLength);
    // The working sector is stored as its first data block number; ApplyProgrammingBlock maps it
    // back with sectorOfBlock.
    block[6] = static_cast<std::uint8_t>(FirstDataBlock(s.workingSector));
    std::copy(systemKey.begin(), systemKey.end(), block.begin() + 10);
    return block;
}

Block ProgrammingNumberBlock(const IssuerSettings& s)
{
    const Mask mask = ParseMask(s.mask);
    Block block{};
    std::copy(mask.begin(), mask.end(), block.begin());
    // Facility is cut to one byte, and code is stored little-endian in bytes 9 and 10, so code
    // 0x1234 is written as 34 12.
    block[8] = static_cast<std::uint8_t>(s.facility);
    block[9] = static_cast<std::uint8_t>(s.code);
    block[10] = static_cast<std::uint8_t>(s.code >> 8);
    return block;
}

std::optional<IssuerSettings> ApplyProgrammingBlock(IssuerSettings s, const Block& b)
{
    if (!IsValidBitLength(b[5]) || !IsValidNumberMode(b[3]))
        return std::nullopt;
    // A cell above kMaxCell falls back to 0 rather than rejecting the record.
    s.cell = b[0] > kMaxCell ? 0 : b[0];
    s.workingSector = cards::classic::sectorOfBlock(b[6]);
    Key key{};
    std::copy(b.begin() + 10, b.end(), key.begin());
    s.systemKey = FormatKey(key);
    // Bit 0 is forced on, so the first cell is always enabled, whatever the card says.
    s.enabledCells = static_cast<std::uint8_t>(b[4] | 0x01);
    s.bitLength = b[5];
    s.interfaceFlags = static_cast<std::uint8_t>(b[2] & kParityFlags);
    const std::optional<int> row = FindStandardFormat(b[5], b[2]);
    s.standardFormat = row.has_value();
    // When no standard format matches, only the flag is cleared and the earlier index is kept.
    if (row)
        s.standardFormatIndex = *row;
    s.numberMode = b[3];
    s.increment = b[1] & 0x01;
    // Byte 7 is read only when its high nibble is 5; otherwise classicAllowed keeps its value from
    // the given settings.
    if ((b[7] & 0xF0) == 0x50)
        s.classicAllowed = b[7] & 0x01;
    return WithNumberModeRules(std::move(s));
}

namespace {

bool AllZero(std::span<const std::uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The settings bytes both issuers share, and the system key: all zeros is no key, and all FF
// (the transport key) would make every clean card pass for a work card.
bool IsPlausibleRecord(const Block& b4, std::span<const std::uint8_t> key, const Block& numberBlock, int sectors)
{
    if (!IsValidBitLength(b4[5]) || !IsValidNumberMode(b4[3]))
        return false;
    const int sector = cards::classic::sectorOfBlock(b4[6]);
    if (sector >= sectors || FirstDataBlock(sector) != b4[6])
        return false;
    const bool transportKey = std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0xFF; });
    return !AllZero(key) && !transportKey && AllZero(std::span(numberBlock).subspan(11));
}

}  // namespace

bool IsPlausibleProgrammingCard(const Block& b4, const Block& numberBlock, int sectors)
{
    // This layout has three reserved zero bytes and the system key inside the settings block
    // itself, from byte 10.
    return AllZero(std::span(b4).subspan(7, 3)) &&
           IsPlausibleRecord(b4, std::span(b4).subspan(10), numberBlock, sectors);
}

bool IsPlausiblePlusProgrammingCard(const Block& b4, const Block& keyBlock, const Block& numberBlock, int sectors)
{
    // This layout keeps the key in its own block and allows only two values in byte 7, the marker
    // with or without bit 0. Every later byte must be zero.
    return (b4[7] == kPlusClassicAllowedByte || b4[7] == (kPlusClassicAllowedByte | 1)) &&
           AllZero(std::span(b4).subspan(8)) && IsPlausibleRecord(b4, keyBlock, numberBlock, sectors);
}

IssuerSettings ApplyProgrammingNumberBlock(IssuerSettings s, const Block& b)
{
    Mask mask{};
    std::copy_n(b.begin(), mask.size(), mask.begin());
    s.mask = FormatMask(mask);
    s.facility = b[8];
    // This is the inverse of ProgrammingNumberBlock: bytes 9 = 0x34 and 10 = 0x12 give code 0x1234
    // (4660).
    s.code = b[10] * 256 + b[9];
    return s;
}

std::string ProgrammingChecksum(std::span<const Block> blocks)
{
    // A plain sum of every byte of every block, printed as at least four upper-case hex digits, or
    // more if the sum passes 0xFFFF.
    unsigned sum = 0;
    for (const Block& block : blocks)
        sum = std::accumulate(block.begin(), block.end(), sum);
    return Format("%4.4X", sum);
}

}  // namespace zelk::issuer
