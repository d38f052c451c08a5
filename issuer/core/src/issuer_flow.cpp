/*
 * Shared checks and bookkeeping for the issuer's card operations, all reporting through view_.
 * AdoptSettings normalises what the view returned and stores it in settings_. The permission
 * checks and the code counter then read settings_. A check that refuses shows its text through
 * Fail and returns false, so the caller only has to stop. CountCode advances the code after a
 * number is written, and at the last code it records lastNumberGiven_, which WorkCardAllowed
 * compares against so that number is not issued twice.
 */
#include "zelk/issuer/issuer_flow.h"

#include <algorithm>

#include "text_format.h"
#include "zelk/issuer/issuer_texts.h"

namespace zelk::issuer {

void IssuerFlow::AdoptSettings(const IssuerSettings& read, IssuerSettings s)
{
    // A cell outside 0..kMaxCell falls back to 0 instead of being refused.
    if (s.cell < 0 || s.cell > kMaxCell)
        s.cell = 0;
    // Bit 0 of enabledCells is forced on, so the first cell is enabled whatever was read.
    s.enabledCells |= 0x01;
    // The view is written only when normalising changed something or the caller's s differs from
    // what was read.
    if (!(s == read))
        view_.WriteSettings(s);
    settings_ = s;
}

bool IssuerFlow::SystemKeyUsable(bool systemKeyIsTransportKey)
{
    if (!systemKeyIsTransportKey)
        return true;
    Fail(texts::kSystemKeyIsTransportKey);
    return false;
}

bool IssuerFlow::WorkCardAllowed(bool systemKeyIsTransportKey)
{
    if (!RulesForNumberMode(settings_.numberMode).workCardButton) {
        Fail(texts::kNoWorkCardsInMode);
        return false;
    }
    if (!SystemKeyUsable(systemKeyIsTransportKey))
        return false;
    // The number keeps no bits below 7 (the controls' range 0..64 has a gap the readers know).
    if (!IsValidBitLength(InterfaceOf(settings_).bitLength)) {
        Fail(texts::kBadNumberSettings);
        return false;
    }
    // Refuses only when counting is on, the code is at its maximum, and the fields give the number
    // CountCode recorded there; after lastNumberGiven_.reset() the comparison is false.
    if (settings_.increment && settings_.code >= kMaxCode &&
        lastNumberGiven_ == NumberFromFields(settings_.facility, settings_.code, ParseMask(settings_.mask))) {
        Fail(texts::kCodesExhausted);
        return false;
    }
    return true;
}

bool IssuerFlow::SystemKeySet(bool systemKeyIsZero)
{
    if (!systemKeyIsZero)
        return true;
    Fail(texts::kSystemKeyIsZero);
    return false;
}

bool IssuerFlow::ProgrammingCardAllowed(bool systemKeyIsTransportKey, bool systemKeyIsZero)
{
    if (!SystemKeyUsable(systemKeyIsTransportKey) || !SystemKeySet(systemKeyIsZero))
        return false;
    // The facility check comes first, so its text is shown when both checks would fail.
    const char* refusal = nullptr;
    if (!FacilityFitsProgrammingCard(settings_.facility))
        refusal = texts::kFacilityTooLarge;
    // Nothing goes on a programming card that loading it back would refuse.
    else if (!IsValidBitLength(InterfaceOf(settings_).bitLength) || !IsValidNumberMode(settings_.numberMode))
        refusal = texts::kBadNumberSettings;
    if (refusal)
        Fail(refusal);
    return !refusal;
}

Outcome IssuerFlow::CountCode()
{
    if (!settings_.increment)
        return Outcome::Done;
    // The counter stops at kMaxCounter rather than wrapping.
    settings_.counter = std::min(settings_.counter + 1, kMaxCounter);
    if (settings_.code >= kMaxCode) {
        // No code follows 65535: counting on would give this number again.
        lastNumberGiven_ = NumberFromFields(settings_.facility, settings_.code, ParseMask(settings_.mask));
        view_.WriteSettings(settings_);
        view_.ShowMessage(texts::kLastCodeIssued, MessageIcon::Warning);
        return Outcome::Done;
    }
    ++settings_.code;
    // Once a further code exists the recorded number is dropped, so WorkCardAllowed no longer
    // refuses it.
    lastNumberGiven_.reset();
    view_.WriteSettings(settings_);
    return Succeed();
}

bool IssuerFlow::ConfirmProgrammingCardDeletion()
{
    // The second prompt is asked only after OK on the first.
    return view_.AskOkCancel(texts::kDeleteProgrammingCard, MessageIcon::Warning) &&
           view_.AskOkCancel(texts::kDeleteProgrammingCardAgain, MessageIcon::Warning);
}

void IssuerFlow::ShowSystemSector(const Block& block)
{
    // Byte 15 of an initialisation block goes into the status text, and no number is decoded from
    // that block.
    if (IsInitialisationBlock(block)) {
        view_.SetCardStatus(CardStatusText(CardKind::SystemReadersInitialisation, block[15]));
        return;
    }
    view_.SetCardStatus(CardStatusText(CardKind::Work));
    const ShownNumber shown = DecodeNumber(block, InterfaceOf(settings_).bitLength);
    view_.ShowWorkCard(shown);
    view_.SetCardStatus(WorkCardStatus(shown));
}

void IssuerFlow::ListFoundCard(std::span<const std::uint8_t> u, const char* found4, const char* found7)
{
    // Only 4- and 7-byte UIDs have their own formats; any other length prints its size.
    if (u.size() == 4)
        view_.AddListingLine(Format(found4, u[0], u[1], u[2], u[3]));
    else if (u.size() == 7)
        view_.AddListingLine(Format(found7, u[0], u[1], u[2], u[3], u[4], u[5], u[6]));
    else
        view_.AddListingLine(Format(texts::kListFoundOther, static_cast<unsigned>(u.size())));
}

Outcome IssuerFlow::Fail(const char* text, MessageIcon icon)
{
    view_.ShowMessage(text, icon);
    return Outcome::Failed;
}

Outcome IssuerFlow::Succeed()
{
    view_.ShowMessage(texts::kOk, MessageIcon::Information);
    return Outcome::Done;
}

}  // namespace zelk::issuer
