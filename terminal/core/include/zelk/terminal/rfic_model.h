#pragma once
// The reader's RF front-end chip (MFRC500 family): its 128-byte EEPROM as the terminal keeps and
// types it, the 32-byte register sets inside it, the preset sets per chip and protocol, single
// registers, the test outputs, and the configuration update the ticket loop runs before it
// starts. Every chip access is one reader command through the exchange.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/common/bytes.h"
#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/request.h"

namespace zelk::terminal {

inline constexpr std::size_t kEepromPageBytes = 16;
inline constexpr std::size_t kEepromPages = 8;
inline constexpr std::size_t kEepromBytes = kEepromPageBytes * kEepromPages;
inline constexpr std::size_t kRegisterSetBytes = 32;
inline constexpr std::size_t kRegisterFields = 28;  // the set without its four page-select bytes
inline constexpr std::size_t kRegisterBanks = 3;
inline constexpr std::uint8_t kLastRegister = 63;
inline constexpr std::size_t kAntPowByte = 2;  // register 0x12, the antenna drive

using EepromImage = std::array<std::uint8_t, kEepromBytes>;
using RegisterSet = std::array<std::uint8_t, kRegisterSetBytes>;
using RegisterFieldTexts = std::array<std::string, kRegisterFields>;

// Image offset of register bank 0..2 (pages 1-2, 3-4, 5-6).
constexpr std::size_t bankOffset(std::size_t bank)
{
    return kEepromPageBytes + bank * kRegisterSetBytes;
}

enum class RficChip : std::uint8_t { Unknown = 0, MFRC530 = 1, CLRC632 = 2, MFRC500 = 3, SLRC400 = 4, MFRC531 = 5 };
// "MFRC530" ... or "?".
const char* chipName(RficChip chip);
// By bytes 0-3 of EEPROM page 0; Unknown for anything but the five signatures.
RficChip identifyChip(ByteView page0);
// The signature bytes a chip carries (nothing for Unknown).
std::optional<std::array<std::uint8_t, 4>> chipSignature(RficChip chip);

enum class RficProtocol : std::uint8_t { Iso14443A, Iso15693 };
inline constexpr const char* kRficProtocolNames[] = {"ISO14443A", "ISO15693"};

// The image as 8 lines, one per page, of 16 "%2.2x " bytes.
std::string formatEeprom(const EepromImage& image);
// Exactly 8 non-blank lines of exactly 16 bytes each (a byte short on one line would move every
// later page); nothing on any other text.
std::optional<EepromImage> parseEepromText(std::string_view text);
// Exactly 32 bytes (a preset memo), nothing else before the end of input.
std::optional<RegisterSet> parseRegisterSet(std::string_view text);

// The 28 fields of a set, "%2.2x " each, and back: each field one byte, the page-select bytes 0.
RegisterFieldTexts registerFieldTexts(const RegisterSet& set);
std::optional<RegisterSet> parseRegisterFields(const RegisterFieldTexts& fields);
// Captions of the 28 fields, in order.
extern const std::array<const char*, kRegisterFields> kRegisterCaptions;

// The preset tabs beside "EEPROM", four buttons each, with the sets the window starts with.
struct PresetTab {
    const char* name;
    std::array<const char*, 4> buttons;
    std::array<const char*, 4> sets;  // "" for an empty memo
};
inline constexpr std::size_t kPresetTabs = 5;
extern const std::array<PresetTab, kPresetTabs> kPresets;
struct PresetRef {
    std::size_t tab, button;
    bool operator==(const PresetRef&) const = default;
};
// The preset that configures `chip` for `protocol`; nothing where the chip cannot do it.
std::optional<PresetRef> presetFor(RficProtocol protocol, RficChip chip);
// The set's text as its memo shows it: two lines of 16 bytes.
std::string formatRegisterSet(const RegisterSet& set);

// Test signal codes of command 0x71 by list position.
inline constexpr std::array<const char*, 15> kMfoutItems = {
    "Const 0",   "Const 1", "Mod TX",  "Data TX", "RX subcarrier", "RX demod", "RFU",   "RFU",
    "Int Clock", "Wr Sync", "RD Sync", "S Clock", "S Coll",        "S Valid",  "S Data"};
inline constexpr std::array<const char*, 16> kAnalogItems = {
    "V mid",   "V bandgap", "RX Foll I", "RX Foll Q", "RX Amp I", "RX Amp Q", "Corr NI", "Corr NQ",
    "Corr DI", "Corr DQ",   "Eval L",    "Eval R",    "Temp",     "RFU",      "RFU",     "RFU"};
inline constexpr int kMfoutDefault = 4;   // "RX subcarrier"
inline constexpr int kAnalogDefault = 2;  // "RX Foll I"
std::uint8_t mfoutCode(int position);

// The warnings of the chip tools.
inline constexpr const char* kReadError = "Read Error!";
inline constexpr const char* kWriteError = "Write Error!";
inline constexpr const char* kRetypeData = "Retype data!";
inline constexpr const char* kEepromEqual = "EEPROM Equal!";

// The chip tools over the one image they share with the ticket loop's configuration update.
// Reads and parses fill a scratch image first; the image changes only when all of it came.
class RficModel {
public:
    explicit RficModel(CommandExchange& exchange) : exchange_(exchange) {}

    EepromImage image{};

    enum class Status { Ok, RetypeData, ReadError, WriteError, NotEqual };
    struct Outcome {
        Status status = Status::Ok;
        std::size_t page = 0;  // NotEqual: the first page that differs
        // The warning box text, empty when there is none.
        std::string message() const;
    };

    // One page of the chip, exactly 16 bytes, or nothing.
    std::optional<std::array<std::uint8_t, kEepromPageBytes>> readPage(std::uint8_t page);
    // Pages 0-7 into the image.
    Outcome readEeprom();
    // The text into the image, then pages 1-7 to the chip (page 0 never).
    Outcome writeEeprom(std::string_view text);
    // The text into the image, then pages 1-7 of the chip against it.
    Outcome verifyEeprom(std::string_view text);

    // "->" from the EEPROM tab: the bank of the text.
    std::optional<RegisterSet> bankOfText(std::string_view text, std::size_t bank);
    // "<-": the memo text into the image first (so hand edits stay; an empty memo leaves the
    // image), then the fields into the bank. RetypeData leaves the image as it was.
    Status storeFields(std::string_view memoText, const RegisterFieldTexts& fields, std::size_t bank);

    // The register's value in "%hx" form, or "--".
    std::string readRegister(std::uint8_t address);
    // The one-byte text into the register; RetypeData sends nothing.
    Status writeRegister(std::uint8_t address, std::string_view text);
    std::uint8_t setOutputs(int mfoutPosition, int analogPosition);
    std::uint8_t writeAntPow(int value);
    std::uint8_t resetChip();

    // Page 0 into the image and the chip it names; Unknown when the read fails.
    RficChip identify();
    // Page 0 byte 4, "%hx".
    std::string revision() const;

private:
    CommandExchange& exchange_;
};

// What the ticket loop's configuration update writes: up to three register sets and the user
// page.
struct RficUpdateSettings {
    struct Bank {
        bool on = false;
        RficProtocol protocol = RficProtocol::Iso14443A;
        int antPow = 0;
    };
    std::array<Bank, kRegisterBanks> banks{{{true, RficProtocol::Iso14443A, 4},
                                            {false, RficProtocol::Iso14443A, 5},
                                            {false, RficProtocol::Iso14443A, 13}}};
    bool userParams = true;
    std::string pass;  // the authorisation value, 8 bytes typed in hexadecimal
    // The preset memos (tab by tab, button by button); the window's own texts.
    std::array<std::array<std::string, 4>, kPresetTabs> presets;
    struct Date {
        int day = 1, month = 1, year = 2000;
    } today;
    RficUpdateSettings();
};

// The configuration update, one reader command per step, so the loop's timer keeps ticking:
// compare each page, authorise, write each page that differs and read it back. It works on its
// own copy of the wanted image: the model's image, which it only shows, belongs to the chip
// page's buttons as well.
class RficUpdate {
public:
    enum class Result { Busy, Written, NothingToWrite, RetypeData, WriteError };

    // Builds the wanted image (and shows it as the model's image); RetypeData when a preset set
    // does not read as 32 bytes.
    Result begin(RficModel& model, CommandExchange& exchange, const RficUpdateSettings& settings, RficChip chip);
    // One command; Busy until the update is over.
    Result step();
    bool active() const { return model_ != nullptr; }
    void cancel() { model_ = nullptr; }
    // Pages the update still has to write (for the tests and the status).
    const std::vector<std::uint8_t>& pages() const { return pages_; }

private:
    enum class Phase { Compare, Authorise, Write, ReadBack };
    Result finish(Result r)
    {
        model_ = nullptr;
        return r;
    }

    RficModel* model_ = nullptr;
    CommandExchange* exchange_ = nullptr;
    EepromImage wanted_{};
    std::string pass_;
    Phase phase_ = Phase::Compare;
    std::vector<std::uint8_t> pages_;
    std::size_t next_ = 0;
};

}  // namespace zelk::terminal
