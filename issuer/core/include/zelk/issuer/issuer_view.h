#pragma once
// Everything the issuer's flows ask of a front end: the window, the command line and the tests
// each implement it once and then drive the same flows, so all of them write the same cards.
// The flows run on the caller's thread and expect each call to be done when it returns.
#include <string>

#include "zelk/issuer/card_model.h"
#include "zelk/issuer/issuer_settings.h"

namespace zelk::issuer {

enum class MessageIcon { Error, Warning, Information };

class IssuerView {
public:
    virtual ~IssuerView() = default;

    // A message with one OK button; returns once the user has seen it.
    virtual void ShowMessage(const std::string& text, MessageIcon icon) = 0;
    // A question with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string& text, MessageIcon icon) = 0;
    // Status bar panel 1: what the card on the reader is.
    virtual void SetCardStatus(const std::string& text) = 0;
    // "Проверка рабочих карт": the number read from a work card.
    virtual void ShowWorkCard(const ShownNumber& number) = 0;

    // The settings as the controls hold them now; asked before every card operation. The key
    // and the mask come as typed: the issuer parses them and reports a bad key itself.
    virtual IssuerSettings ReadSettings() = 0;
    // The issuer has changed settings (a cell above 7 reset to 0, the code and counter after a
    // work card, the contents of a programming card): put them into the controls.
    virtual void WriteSettings(const IssuerSettings& settings) = 0;
    // The checksum label of a loaded programming card; empty to clear it.
    virtual void SetChecksum(const std::string& text) = 0;

    // The card test list: replace its whole text, or add a line at its end.
    virtual void SetListing(const std::string& text) = 0;
    virtual void AddListingLine(const std::string& line) = 0;

    // The Mifare Plus issuer's exchange log: one line per card command. Never carries key
    // bytes. A front end without such a log ignores it.
    virtual void AddLogLine(const std::string& line) { (void)line; }
};

}  // namespace zelk::issuer
