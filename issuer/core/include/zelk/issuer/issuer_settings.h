#pragma once
// The issuer's settings as the user sets them in the window (or on the command line), and what
// depends on them alone: the hexadecimal key and mask texts, the interface formats, the number
// modes and which controls each enables, the key presets and the settings lock. Nothing here
// talks to a reader; nothing is kept on disk.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/cards/mifare_classic.h"
#include "zelk/issuer/aes128.h"

namespace zelk::issuer {

using Key = cards::classic::Key;
using Block = cards::classic::Block;
using Mask = std::array<std::uint8_t, 8>;

// The key of sector 1 of every programming card. It is the same in every copy of the issuer:
// a programming card made by one copy must load in any other, and readers know it too. Never
// all zeros (such a key is never sent) and never the transport key.
inline constexpr Key kDefaultProgrammingKey{0xA7, 0x3C, 0x51, 0xE9, 0x0B, 0x6D};

// Interface flags: parity bits the reader adds around the data bits.
inline constexpr std::uint8_t kLeadingParity = 0x80;
inline constexpr std::uint8_t kLeadingParityInverted = 0x40;
inline constexpr std::uint8_t kTrailingParity = 0x01;
inline constexpr std::uint8_t kTrailingParityInverted = 0x02;
inline constexpr std::uint8_t kParityFlags = 0xC3;

// Bit length 0 makes the reader emulate a DS1990 button; the number then has 48 bits.
inline constexpr int kDs1990BitLength = 0;
inline constexpr int kDs1990NumberBits = 48;
inline constexpr int kMinBitLength = 7;
inline constexpr int kMaxBitLength = 64;
constexpr bool IsValidBitLength(int bits)
{
    return bits == kDs1990BitLength || (bits >= kMinBitLength && bits <= kMaxBitLength);
}

struct StandardFormat {
    const char* name;
    int bitLength;  // data bits only; the flags add the parity bits
    std::uint8_t flags;
};
inline constexpr std::array<StandardFormat, 7> kStandardFormats{{
    {"Эмуляция DS1990", 0, 0x00},
    {"Wiegand 26", 24, 0x83},
    {"Wiegand 37", 35, 0x83},
    {"KSF (Wiegand 33)", 31, 0x83},
    {"Wiegand 40", 40, 0x00},
    {"Wiegand 42", 40, 0x83},
    {"Wiegand 34", 32, 0x83},
}};
// The first row with this bit length and these flags.
std::optional<int> FindStandardFormat(int bitLength, std::uint8_t flags);

// How the reader obtains the card number; the issuer stores the index.
enum NumberMode : int {
    nmProtectedMemory = 0,  // number from facility, code and mask
    nmUidOnAuthentication = 1,
    nmUidOnFailedAuthentication = 2,
    nmUidWithoutAuthentication = 3,  // no work card needed
    nmDedazu = 4,
    nmNoCode = 5,
};
inline constexpr std::array<const char*, 6> kNumberModeNames{
    "Номер карты только из защищенной памяти.",
    "UID как номер карты при успешной авторизации.",
    "UID как номер карты при неудачной авторизации.",
    "UID как номер карты (без авторизации).",
    "Специальный режим DEDAZU",
    "Код не выдается",
};
constexpr bool IsValidNumberMode(int mode)
{
    return mode >= 0 && mode < static_cast<int>(kNumberModeNames.size());
}

// The system-key choices of the Mifare Classic issuer; the first is selected at start.
inline constexpr std::array<const char*, 3> kClassicKeyPresets{
    "00.00.00.00.00.00    // No Key",
    "FF.FF.FF.FF.FF.FF    // Default Key",
    "F5.C9.F5.F1.C9.C3     // Zivareva default Key",
};
inline constexpr const char* kKeyHint = "6 байт, 12 цифр, шестнадцатиричный формат";
inline constexpr const char* kInitialisationButtonsHint =
    "Указывайте текущий Ключ Системы считывателя! По умолчанию для нового считывателя FFFFFFFFFFFF.";
inline constexpr const char* kProgrammingButtonHint = "Запись всех настроек на карту.";

// The Mifare Plus issuer's own keys: settings whose defaults are built into every copy. The
// programming key must be the same in every copy that is to load another's programming cards
// (and the readers must know it); the test keys are the system-key presets offered besides the
// transport key, the last one selected at start and tried by the final check of a
// personalisation.
struct PlusIssuerKeys {
    AesKey programmingKey{0x5C, 0x21, 0x9E, 0x47, 0xB3, 0x0D, 0x68, 0xF2,
                          0x14, 0xA9, 0x3E, 0xC7, 0x70, 0x8B, 0x25, 0xD6};
    std::array<AesKey, 5> testKeys{{
        {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01},
        {0x3A, 0x61, 0xC5, 0x0E, 0x92, 0x4D, 0xB7, 0x28, 0xE3, 0x5F, 0x16, 0xA0, 0x7C, 0xD9, 0x84, 0x3B},
        {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0},
        {0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78, 0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0},
        {0x6B, 0x8D, 0x21, 0xF4, 0x39, 0xCE, 0x05, 0x7A, 0xB2, 0x5E, 0x93, 0x18, 0xE6, 0x4F, 0xA7, 0x0C},
    }};

    bool operator==(const PlusIssuerKeys&) const = default;
};

// Every setting, as the controls hold it. Ranges are the controls' ranges.
struct IssuerSettings {
    int cell = 0;                                   // 0..7; above 7 becomes 0
    std::string systemKey = kClassicKeyPresets[0];  // hexadecimal text, as typed
    int workingSector = 2;                          // 0..39
    std::uint8_t enabledCells = 0x01;               // bit k: cell k; bit 0 always set
    bool standardFormat = true;                     // a row of kStandardFormats, or the custom values
    int standardFormatIndex = 1;
    int bitLength = 24;                  // custom: 0 or 7..64
    std::uint8_t interfaceFlags = 0x83;  // custom: kParityFlags bits only
    int numberMode = nmProtectedMemory;
    bool increment = true;
    std::int32_t facility = 0;
    int code = 0;                                  // 0..65535
    std::string mask = "00.00.00.00.00.00.00.00";  // hexadecimal text, first byte most significant
    int counter = 0;                               // work cards made with "Инкрементировать" on
    Key programmingKey = kDefaultProgrammingKey;
    // Mifare Plus issuer only: "Разрешить Mifare Standart", carried as 0x50 or 0x51.
    bool classicAllowed = false;
    // Mifare Plus issuer only: its programming key and test keys.
    PlusIssuerKeys plusKeys;

    bool operator==(const IssuerSettings&) const = default;
};

inline constexpr int kMaxCell = 7;
inline constexpr int kMaxCode = 65535;
inline constexpr int kMaxCounter = 65535;

struct InterfaceFormat {
    int bitLength;
    std::uint8_t flags;
};
// The standard row when one is chosen, else the custom values.
InterfaceFormat InterfaceOf(const IssuerSettings& settings);

// A character typed into the key box as the box keeps it: upper case, and only hex digits,
// blank, backspace, "." and "-"; 0 for a character the box drops.
char KeyBoxCharacter(char typed);

// Hexadecimal text to bytes. Hex digits make bytes two at a time; a digit standing alone
// before anything else is a byte of its own ("1.2.3" is 01 02 03). Line feed, carriage
// return, blank, comma, "-" and "." separate; "/" (a comment such as "// Default Key"), the end
// of the text and any other character end it. `out` is cleared to `maxCount` zeros first.
// Returns the number of bytes produced, at most `maxCount`.
std::size_t ParseHex(std::string_view text, std::uint8_t* out, std::size_t maxCount);
// A key needs all its six bytes; more are not read.
std::optional<Key> ParseKey(std::string_view text);
// Bytes missing from a mask are 0.
Mask ParseMask(std::string_view text);
// "a7.3c.51.e9.0b.6d" and "00.00.12.34.56.00.00.00": two lower-case digits per byte, dotted.
std::string FormatKey(const Key& key);
std::string FormatMask(const Mask& mask);

// What a number mode enables. A mode that takes the number from the UID has no use for facility,
// code, mask or "Инкрементировать" (which it also unchecks); a mode whose reader reads no
// protected memory needs no work card at all.
struct NumberModeRules {
    bool workCardButton;  // "Создать рабочую карту"
    bool numberFields;    // facility, code, mask and "Инкрементировать"; false also unchecks it
};
constexpr NumberModeRules RulesForNumberMode(int mode)
{
    switch (mode) {
    case nmUidOnAuthentication: return {true, false};
    case nmUidWithoutAuthentication: return {false, false};
    default: return {true, true};
    }
}
// The settings after the number mode's rules: "Инкрементировать" unchecked where disabled.
IssuerSettings WithNumberModeRules(IssuerSettings settings);

// The controls whose state depends on the settings or the lock.
enum class IssuerControl {
    WorkCardButton,
    Facility,
    Code,
    Mask,
    Increment,
    StandardFormatList,     // enabled with "Стандартные форматы:"
    CustomBitLength,        // enabled with "Wiegand, длина:"
    ParityBoxes,            // the four custom parity check boxes
    SettingsTab,            // "Настройки", hidden as well when locked
    InterfaceFormatGroup,   // "Формат интерфейса"
    NumberModeGroup,        // "Режим генерации номера карты"
    KeySectorGroup,         // key and working sector
    InitialisationButtons,  // both initialisation-card buttons
    ProgrammingCardButton,
    LoadSettingsButton,     // "Загрузить настройки с карты программирования"
    CopyShownNumberButton,  // "^"
    LockButton,             // "X Запретить изменения X"
};
// "X Запретить изменения X" disables these until the program ends.
inline constexpr std::array<IssuerControl, 13> kLockedControls{
    IssuerControl::SettingsTab,
    IssuerControl::InterfaceFormatGroup,
    IssuerControl::NumberModeGroup,
    IssuerControl::KeySectorGroup,
    IssuerControl::InitialisationButtons,
    IssuerControl::ProgrammingCardButton,
    IssuerControl::Facility,
    IssuerControl::Code,
    IssuerControl::Mask,
    IssuerControl::Increment,
    IssuerControl::LoadSettingsButton,
    IssuerControl::CopyShownNumberButton,
    IssuerControl::LockButton,
};
// Whether a control is enabled, by the number mode, the format choice and the lock.
bool ControlEnabled(IssuerControl control, const IssuerSettings& settings, bool locked);

}  // namespace zelk::issuer
