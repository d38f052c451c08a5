#include "cli_view.h"

#include <utility>

#include "zelk/issuer/issuer_texts.h"

namespace zelk::issuer::cli {

namespace {

// The issuer's failure messages and the exit status each stands for.
constexpr std::pair<const char*, ExitStatus> kFailureStatuses[] = {
    {texts::kBadKeyLength, kExitSettings},
    {texts::kSystemKeyIsTransportKey, kExitSettings},
    {texts::kSystemKeyIsZero, kExitSettings},
    {texts::kFacilityTooLarge, kExitSettings},
    {texts::kBadNumberSettings, kExitSettings},
    {texts::kNoWorkCardsInMode, kExitSettings},
    {texts::kCodesExhausted, kExitSettings},
    {texts::kUnknownCard, kExitUnknownCard},
    {texts::kProgrammingCard, kExitWrongCard},
    {texts::kNoData, kExitWrongCard},
    {texts::kWriteError, kExitWriteError},
    {texts::kReadError, kExitReadError},
    // The Mifare Plus issuer's.
    {texts::kBadPlusKeyLength, kExitSettings},
    {texts::kStatusNoCard, kExitNoCard},  // personalisation finds no card to begin with
    {texts::kNotPlusCard, kExitWrongCard},
    {texts::kAlreadyLevel3, kExitWrongCard},
    {texts::kWorkCardDeleteFirst, kExitWrongCard},
    {texts::kKeyWriteFailed, kExitWriteError},
    {texts::kAccessWriteFailed, kExitWriteError},
    {texts::kCommitFailed, kExitWriteError},
    {texts::kCardLost, kExitWriteError},
    {texts::kSwitchFailed, kExitWriteError},
    {texts::kFinalCheckFailed, kExitWriteError},
};

const char* IconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Error: return "error";
    case MessageIcon::Warning: return "warning";
    case MessageIcon::Information: return "information";
    }
    return "";
}

}  // namespace

CliView::CliView(IssuerSettings settings, bool yes, bool verbose, std::FILE* log, const char* program)
    : settings_(std::move(settings)), yes_(yes), verbose_(verbose), log_(log), program_(program)
{
}

void CliView::ShowMessage(const std::string& text, MessageIcon icon)
{
    lastMessage_ = text;
    if (verbose_)
        std::fprintf(log_, "%s: %s: %s\n", program_, IconName(icon), text.c_str());
}

bool CliView::AskOkCancel(const std::string& text, MessageIcon)
{
    // Asked whether or not -v is given: the answer decides what happens to the card.
    std::fprintf(log_, "%s: %s %s\n", program_, text.c_str(), yes_ ? "OK (--yes)" : "Cancel (no --yes)");
    return yes_;
}

void CliView::SetCardStatus(const std::string& text)
{
    // Every identification starts with "no card": a number shown before is not this card's.
    if (text == texts::kStatusNoCard)
        shown_.reset();
    cardStatus_ = text;
    if (verbose_)
        std::fprintf(log_, "%s: card: %s\n", program_, text.c_str());
}

void CliView::ShowWorkCard(const ShownNumber& number)
{
    shown_ = number;
}

void CliView::AddLogLine(const std::string& line)
{
    if (verbose_)
        std::fprintf(log_, "%s: %s\n", program_, line.c_str());
}

void CliView::SetListing(const std::string& text)
{
    listing_ = {text};
}

void CliView::AddListingLine(const std::string& line)
{
    listing_.push_back(line);
}

std::string CliView::CardText() const
{
    if (shown_ && cardStatus_ == WorkCardStatus(*shown_))
        return cardStatus_ + ", маска " + shown_->mask;
    return cardStatus_;
}

std::string CliView::ResultLine(Outcome outcome) const
{
    // An operation that failed without a word failed on a card none of the keys fully opens
    // (the exit status says so too): "OK" must not stand beside it.
    const char* silent = outcome == Outcome::Failed ? texts::kUnknownCard : texts::kOk;
    const std::string message = outcome == Outcome::Cancelled ? "Cancelled" : lastMessage_.value_or(silent);
    // Settings refused before any card was looked at leave no card to name.
    return cardStatus_.empty() ? message : message + " | " + cardStatus_;
}

bool CliView::NoCard() const
{
    return cardStatus_ == texts::kStatusNoCard;
}

ExitStatus CliView::StatusOf(Outcome outcome) const
{
    switch (outcome) {
    case Outcome::Done: return kExitDone;
    case Outcome::Cancelled: return kExitCancelled;
    case Outcome::Failed: break;
    }
    ExitStatus status = kExitUnknownCard;  // failed without a word: the card did not open
    if (lastMessage_) {
        for (const auto& [text, code] : kFailureStatuses)
            if (*lastMessage_ == text)
                status = code;
    }
    // "Unknown card" and "no data" also come when there is no card at all.
    if ((status == kExitUnknownCard || (lastMessage_ && *lastMessage_ == texts::kNoData)) && NoCard())
        return kExitNoCard;
    return status;
}

ExitStatus CliView::StatusOfIdentification(KeyClass opened) const
{
    if (opened != KeyClass::None)
        return kExitDone;
    if (lastMessage_)  // the settings were refused before the card was looked at
        return StatusOf(Outcome::Failed);
    return NoCard() ? kExitNoCard : kExitUnknownCard;
}

ExitStatus CliView::StatusOfListing(Outcome outcome) const
{
    if (outcome == Outcome::Done)
        return kExitDone;
    if (listing_.size() == 1 && listing_.front() == texts::kListNoCard)
        return kExitNoCard;
    if (listing_.size() == 1 && listing_.front() == texts::kListNotClassic)
        return kExitWrongCard;
    return StatusOf(outcome);
}

}  // namespace zelk::issuer::cli
