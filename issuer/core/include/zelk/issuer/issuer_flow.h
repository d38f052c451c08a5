#pragma once
// What the Classic and the Mifare Plus issuer do alike around the card: the settings they
// accept, the refusals before a work or programming card is made, the code counting after a
// work card, the questions before a programming card is deleted, what an identified card shows
// and the messages that end an operation. Each issuer keeps its own card access and its own
// order of reads and writes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zelk/issuer/card_model.h"
#include "zelk/issuer/issuer_settings.h"
#include "zelk/issuer/issuer_view.h"

namespace zelk::issuer {

// How an operation ended; the view has already been told why.
enum class Outcome {
    Done,       // the card was written or read as asked
    Failed,     // refused settings, an unsuitable card, or a failed read or write
    Cancelled,  // the user answered Cancel
};

enum class InitialisationCard {
    NewReaders,     // sector 1, transport keys: gives a new reader its cell
    SystemReaders,  // the working sector, system key: gives a system reader its cell
};

class IssuerFlow {
public:
    // The settings as last read from the view.
    const IssuerSettings& Settings() const { return settings_; }

protected:
    explicit IssuerFlow(IssuerView& view) : view_(view) {}

    // `s` is what the view holds (`read`) with the number mode's rules applied and the
    // system key accepted: a cell out of range becomes 0, cell 0 is always enabled, the view is
    // given back what changed, and `s` becomes the working settings.
    void AdoptSettings(const IssuerSettings& read, IssuerSettings s);
    // With the transport key as system key every clean card would pass for a work card, and
    // the readers could not tell them apart either.
    bool SystemKeyUsable(bool systemKeyIsTransportKey);
    // A key of zeros protects nothing (and the Classic layer never sends one): no card is given
    // it, and no programming card carries it.
    bool SystemKeySet(bool systemKeyIsZero);
    // The refusals before a work card; false when one was shown.
    bool WorkCardAllowed(bool systemKeyIsTransportKey);
    // The refusals before a programming card; false when one was shown.
    bool ProgrammingCardAllowed(bool systemKeyIsTransportKey, bool systemKeyIsZero);
    // After a work card's number was written: the counter and the code count on, unless the
    // code was the last one; the view gets the settings and the message.
    Outcome CountCode();
    // Both questions answered OK.
    bool ConfirmProgrammingCardDeletion();
    // The status of a card whose working sector opened with the system key: a system readers'
    // initialisation card, or a work card with its number shown.
    void ShowSystemSector(const Block& block);
    // The listing's line for the card found: `found4` or `found7` with its UID bytes.
    void ListFoundCard(std::span<const std::uint8_t> uid, const char* found4, const char* found7);

    // Each shows its message and returns how the operation ended.
    Outcome Fail(const char* text, MessageIcon icon = MessageIcon::Error);
    Outcome Succeed();

    IssuerView& view_;
    IssuerSettings settings_;

private:
    // The number given last with code 65535 while counting: it is never given twice.
    std::optional<std::uint64_t> lastNumberGiven_;
};

}  // namespace zelk::issuer
