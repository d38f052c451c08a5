/*
 * Simulates the reader's RF chip: a 128-byte EEPROM and a register file. Each chip type sets the
 * product bytes at the start of the EEPROM and a default register set, which is copied into three
 * banks. reset() loads the first bank into the registers. Every EEPROM change goes through keep(),
 * which writes the image file before adopting the new contents. Host commands for the chip arrive
 * from Reader::handle through handles() and handle().
 */
#include "zelk/readersim/rf_chip.h"

#include <unistd.h>

#include <algorithm>

#include "zelk/readersim/image_file.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {

namespace {

constexpr const char* kImageKey = "rfic:";
constexpr std::size_t kFirstSetRegister = 0x10;
constexpr std::size_t kSetBytes = 32;

// One row per chip type; the signature is what type() matches to name the chip.
struct TypeInfo {
    RfChipType type;
    const char* name;
    std::array<std::uint8_t, 4> signature;
    std::uint8_t revision;
    // The register set the chip ships with in all three banks.
    std::array<std::uint8_t, kSetBytes> defaults;
};

constexpr std::array<std::uint8_t, kSetBytes> kMifareDefaults = {
    0x00, 0x58, 0x3F, 0x3F, 0x19, 0x13, 0x3F, 0x3B, 0x00, 0x73, 0x08, 0xAD, 0xFF, 0x1E, 0x41, 0x00,
    0x00, 0x06, 0x03, 0x63, 0x63, 0x00, 0x00, 0x00, 0x00, 0x08, 0x07, 0x06, 0x0A, 0x02, 0x00, 0x00};
constexpr std::array<std::uint8_t, kSetBytes> kIcodeDefaults = {
    0x00, 0x58, 0x3F, 0x05, 0x2C, 0x3F, 0x3F, 0x00, 0x00, 0x8B, 0x00, 0x54, 0x68, 0x00, 0x41, 0x00,
    0x00, 0x08, 0x0C, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x3E, 0x0B, 0x02, 0x00, 0x02, 0x00, 0x00};

constexpr TypeInfo kTypes[] = {
    {RfChipType::Mfrc530, "mfrc530", {0x30, 0x88, 0xFE, 0x03}, 0x05, kMifareDefaults},
    {RfChipType::Clrc632, "clrc632", {0x30, 0xFF, 0xFF, 0x0F}, 0x0A, kMifareDefaults},
    {RfChipType::Mfrc500, "mfrc500", {0x30, 0x88, 0xF8, 0x00}, 0x03, kMifareDefaults},
    {RfChipType::Slrc400, "slrc400", {0x30, 0x33, 0xF1, 0x00}, 0x01, kIcodeDefaults},
    {RfChipType::Mfrc531, "mfrc531", {0x30, 0xCC, 0xFF, 0x0F}, 0x02, kMifareDefaults},
};

const TypeInfo& info(RfChipType type)
{
    for (const auto& t : kTypes)
        if (t.type == type)
            return t;
    // An unknown type falls back to the second table entry.
    return kTypes[1];
}

// Test signals the MFOUT pin can carry: the chip's own codes 0..7 and the serial-interface
// probes.
bool isMfoutCode(std::uint8_t c)
{
    return c < 8 || c == 0x96 || c == 0xA5 || c == 0xB5 || c == 0xC4 || c == 0xD4 || c == 0xE4 || c == 0xF4;
}

}  // namespace

const char* rfChipTypeName(RfChipType type)
{
    return info(type).name;
}

std::optional<RfChipType> parseRfChipType(std::string_view name)
{
    for (const auto& t : kTypes)
        if (name == t.name)
            return t.type;
    return std::nullopt;
}

std::string rfChipTypeNames()
{
    std::string s;
    for (const auto& t : kTypes)
        s += (s.empty() ? "" : " ") + std::string(t.name);
    return s;
}

RfChip::RfChip(RfChipType type)
{
    makeFactory(type);
}

void RfChip::makeFactory(RfChipType type)
{
    const TypeInfo& t = info(type);
    // Bytes 0 to 3 hold the signature and byte 4 the revision. The three register banks follow one
    // after another, starting one page in.
    eeprom_.fill(0);
    std::copy(t.signature.begin(), t.signature.end(), eeprom_.begin());
    eeprom_[4] = t.revision;
    for (std::size_t bank = 0; bank < 3; ++bank)
        std::copy(t.defaults.begin(), t.defaults.end(), eeprom_.begin() + kPageBytes + bank * kSetBytes);
    // A fresh chip's EEPROM is set in memory only; it is not written through keep().
    reset();
}

// Only the signature and revision change; the register banks and the rest of the EEPROM stay as
// they were. Nothing changes if the image cannot be saved.
bool RfChip::setType(RfChipType type, std::string* error)
{
    const TypeInfo& t = info(type);
    Eeprom eeprom = eeprom_;
    std::copy(t.signature.begin(), t.signature.end(), eeprom.begin());
    eeprom[4] = t.revision;
    return keep(eeprom, error);
}

std::optional<RfChipType> RfChip::type() const
{
    // A signature edited to match no table entry gives no type.
    for (const auto& t : kTypes)
        if (std::equal(t.signature.begin(), t.signature.end(), eeprom_.begin()))
            return t.type;
    return std::nullopt;
}

bool RfChip::setEeprom(ByteView bytes, std::string* error)
{
    if (bytes.size() != kEepromBytes) {
        if (error)
            *error = "the RF chip EEPROM is 128 hexadecimal bytes";
        return false;
    }
    Eeprom eeprom{};
    std::copy(bytes.begin(), bytes.end(), eeprom.begin());
    // If the image cannot be saved, the EEPROM and the registers are left untouched.
    if (!keep(eeprom, error))
        return false;
    reset();
    return true;
}

void RfChip::reset()
{
    // The chip loads its first register set from the EEPROM; the rest start cleared.
    regs_.fill(0);
    // The first bank fills registers 0x10 to 0x2F.
    std::copy_n(eeprom_.begin() + kPageBytes, kSetBytes, regs_.begin() + kFirstSetRegister);
    mfout_ = 0;
    analog_ = 0;
}

bool RfChip::handles(std::uint8_t command)
{
    switch (command) {
    case protocol::cmdRficOutputs:
    case protocol::cmdRficReadRegister:
    case protocol::cmdRficWriteRegister:
    case protocol::cmdRficReadEeprom:
    case protocol::cmdRficWriteEeprom:
    case protocol::cmdRficReset: return true;
    default: return false;
    }
}

void RfChip::authorise(ByteView value)
{
    // Any value but the exact password, including one of another length, withdraws the
    // authorisation again.
    authorised_ = value.size() == pass_.size() && std::equal(value.begin(), value.end(), pass_.begin());
}

ReaderAnswer RfChip::handle(std::uint8_t command, ByteView d)
{
    const protocol::CommandSpec* spec = protocol::findCommand(command);
    // Every RF chip request must be exactly as long as its spec says.
    if (!spec || d.size() != spec->request)
        return ReaderAnswer::status(kNack3);
    switch (command) {
    case protocol::cmdRficOutputs:
        // The analog selector takes 0 to 15.
        if (!isMfoutCode(d[0]) || d[1] > 0x0F)
            return ReaderAnswer::status(kNack3);
        mfout_ = d[0];
        analog_ = d[1];
        return ReaderAnswer::status(kAck);
    case protocol::cmdRficReadRegister:
        if (d[0] >= kRegisters)
            return ReaderAnswer::status(kNack3);
        return ReaderAnswer::data({regs_[d[0]]});
    case protocol::cmdRficWriteRegister:
        if (d[0] >= kRegisters)
            return ReaderAnswer::status(kNack3);
        regs_[d[0]] = d[1];
        return ReaderAnswer::status(kAck);
    case protocol::cmdRficReadEeprom:
        if (d[0] >= kEepromBytes / kPageBytes)
            return ReaderAnswer::status(kNack3);
        return ReaderAnswer::data(
            Bytes(eeprom_.begin() + d[0] * kPageBytes, eeprom_.begin() + (d[0] + 1) * kPageBytes));
    case protocol::cmdRficWriteEeprom:
        // Page 0 is the chip's product information.
        if (d[0] == 0 || d[0] >= kEepromBytes / kPageBytes)
            return ReaderAnswer::status(kNack3);
        if (!authorised_)
            return ReaderAnswer::status(CardStatus::AccessDenied);
        // Counted faults: refuse_ writes are answered NACK5, then keep_ writes are acknowledged
        // but not stored.
        if (refuse_) {
            --refuse_;
            return ReaderAnswer::status(kNack5);
        }
        if (keep_) {
            --keep_;
            return ReaderAnswer::status(kAck);
        }
        {
            Eeprom eeprom = eeprom_;
            // The written page changes the EEPROM only; the registers keep their values until the
            // next reset.
            std::copy(d.begin() + 1, d.end(), eeprom.begin() + d[0] * kPageBytes);
            // A page the chip could not keep is a failed write, refused as the fault refuses one.
            return ReaderAnswer::status(keep(eeprom, nullptr) ? kAck : kNack5);
        }
    case protocol::cmdRficReset: reset(); return ReaderAnswer::status(kAck);
    default: return ReaderAnswer::status(kNack2);
    }
}

bool RfChip::parseImage(std::string_view text, Eeprom& out, std::string* error)
{
    return parseImageLine(text, kImageKey, out, error);
}

std::string RfChip::formatImage(const Eeprom& eeprom)
{
    return formatImageLine("readersim RF chip image: the chip's 128-byte EEPROM", kImageKey, eeprom);
}

bool RfChip::attachImage(const std::string& path, std::string* error)
{
    imagePath_ = path;
    // Whether the file existed is checked before loading, since loading may create it.
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    if (!loadImageFile(path, kImageKey, eeprom_, error))
        return false;
    // An existing image replaces the EEPROM and reloads the registers; a new file is written out
    // with the EEPROM as it stands after loading.
    if (existed)
        reset();
    else if (!keep(eeprom_, error))
        return false;
    return true;
}

// The file is saved before memory is updated, so a failed save leaves the EEPROM as it was.
bool RfChip::keep(const Eeprom& eeprom, std::string* error)
{
    if (!saveImageFile(imagePath_, formatImage(eeprom), error))
        return false;
    eeprom_ = eeprom;
    return true;
}

}  // namespace zelk::sim
