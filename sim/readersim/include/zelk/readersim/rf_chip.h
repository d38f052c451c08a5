#pragma once
// The reader's RF front-end chip (MFRC500 family): a 128-byte EEPROM whose page 0 carries the
// chip's signature, registers 0..63 loaded from the EEPROM's first register set at reset, and
// the test outputs. EEPROM pages 1-7 take writes only after the user authorisation (reader
// parameter 0x80 with the chip's authorisation value). With an image file the EEPROM outlives
// the simulator.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/common/bytes.h"

namespace zelk::sim {

struct ReaderAnswer;

enum class RfChipType : std::uint8_t { Mfrc530, Clrc632, Mfrc500, Slrc400, Mfrc531 };
const char* rfChipTypeName(RfChipType type);
std::optional<RfChipType> parseRfChipType(std::string_view name);
std::string rfChipTypeNames();  // "mfrc530 clrc632 ..."

class RfChip {
public:
    static constexpr std::size_t kEepromBytes = 128;
    static constexpr std::size_t kPageBytes = 16;
    static constexpr std::size_t kRegisters = 64;
    using Eeprom = std::array<std::uint8_t, kEepromBytes>;

    explicit RfChip(RfChipType type = RfChipType::Clrc632);

    // Commands 0x71..0x77; false for any other command.
    static bool handles(std::uint8_t command);
    ReaderAnswer handle(std::uint8_t command, ByteView data);
    // A write of the authorisation parameter: the right value opens the EEPROM to writes, any
    // other closes it again.
    void authorise(ByteView value);
    bool authorised() const { return authorised_; }

    // As from the factory: the type's signature and default register sets; registers reset.
    void makeFactory(RfChipType type);
    // Page 0's signature and nothing else becomes the type's. False, with the reason, when the
    // image cannot be saved; then nothing changes (as for setEeprom).
    bool setType(RfChipType type, std::string* error = nullptr);
    // The type page 0 names, if any.
    std::optional<RfChipType> type() const;
    const Eeprom& eeprom() const { return eeprom_; }
    bool setEeprom(ByteView bytes, std::string* error = nullptr);
    std::uint8_t reg(std::size_t address) const { return regs_[address]; }
    std::pair<std::uint8_t, std::uint8_t> outputs() const { return {mfout_, analog_}; }
    void setPass(const std::array<std::uint8_t, 8>& pass) { pass_ = pass; }
    const std::array<std::uint8_t, 8>& pass() const { return pass_; }

    // Faults: the next `count` EEPROM writes are refused (NACK5), or acknowledged with the page
    // left as it was.
    void refuseWrites(unsigned count) { refuse_ = count; }
    void keepWrites(unsigned count) { keep_ = count; }

    // "rfic: XX ..." (128 bytes): loaded now when the file exists, saved atomically with every
    // change. A page write whose image cannot be saved is refused with NACK5 and changes nothing.
    bool attachImage(const std::string& path, std::string* error);
    static bool parseImage(std::string_view text, Eeprom& out, std::string* error);
    static std::string formatImage(const Eeprom& eeprom);

private:
    void reset();
    // Saves `eeprom` to the image, then takes it.
    bool keep(const Eeprom& eeprom, std::string* error);

    Eeprom eeprom_{};
    std::array<std::uint8_t, kRegisters> regs_{};
    std::array<std::uint8_t, 8> pass_{};
    bool authorised_ = false;
    std::uint8_t mfout_ = 0, analog_ = 0;
    unsigned refuse_ = 0, keep_ = 0;
    std::string imagePath_;
};

}  // namespace zelk::sim
