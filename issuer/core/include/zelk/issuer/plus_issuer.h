#pragma once
// The Mifare Plus issuer's operations, one per button: raise a delivered card from security
// level 0 to level 3 (or, for the service procedure, to level 1), identify a card, make work,
// initialisation and programming cards, delete a card from the system, load the settings from
// a programming card and list a card's sectors. The same front-end interface as the Classic
// issuer; keys are 16-byte AES keys, one key A and one key B per sector.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zelk/common/bytes.h"
#include "zelk/issuer/card_model.h"
#include "zelk/issuer/classic_card_access.h"
#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_flow.h"
#include "zelk/issuer/issuer_settings.h"
#include "zelk/issuer/issuer_view.h"
#include "zelk/issuer/plus_card_access.h"
#include "zelk/issuer/transactor.h"

namespace zelk::issuer {

// The key every Mifare Plus card is personalised with, and the key of the sectors a deleted
// card gives back.
inline constexpr AesKey kPlusTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The keys built into the issuer. The programming key must be the same in every copy (a
// programming card made by one copy loads in any other); the test keys are the system-key
// presets offered besides the transport key, the last one selected at start.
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
};

// "FF.FF.FF.FF-FF.FF.FF.FF-..." as the key box shows a 16-byte key.
std::string FormatPlusKey(const AesKey& key);
// The system-key choices: the transport key ("    // Default Key"), then the test keys
// ("    // Test Key"). The last one is the choice at start.
std::vector<std::string> PlusKeyPresets(const PlusIssuerKeys& keys = {});
// A key text needs all its 16 bytes.
std::optional<AesKey> ParsePlusKey(std::string_view text);

// For the link's traffic lines: which requests carry secrets, so that their bytes and their
// answers' are masked. WritePerso (keys and trailers in clear), key writes, reads and writes of
// block 5 (a programming card's system key), and the reader's Classic authentication and key
// store, whose requests hold a key.
bool PlusTrafficSecret(std::uint8_t command, ByteView request);

// Mifare Plus security levels the personalisation ends at.
enum class PlusLevel { Level1, Level3 };

class PlusIssuer : public IssuerFlow {
public:
    PlusIssuer(Transactor& link, IssuerView& view, RandomSource& random = SystemRandom(), PlusIssuerKeys keys = {});

    // "Перевести карту в рабочую конфигурацию": every sector key, trailer and card
    // configuration key preset to the transport key, the personalisation committed, the card
    // switched to level 3 and checked. Level1 is the service procedure: level-1 trailers and
    // no switch.
    Outcome Personalise(PlusLevel level = PlusLevel::Level3);

    // Reads the settings from the view into the working values and the key table; a key of
    // fewer than 16 bytes is reported and fails.
    bool RefreshSettings();
    KeyClass IdentifyCard();
    Outcome MakeWorkCard();
    Outcome DeleteCard();
    Outcome MakeInitialisationCard(InitialisationCard which);
    Outcome MakeProgrammingCard();
    Outcome LoadSettings();
    // "Прочесть карту" on "Тест карты": key A and key B of each of the 40 sectors.
    Outcome ListCard();

    const PlusCardAccess& Access() const { return access_; }

private:
    KeyClass Identify();
    bool SystemKeyIsTransportKey() const { return systemKey_ == kPlusTransportKey; }
    bool SystemKeyIsZero() const { return systemKey_ == AesKey{}; }
    // Activation at the start of a personalisation: "Нет карты", "Карта не Mifare Plus" or
    // "Потеря карты! ...", and false.
    bool Activate(const char* noCardText);
    // One WritePerso; the card's status or a failure.
    std::uint8_t WritePerso(std::uint16_t address, const AesBlock& data);
    std::uint8_t CommitPerso();
    Outcome FinalCheck(bool alreadyPersonalised, bool noSwitchKey);
    Outcome Level1Check();
    Outcome WriteNumber();
    // Key A, then key B of `sector` set to table entry `entry`; false after the first failure.
    bool WriteSectorKeys(int sector, int entry);
    void Finish();
    void Log(const std::string& line) { view_.AddLogLine(line); }
    int FirstWorkingBlock() const { return FirstDataBlock(settings_.workingSector); }

    PlusIssuerKeys builtIn_;
    PlusCardAccess access_;
    // For the level-1 card's check: at level 1 the card answers Mifare Classic commands.
    ClassicCardAccess classic_;
    AesKey systemKey_{};
    // Set by identification: block 4 opened with the transport key held an initialisation block.
    bool newReaderInitialisation_ = false;
};

}  // namespace zelk::issuer
