/*
 * Runs the issuer's card operations, each following the same order. It refreshes settings and the
 * key table from the view, identifies the card by which key entry opens the settings block and the
 * working block, writes or clears blocks according to that class, and ends with Finish. Finish
 * resets the field and identifies the card again so the shown status matches what is now on it.
 * workingSector_ is moved to sector 1 for the initialisation and programming cards and set back to
 * the configured sector before Finish. Identify also records in member flags whether sector 1
 * opened with the transport key and holds a new-readers initialisation block.
 */
#include "zelk/issuer/classic_issuer.h"

#include <algorithm>
#include <string>

#include "text_format.h"
#include "zelk/issuer/issuer_texts.h"

namespace zelk::issuer {

namespace classic = cards::classic;

namespace {

// Byte 9 of the trailers the issuer writes: 0xDD marks a sector it keyed, 0x00 one it gave
// back to the transport state.
constexpr std::uint8_t kIssuedUserByte = 0xDD;
constexpr std::uint8_t kReturnedUserByte = 0x00;
constexpr Key kZeroKey{};
constexpr Block kZeroBlock{};
// Sector 1 carries the programming card and the new-readers initialisation card.
constexpr int kCardSector = 1;
constexpr int kSettingsBlock = 4;
constexpr int kNumberSettingsBlock = 5;

// The three entries every identification enables: system, transport and programming key.
constexpr std::uint32_t kIssuerKeys =
    KeyBit(kSystemKeyEntry) | KeyBit(kTransportKeyEntry) | KeyBit(kProgrammingKeyEntry);

}  // namespace

ClassicIssuer::ClassicIssuer(Transactor& link, IssuerView& view) : IssuerFlow(view), access_(link) {}

bool ClassicIssuer::RefreshSettings()
{
    const IssuerSettings read = view_.ReadSettings();
    IssuerSettings s = WithNumberModeRules(read);
    KeyTable& keys = access_.Keys();
    // All three entries are tried only as key A.
    keys[kTransportKeyEntry] = {classic::kTransportKey, kTryAsKeyA};
    keys[kProgrammingKeyEntry] = {s.programmingKey, kTryAsKeyA};
    const std::optional<Key> key = ParseKey(s.systemKey);
    // Returns before AdoptSettings, so with a malformed system key neither the settings nor the
    // working sector change.
    if (!key) {
        view_.ShowMessage(texts::kBadKeyLength, MessageIcon::Error);
        return false;
    }
    keys[kSystemKeyEntry] = {*key, kTryAsKeyA};
    systemKey_ = *key;
    AdoptSettings(read, s);
    workingSector_ = settings_.workingSector;
    return true;
}

KeyClass ClassicIssuer::IdentifyCard()
{
    if (!RefreshSettings())
        return KeyClass::None;
    return Identify();
}

KeyClass ClassicIssuer::Identify()
{
    newReaderSector_ = newReaderInitialisation_ = sameCell_ = false;
    view_.SetCardStatus(CardStatusText(CardKind::NoCard));
    Block block{};
    // If the card left the field, this read fails and clears the selection, so SelectCard below
    // does a full select instead of reusing the stale card.
    access_.ReadBlock(kSettingsBlock, block);  // only notices a card that has gone
    if (access_.SelectCard() != kCardOk)
        return KeyClass::None;
    access_.EnableKeys(kIssuerKeys);
    view_.SetCardStatus(CardStatusText(CardKind::Unknown));

    // Block 4 lies in sector 1, which tells the transport, programming and initialisation cases
    // apart before the working sector is looked at.
    if (access_.ReadBlock(kSettingsBlock, block) == kCardOk) {
        switch (access_.OpenedWith()) {
        case KeyClass::Transport:
            newReaderSector_ = true;
            if (IsInitialisationBlock(block)) {
                newReaderInitialisation_ = true;
                view_.SetCardStatus(CardStatusText(CardKind::NewReadersInitialisation, block[15]));
                // Noted so that the clean-card status set below does not overwrite the
                // initialisation text for this reader's own cell.
                sameCell_ = block[15] == settings_.cell;
            }
            break;
        case KeyClass::Programming:
            view_.SetCardStatus(CardStatusText(CardKind::Programming));
            return KeyClass::Programming;
        default: break;
        }
    }

    // The key that opens the working sector decides the class returned. A failed read here means
    // no class, even if sector 1 was recognised.
    if (access_.ReadBlock(FirstWorkingBlock(), block) != kCardOk)
        return KeyClass::None;
    switch (access_.OpenedWith()) {
    case KeyClass::System: ShowSystemSector(block); return KeyClass::System;
    case KeyClass::Transport:
        // A new-readers initialisation card for this very cell keeps its text.
        if (!sameCell_)
            view_.SetCardStatus(CardStatusText(CardKind::Clean));
        return KeyClass::Transport;
    default: return KeyClass::None;
    }
}

void ClassicIssuer::Finish()
{
    access_.ResetField();
    Identify();
}

Outcome ClassicIssuer::MakeWorkCard()
{
    if (!RefreshSettings() || !WorkCardAllowed(SystemKeyIsTransportKey()))
        return Outcome::Failed;

    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::System: outcome = WriteNumber(); break;
    case KeyClass::Transport:
        // A clean card gets the working sector keyed first, with the system key as both key A and
        // key B; the number is written only if that succeeded.
        if (access_.WriteTrailer(workingSector_, systemKey_, kIssuedUserByte, systemKey_) != kCardOk)
            outcome = Fail(texts::kWriteError);
        else
            outcome = WriteNumber();
        break;
    case KeyClass::Programming: outcome = Fail(texts::kProgrammingCard, MessageIcon::Warning); break;
    case KeyClass::None: outcome = Fail(texts::kUnknownCard); break;
    }
    // Runs after every outcome, so the status reflects the card as written or as it was left.
    Finish();
    return outcome;
}

Outcome ClassicIssuer::WriteNumber()
{
    // Refreshed again because the number may depend on settings just edited, and WriteNumber is
    // also reached after a trailer write.
    if (!RefreshSettings())
        return Outcome::Failed;
    const CardState& card = access_.Card();
    const Block number = WorkCardNumberBlock(settings_, std::span(card.uid.data(), card.uidLength));
    if (access_.WriteBlock(FirstWorkingBlock(), number) != kCardOk)
        return Fail(texts::kWriteError);
    return CountCode();
}

Outcome ClassicIssuer::DeleteCard()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::System:
        // Data is zeroed before the trailer, while the system key still opens the sector. The
        // trailer then puts back the transport key A and a zero key B.
        if (access_.WriteBlock(FirstWorkingBlock(), kZeroBlock) != kCardOk ||
            access_.WriteTrailer(workingSector_, classic::kTransportKey, kReturnedUserByte, kZeroKey) != kCardOk) {
            outcome = Fail(texts::kWriteError);
        } else {
            outcome = Succeed();
        }
        break;
    case KeyClass::Transport: {
        // A new-readers initialisation block lies in block 4 whatever the working sector is;
        // outside sector 1 it would survive the clearing of the working sector.
        const bool clearInitialisation = newReaderInitialisation_ && FirstWorkingBlock() != kSettingsBlock;
        if (access_.WriteBlock(FirstWorkingBlock(), kZeroBlock) != kCardOk ||
            access_.WriteBlock(FirstWorkingBlock() + 1, kZeroBlock) != kCardOk ||
            (clearInitialisation && access_.WriteBlock(kSettingsBlock, kZeroBlock) != kCardOk)) {
            outcome = Fail(texts::kWriteError);
        } else {
            // A card that was already clean, apart from possibly rewritten zero blocks, is
            // reported as already clean rather than as a change.
            view_.ShowMessage(clearInitialisation ? texts::kOk : texts::kAlreadyClean, MessageIcon::Information);
            outcome = Outcome::Done;
        }
        break;
    }
    case KeyClass::Programming:
        // Either answer but OK ends the operation as it is: the card stays selected.
        if (!ConfirmProgrammingCardDeletion())
            return Outcome::Cancelled;
        // Both settings blocks are zeroed before sector 1 goes back to the transport key, for the
        // same reason as the system case above.
        if (access_.WriteBlock(kSettingsBlock, kZeroBlock) != kCardOk ||
            access_.WriteBlock(kNumberSettingsBlock, kZeroBlock) != kCardOk ||
            access_.WriteTrailer(kCardSector, classic::kTransportKey, kReturnedUserByte, kZeroKey) != kCardOk) {
            outcome = Fail(texts::kWriteError);
        } else {
            outcome = Succeed();
        }
        break;
    case KeyClass::None: outcome = Fail(texts::kUnknownCard); break;
    }
    Finish();
    return outcome;
}

Outcome ClassicIssuer::WriteInitialisationBlock()
{
    if (access_.WriteBlock(FirstWorkingBlock(), InitialisationBlock(settings_.cell)) != kCardOk)
        return Fail(texts::kWriteError);
    return Succeed();
}

Outcome ClassicIssuer::MakeInitialisationCard(InitialisationCard which)
{
    if (!RefreshSettings())
        return Outcome::Failed;
    const bool forNewReaders = which == InitialisationCard::NewReaders;
    // New readers still have the transport key as their system key, so only the card for
    // system readers needs a usable one.
    if (!forNewReaders && !SystemKeyUsable(SystemKeyIsTransportKey()))
        return Outcome::Failed;
    if (forNewReaders)
        workingSector_ = kCardSector;

    Identify();
    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::System:
        // A card already keyed for this system gets sector 1 back to transport keys before the
        // initialisation block is written there.
        if (forNewReaders && access_.WriteTrailer(kCardSector, classic::kTransportKey, kIssuedUserByte,
                                                  classic::kTransportKey) != kCardOk)
            outcome = Fail(texts::kWriteError);
        else
            outcome = WriteInitialisationBlock();
        break;
    case KeyClass::Transport:
        // A clean card is keyed for this system only for the system-readers card; the new-readers
        // card stays on transport keys.
        if (!forNewReaders && access_.WriteTrailer(workingSector_, systemKey_, kIssuedUserByte, systemKey_) != kCardOk)
            outcome = Fail(texts::kWriteError);
        else
            outcome = WriteInitialisationBlock();
        break;
    case KeyClass::Programming: outcome = Fail(texts::kProgrammingCard, MessageIcon::Warning); break;
    case KeyClass::None:
        // Sector 1 opened with the transport key: the card is known, only not usable here.
        if (!newReaderSector_)
            outcome = Fail(texts::kUnknownCard);
        break;
    }
    // Restored on every path before Finish so that its identification uses the configured working
    // sector.
    workingSector_ = settings_.workingSector;
    Finish();
    return outcome;
}

Outcome ClassicIssuer::MakeProgrammingCard()
{
    // The allowed check is given whether the system key equals the transport key and whether it is
    // all zero.
    if (!RefreshSettings() || !ProgrammingCardAllowed(SystemKeyIsTransportKey(), systemKey_ == Key{}))
        return Outcome::Failed;
    workingSector_ = kCardSector;

    Outcome outcome = Outcome::Failed;
    const KeyClass opened = Identify();
    if (opened == KeyClass::None) {
        outcome = Fail(texts::kUnknownCard);
    } else if (opened != KeyClass::Programming &&
               access_.WriteTrailer(kCardSector, settings_.programmingKey, kIssuedUserByte, kZeroKey) != kCardOk) {
        outcome = Fail(texts::kWriteError);
    } else if (access_.WriteBlock(kSettingsBlock, ProgrammingSettingsBlock(settings_, systemKey_)) != kCardOk ||
               access_.WriteBlock(kNumberSettingsBlock, ProgrammingNumberBlock(settings_)) != kCardOk) {
        outcome = Fail(texts::kWriteError);
    } else {
        outcome = Succeed();
    }
    workingSector_ = settings_.workingSector;
    Finish();
    return outcome;
}

Outcome ClassicIssuer::LoadSettings()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    // Cleared first, so any failure below leaves no checksum from an earlier card on show.
    view_.SetChecksum({});
    if (Identify() != KeyClass::Programming)
        return Fail(texts::kNoData);
    // Both blocks first: a card that cannot be read whole, or does not hold a whole settings
    // record (a card keyed but never written, say), changes nothing.
    std::array<Block, 2> blocks{};
    for (int i = 0; i < 2; ++i)
        if (access_.ReadBlock(kSettingsBlock + i, blocks[i]) != kCardOk)
            return Fail(texts::kReadError);
    const std::optional<IssuerSettings> applied = ApplyProgrammingBlock(settings_, blocks[0]);
    // The sector count passed is LastSector()+1, so the stored sector must lie on this card.
    if (!applied || !IsPlausibleProgrammingCard(blocks[0], blocks[1], access_.LastSector() + 1))
        return Fail(texts::kNoData);
    // The number block is applied on top of the settings block's result, and only the combined
    // settings reach the view.
    view_.WriteSettings(ApplyProgrammingNumberBlock(*applied, blocks[1]));
    view_.SetChecksum(ProgrammingChecksum(blocks));
    return Succeed();
}

Outcome ClassicIssuer::ListCard()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    Block block{};
    access_.ReadBlock(kSettingsBlock, block);  // only notices a card that has gone
    view_.SetListing(texts::kListSearching);
    if (access_.SelectCard() != kCardOk) {
        view_.SetListing(texts::kListNoCard);
        return Outcome::Failed;
    }
    if (!access_.IsClassic()) {
        view_.SetListing(texts::kListNotClassic);
        return Outcome::Failed;
    }
    access_.EnableKeys(kIssuerKeys);
    const CardState& card = access_.Card();
    ListFoundCard(std::span(card.uid.data(), card.uidLength), texts::kListFound4, texts::kListFound7);

    // Each sector is labelled by the key entry that opened its first data block, plus what that
    // block holds in the working sector and in sector 1.
    for (int s = 0; s <= access_.LastSector(); ++s) {
        std::string line = Format(texts::kListSector, s);
        if (access_.ReadBlock(FirstDataBlock(s), block) != kCardOk) {
            line += texts::kListUnreadable;
        } else {
            const KeyClass key = access_.OpenedWith();
            if (s == 0) {
                // Sector 0 has no issuer data, so only the opening key is named.
                line += key == KeyClass::System        ? texts::kListWorkKey
                        : key == KeyClass::Transport   ? texts::kListTransportKey
                        : key == KeyClass::Programming ? texts::kListKeyProgramming
                                                       : "";
            } else if (key == KeyClass::System) {
                // Under the system key, only the working sector is checked for an initialisation
                // block or a work card; other sectors show just the key.
                line += s != workingSector_            ? std::string(texts::kListWorkKey)
                        : IsInitialisationBlock(block) ? Format(texts::kListSystemInitialisation, block[15])
                                                       : std::string(texts::kListWorkCard);
            } else if (key == KeyClass::Transport) {
                // The new-readers initialisation card is recognised only in sector 1 under the
                // transport key.
                line += s == kCardSector && IsInitialisationBlock(block)
                            ? Format(texts::kListNewInitialisation, block[15])
                            : std::string(texts::kListTransportKey);
            } else if (key == KeyClass::Programming) {
                // A programming key in sector 1 marks the programming card; in any other sector it
                // names only the key.
                line += s == kCardSector ? texts::kListProgrammingCard : texts::kListKeyProgramming;
            } else {
                line += texts::kListUnreadable;
            }
        }
        view_.AddListingLine(line);
    }
    view_.AddListingLine(texts::kListEnd);
    return Outcome::Done;
}

}  // namespace zelk::issuer
