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
    PlusIssuer(Transactor& link, IssuerView& view, RandomSource& random = SystemRandom());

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
    CardResult WritePerso(std::uint16_t address, const AesBlock& data);
    CardResult CommitPerso();
    Outcome FinalCheck(bool alreadyPersonalised, bool noSwitchKey);
    Outcome Level1Check();
    Outcome WriteNumber();
    // Key A, then key B of `sector` set to table entry `entry`; false after the first failure.
    bool WriteSectorKeys(int sector, int entry);
    void Finish();
    void Log(const std::string& line) { view_.AddLogLine(line); }
    int FirstWorkingBlock() const { return FirstDataBlock(settings_.workingSector); }

    PlusCardAccess access_;
    // For the level-1 card's check: at level 1 the card answers Mifare Classic commands.
    ClassicCardAccess classic_;
    AesKey systemKey_{};
    // Set by identification: block 4 opened with the transport key held an initialisation block.
    bool newReaderInitialisation_ = false;
};

}  // namespace zelk::issuer
