#pragma once
// The command line's front end to the issuer: the settings come from the command line, questions are
// answered from --yes, and what a window would show is kept for the one result line (and
// with --verbose told on standard error as it comes).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli_options.h"
#include "zelk/issuer/classic_issuer.h"
#include "zelk/issuer/issuer_view.h"

namespace zelk::issuer::cli {

class CliView : public IssuerView {
public:
    CliView(IssuerSettings settings, bool yes, bool verbose, std::FILE* log = stderr,
            const char* program = ThisEdition().program);

    void ShowMessage(const std::string& text, MessageIcon icon) override;
    bool AskOkCancel(const std::string& text, MessageIcon icon) override;
    void SetCardStatus(const std::string& text) override;
    void ShowWorkCard(const ShownNumber& number) override;
    IssuerSettings ReadSettings() override { return settings_; }
    void WriteSettings(const IssuerSettings& settings) override { settings_ = settings; }
    void SetChecksum(const std::string& text) override { checksum_ = text; }
    void SetListing(const std::string& text) override;
    void AddListingLine(const std::string& line) override;
    // The Mifare Plus issuer's card command lines: told with --verbose (they carry no key).
    void AddLogLine(const std::string& line) override;

    // The settings as the issuer left them: after load-settings, those of the card.
    const IssuerSettings& Settings() const { return settings_; }
    const std::string& Checksum() const { return checksum_; }
    const std::vector<std::string>& Listing() const { return listing_; }

    // What the card is now, as the status panel says it; a work card identified last also
    // with the mask of its number.
    std::string CardText() const;
    // "MESSAGE | CARD": the operation's last message, "OK" when it showed none, or
    // "Cancelled" after a question answered Cancel; only the message when no card was looked at.
    std::string ResultLine(Outcome outcome) const;
    // The exit status of an operation that ended so.
    ExitStatus StatusOf(Outcome outcome) const;
    // The exit status of an identification (no card, unknown card or a known one).
    ExitStatus StatusOfIdentification(KeyClass opened) const;
    // The exit status of a card listing.
    ExitStatus StatusOfListing(Outcome outcome) const;

private:
    bool NoCard() const;

    IssuerSettings settings_;
    bool yes_;
    bool verbose_;
    std::FILE* log_;
    const char* program_;
    std::optional<std::string> lastMessage_;
    std::string cardStatus_;
    std::optional<ShownNumber> shown_;  // of the work card identified last
    std::string checksum_;
    std::vector<std::string> listing_;
};

}  // namespace zelk::issuer::cli
