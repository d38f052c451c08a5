/*
 * Issues Mifare Plus cards through access_, the secured level-4 exchange, and checks level-1 cards
 * through classic_. The issuing operations follow one order. RefreshSettings loads the key table
 * and settings_ from the view. Identify resets the field and finds which key class opens the card.
 * The operation then writes blocks and keys according to that class. Finally, Finish identifies
 * the card again so the status shown matches what was written. Personalise handles a card still at
 * level 0: WritePerso writes every sector key, trailer and configuration key before CommitPerso.
 * PlusTrafficSecret tells which link requests carry keys or the system key block.
 */
#include "zelk/issuer/plus_issuer.h"

#include <algorithm>
#include <numeric>

#include "text_format.h"
#include "zelk/issuer/issuer_texts.h"
#include "zelk/link/card_codes.h"
#include "zelk/link/protocol.h"

namespace zelk::issuer {

namespace {

// Personalisation, the secured reads and writes, and the card's status bytes.
using namespace link::mifare_plus;

// Each sector has a key A and a key B, so personalisation writes 2 * kSectorCount keys starting at
// kFirstSectorKey.
constexpr int kSectorCount = 40;
constexpr std::uint16_t kFirstSectorKey = 0x4000;
constexpr std::uint16_t kFirstConfigurationKey = 0x9000;
constexpr int kConfigurationKeyCount = 5;

// Trailers written at personalisation. At level 3 the card keeps them for the Classic
// interface it may be allowed later; at level 1 they are the Classic trailers proper (transport
// key A and key B, access bits FF 07 80).
constexpr AesBlock kLevel3Trailer{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x78, 0x77,
                                  0x88, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr AesBlock kLevel1Trailer{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                                  0x80, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Written over a block to clear it when a card is deleted.
constexpr Block kZeroBlock{};
// The sector whose keys DeleteCard and MakeProgrammingCard set for a programming card, and where a
// new-readers initialisation block goes.
constexpr int kCardSector = 1;
constexpr int kSettingsBlock = 4;
constexpr int kSystemKeyBlock = 5;
constexpr int kNumberSettingsBlock = 6;

// The system key never travels in clear: block 5 is read and written encrypted.
PlusData SecrecyOf(int block)
{
    return block == kSystemKeyBlock ? PlusData::Encrypted : PlusData::Plain;
}

// The three entries ListCard enables before trying each sector's keys.
constexpr std::uint32_t kIssuerKeys =
    KeyBit(kSystemKeyEntry) | KeyBit(kTransportKeyEntry) | KeyBit(kProgrammingKeyEntry);

}  // namespace

bool PlusTrafficSecret(std::uint8_t command, ByteView request)
{
    namespace protocol = link::protocol;
    // Authentication and key storage requests always count as secret.
    if (command == protocol::cmdAuthenticate || command == protocol::cmdStoreKey)
        return true;
    // The level-4 exchange: option byte, PCB, then the Mifare Plus command and its block number.
    if (command != protocol::cmdLevel4 || request.size() < 3)
        return false;
    const std::uint8_t plus = request[2];
    // Personalisation data and encrypted writes are secret whatever block they name.
    if (plus == kWritePerso || plus == kWriteEncryptedMacAnswer)
        return true;
    const bool blockCommand =
        plus == kReadPlainMacBoth || plus == kReadEncryptedMacBoth || plus == kWritePlainMacAnswer;
    // A plain or MACed block command is secret only for block 5, with the block number read
    // little-endian from bytes 3 and 4; for example, bytes 05 00 match.
    return blockCommand && request.size() >= 5 && (request[3] | request[4] << 8) == kSystemKeyBlock;
}

std::string FormatPlusKey(const AesKey& k)
{
    std::string text;
    for (std::size_t i = 0; i < k.size(); ++i) {
        if (i > 0)
            text += i % 4 == 0 ? '-' : '.';
        text += Format("%2.2X", k[i]);
    }
    return text;
}

std::vector<std::string> PlusKeyPresets(const PlusIssuerKeys& keys)
{
    // The transport key always comes first, followed by the test keys in their stored order.
    std::vector<std::string> presets{FormatPlusKey(kPlusTransportKey) + "    // Default Key"};
    for (const AesKey& k : keys.testKeys)
        presets.push_back(FormatPlusKey(k) + "    // Test Key");
    return presets;
}

std::optional<AesKey> ParsePlusKey(std::string_view text)
{
    AesKey key{};
    // A text that parses to fewer bytes than the key holds gives nullopt.
    if (ParseHex(text, key.data(), key.size()) != key.size())
        return std::nullopt;
    return key;
}

// The log callback reaches view_ through this and forwards every line access_ logs to the view's
// log.
PlusIssuer::PlusIssuer(Transactor& link, IssuerView& view, RandomSource& random)
    : IssuerFlow(view),
      access_(link, random, [this](std::string_view line) { view_.AddLogLine(std::string(line)); }),
      classic_(link)
{
}

// ---- Personalisation ----

bool PlusIssuer::Activate(const char* noCardText)
{
    // The field is reset first, so the select and RATS start from a fresh card state rather than a
    // remembered active card.
    access_.ResetField();
    if (access_.ActivateCard() == kCardOk)
        return true;
    // A card answered the select but not RATS: no ISO 14443-4 card.
    view_.ShowMessage(access_.Card().uidLength != 0 ? texts::kNotPlusCard : noCardText, MessageIcon::Error);
    return false;
}

CardResult PlusIssuer::WritePerso(std::uint16_t address, const AesBlock& data)
{
    // The address follows the command byte little-endian, and then come the 16 data bytes.
    std::array<std::uint8_t, 19> command{kWritePerso, static_cast<std::uint8_t>(address),
                                         static_cast<std::uint8_t>(address >> 8)};
    std::copy(data.begin(), data.end(), command.begin() + 3);
    PlusAnswer answer;
    const CardResult r = access_.SendBlock(command, answer);
    // The data are keys or trailers in clear: the line names the address only.
    Log(Format("WritePerso %4.4x: %2.2x", address, r.code()));
    return r;
}

CardResult PlusIssuer::CommitPerso()
{
    const std::uint8_t command[] = {kCommitPerso};
    PlusAnswer answer;
    const CardResult r = access_.SendBlock(command, answer);
    Log(Format("CommitPerso: %2.2x", r.code()));
    return r;
}

Outcome PlusIssuer::Personalise(PlusLevel level)
{
    // kStatusAlreadySet counts as success, so a value the card already holds does not stop
    // personalisation.
    const auto accepted = [](std::uint8_t r) { return r == kPlusOk || r == kStatusAlreadySet; };
    if (!Activate(CardStatusText(CardKind::NoCard).c_str()))
        return Outcome::Failed;

    bool personalised = false;
    // The first kStatusNotAtLevel0 answer means the card has left level 0; then the trailers,
    // configuration keys and commit are all skipped, and personalised tells FinalCheck so.
    for (int j = 0; j < 2 * kSectorCount; ++j) {
        const std::uint8_t r = WritePerso(static_cast<std::uint16_t>(kFirstSectorKey + j), kPlusTransportKey);
        if (r == kStatusNotAtLevel0) {
            personalised = true;
            break;
        }
        if (!accepted(r))
            return Fail(texts::kKeyWriteFailed);
    }
    if (!personalised) {
        const AesBlock& trailer = level == PlusLevel::Level3 ? kLevel3Trailer : kLevel1Trailer;
        for (int s = 0; s < kSectorCount; ++s)
            if (!accepted(WritePerso(static_cast<std::uint16_t>(cards::classic::trailerOf(s)), trailer)))
                return Fail(texts::kAccessWriteFailed);
        for (int j = 0; j < kConfigurationKeyCount; ++j)
            if (!accepted(WritePerso(static_cast<std::uint16_t>(kFirstConfigurationKey + j), kPlusTransportKey)))
                return Fail(texts::kKeyWriteFailed);
        // Only kPlusOk is accepted from the commit; here kStatusAlreadySet counts as a failure.
        if (CommitPerso() != kPlusOk)
            return Fail(texts::kCommitFailed);
    }

    // The card is selected and asked for RATS again before any check.
    if (!Activate(texts::kCardLost))
        return Outcome::Failed;
    // A level-1 card is checked only with Classic commands through classic_, after the Plus field
    // is reset.
    if (level == PlusLevel::Level1) {
        access_.ResetField();
        return Level1Check();
    }
    bool noSwitchKey = false;
    // The level-3 switch key is authenticated with the transport key. kStatusAlreadySet is taken
    // as a card with no switch key, and any other failure stops here.
    const std::uint8_t r = access_.AuthenticateKey(kPlusTransportKey, kLevel3SwitchKey);
    if (r == kStatusAlreadySet)
        noSwitchKey = true;
    else if (r != kPlusOk)
        return Fail(texts::kSwitchFailed);
    // The field reset and reactivation end this authentication's session before the final check.
    access_.ResetField();
    access_.ActivateCard();
    return FinalCheck(personalised, noSwitchKey);
}

Outcome PlusIssuer::FinalCheck(bool alreadyPersonalised, bool noSwitchKey)
{
    const std::uint16_t sector0KeyA = PlusKeyA(0);
    // This branch is taken only by a card that was past level 0 and had no switch key. It always
    // ends in Fail: kFinalCheckFailed when sector 0 opens with neither key, kAlreadyLevel3 when it
    // opens.
    if (alreadyPersonalised && noSwitchKey) {
        // A card personalised before: its sector 0 may carry the transport key or, after the
        // test procedure, the last test key.
        if (access_.AuthenticateKey(kPlusTransportKey, sector0KeyA) != kPlusOk &&
            access_.AuthenticateKey(view_.ReadSettings().plusKeys.testKeys.back(), sector0KeyA) != kPlusOk)
            return Fail(texts::kFinalCheckFailed);
        return Fail(texts::kAlreadyLevel3);
    }
    // Every other card must open sector 0's key A with the transport key.
    if (access_.AuthenticateKey(kPlusTransportKey, sector0KeyA) != kPlusOk)
        return Fail(texts::kFinalCheckFailed);
    view_.ShowMessage(texts::kPersonalised, MessageIcon::Information);
    return Outcome::Done;
}

Outcome PlusIssuer::Level1Check()
{
    // A level-1 card answers Mifare Classic commands only: its sector 0 must open with the
    // transport key as a Classic key A.
    classic_.Keys()[kTransportKeyEntry] = {cards::classic::kTransportKey, kTryAsKeyA};
    classic_.ResetField();
    Block block{};
    if (classic_.SelectCard() != kCardOk)
        return Fail(texts::kFinalCheckFailed);
    classic_.EnableKeys(KeyBit(kTransportKeyEntry));
    const std::uint8_t r = classic_.ReadBlock(FirstDataBlock(0), block);
    Log(Format("Mifare Classic sector 0, transport key: %2.2x", r));
    // A successful read is not enough: the entry that opened the sector must be the transport
    // entry.
    const bool opened = r == kCardOk && classic_.OpenedWith() == KeyClass::Transport;
    // The field is reset whether or not the check passed.
    classic_.ResetField();
    if (!opened)
        return Fail(texts::kFinalCheckFailed);
    view_.ShowMessage(texts::kPersonalised, MessageIcon::Information);
    return Outcome::Done;
}

// ---- Settings and identification ----

bool PlusIssuer::RefreshSettings()
{
    // read is kept unchanged, so AdoptSettings can tell whether anything must be written back.
    const IssuerSettings read = view_.ReadSettings();
    IssuerSettings s = WithNumberModeRules(read);
    PlusKeyTable& keys = access_.Keys();
    // The table is refilled on every call, and the transport and programming entries are set
    // before the system key text is checked.
    keys[kTransportKeyEntry] = kPlusTransportKey;
    keys[kProgrammingKeyEntry] = s.plusKeys.programmingKey;
    const std::optional<AesKey> key = ParsePlusKey(s.systemKey);
    // With an unparsable system key, settings_ keeps its previous values, although the table
    // already holds the new transport and programming keys.
    if (!key) {
        view_.ShowMessage(texts::kBadPlusKeyLength, MessageIcon::Error);
        return false;
    }
    keys[kSystemKeyEntry] = *key;
    systemKey_ = *key;
    AdoptSettings(read, s);
    return true;
}

KeyClass PlusIssuer::IdentifyCard()
{
    if (!RefreshSettings())
        return KeyClass::None;
    return Identify();
}

KeyClass PlusIssuer::Identify()
{
    // Cleared on every call and set only in the new-readers initialisation branch; DeleteCard
    // reads it after Identify.
    newReaderInitialisation_ = false;
    access_.ResetField();
    if (access_.ActivateCard() != kCardOk) {
        view_.SetCardStatus(CardStatusText(CardKind::NoCard));
        return KeyClass::None;
    }
    Block block{};
    // The programming key is tried alone first, so a settings block it opens is recognised before
    // the other keys are tried.
    access_.EnableKeys(KeyBit(kProgrammingKeyEntry));
    if (access_.ReadPlusBlock(kSettingsBlock, block) == kCardOk && access_.OpenedWith() == KeyClass::Programming) {
        view_.SetCardStatus(CardStatusText(CardKind::Programming));
        return KeyClass::Programming;
    }
    access_.EnableKeys(KeyBit(kTransportKeyEntry) | KeyBit(kSystemKeyEntry));
    bool transport = false;
    // A transport result is only noted here, because the settings block is still checked for a
    // new-readers initialisation block, which takes precedence.
    if (access_.ReadPlusBlock(FirstWorkingBlock(), block) == kCardOk) {
        switch (access_.OpenedWith()) {
        case KeyClass::Transport:
            view_.SetCardStatus(CardStatusText(CardKind::Clean));
            transport = true;
            break;
        case KeyClass::System: ShowSystemSector(block); return KeyClass::System;
        default: break;
        }
    }
    access_.EnableKeys(KeyBit(kTransportKeyEntry));
    // Block 4 must open with the transport key and hold an initialisation block; its byte 15 goes
    // into the status text.
    if (access_.ReadPlusBlock(kSettingsBlock, block) == kCardOk && access_.OpenedWith() == KeyClass::Transport &&
        IsInitialisationBlock(block)) {
        newReaderInitialisation_ = true;
        view_.SetCardStatus(CardStatusText(CardKind::NewReadersInitialisation, block[15]));
        return KeyClass::Transport;
    }
    if (transport) {
        // The last authentication is the working sector's again, as the writes that follow expect.
        access_.ReadPlusBlock(FirstWorkingBlock(), block);
        return KeyClass::Transport;
    }
    view_.SetCardStatus(CardStatusText(CardKind::Unknown));
    return KeyClass::None;
}

void PlusIssuer::Finish()
{
    // Identify is run without RefreshSettings, so the same key table reports the card's state
    // after the operation's writes.
    Identify();
}

// ---- Issuing ----

bool PlusIssuer::WriteSectorKeys(int sector, int entry)
{
    // Key A is written before key B, and key B only if key A succeeded; a failure on B leaves key
    // A already changed.
    return access_.WritePlusKey(sector, entry, false) == kCardOk &&
           access_.WritePlusKey(sector, entry, true) == kCardOk;
}

Outcome PlusIssuer::WriteNumber()
{
    // In this mode the readers take the UID: the card carries no number.
    if (settings_.numberMode == nmUidOnAuthentication)
        return Outcome::Done;
    const Block number = WorkCardNumberBlock(settings_, {});
    if (access_.WritePlusBlock(FirstWorkingBlock(), number) != kCardOk)
        return Fail(texts::kWriteError);
    // Only a written number advances the code; CountCode shows kOk or the last-code warning when
    // counting is on.
    return CountCode();
}

Outcome PlusIssuer::MakeWorkCard()
{
    // The system key must be neither the transport key nor zero before any card is touched.
    if (!RefreshSettings() || !WorkCardAllowed(SystemKeyIsTransportKey()) || !SystemKeySet(SystemKeyIsZero()))
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::Transport:
        // A card whose keys are not all the system key cannot be read by the readers: no
        // number and no code for it.
        outcome = WriteSectorKeys(settings_.workingSector, kSystemKeyEntry) ? WriteNumber() : Fail(texts::kWriteError);
        break;
    case KeyClass::System: outcome = WriteNumber(); break;
    case KeyClass::Programming: outcome = Fail(texts::kProgrammingCard, MessageIcon::Warning); break;
    case KeyClass::None: outcome = Fail(texts::kUnknownCard); break;
    }
    // Finish runs for every class, also after a failure.
    Finish();
    return outcome;
}

Outcome PlusIssuer::DeleteCard()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::Transport: {
        // The working block is zeroed first, and a failure there stops the deletion before block 4
        // is touched.
        if (access_.WritePlusBlock(FirstWorkingBlock(), kZeroBlock) != kCardOk) {
            outcome = Fail(texts::kWriteError);
            break;
        }
        // Block 4 is cleared in any case; when it held an initialisation block the card is
        // only clean once that write is done.
        const bool cleared = access_.WritePlusBlock(kSettingsBlock, kZeroBlock) == kCardOk;
        if (newReaderInitialisation_ && !cleared) {
            outcome = Fail(texts::kWriteError);
            break;
        }
        // kAlreadyClean is shown for a card without a new-readers initialisation block, even when
        // the block 4 write failed.
        view_.ShowMessage(newReaderInitialisation_ ? texts::kOk : texts::kAlreadyClean, MessageIcon::Information);
        outcome = Outcome::Done;
        break;
    }
    case KeyClass::Programming:
        // Cancelling returns before Finish, so the card is not identified again.
        if (!ConfirmProgrammingCardDeletion())
            return Outcome::Cancelled;
        // The three blocks are zeroed, block 5 encrypted, before kCardSector's keys go back to the
        // transport key; the first failure stops the chain.
        if (access_.WritePlusBlock(kSettingsBlock, kZeroBlock) != kCardOk ||
            access_.WritePlusBlock(kSystemKeyBlock, kZeroBlock, PlusData::Encrypted) != kCardOk ||
            access_.WritePlusBlock(kNumberSettingsBlock, kZeroBlock) != kCardOk ||
            !WriteSectorKeys(kCardSector, kTransportKeyEntry)) {
            outcome = Fail(texts::kWriteError);
        } else {
            outcome = Succeed();
        }
        break;
    case KeyClass::System:
        // The number is cleared first, and then both working-sector keys go back to the transport
        // key.
        if (access_.WritePlusBlock(FirstWorkingBlock(), kZeroBlock) != kCardOk ||
            !WriteSectorKeys(settings_.workingSector, kTransportKeyEntry)) {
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

Outcome PlusIssuer::MakeInitialisationCard(InitialisationCard which)
{
    if (!RefreshSettings())
        return Outcome::Failed;
    const bool forNewReaders = which == InitialisationCard::NewReaders;
    // New-readers cards skip the system key checks: their block goes to kCardSector, whose keys
    // stay the transport key.
    if (!forNewReaders && (!SystemKeyUsable(SystemKeyIsTransportKey()) || !SystemKeySet(SystemKeyIsZero())))
        return Outcome::Failed;
    const int sector = forNewReaders ? kCardSector : settings_.workingSector;
    // The block carries settings_.cell, which AdoptSettings has already kept within 0..kMaxCell.
    const Block initialisation = InitialisationBlock(settings_.cell);
    Outcome outcome = Outcome::Failed;
    switch (Identify()) {
    case KeyClass::Transport:
        // Only a card for the existing readers also has its sector rekeyed with the system key,
        // and only after the block was written.
        if (access_.WritePlusBlock(FirstDataBlock(sector), initialisation) != kCardOk ||
            (!forNewReaders && !WriteSectorKeys(sector, kSystemKeyEntry))) {
            outcome = Fail(texts::kWriteError);
        } else {
            outcome = Succeed();
        }
        break;
    case KeyClass::System:
        // A work card cannot become a new-readers card, but a system-key initialisation card is
        // written over its working block's number.
        if (forNewReaders) {
            outcome = Fail(texts::kWorkCardDeleteFirst);
        } else if (access_.WritePlusBlock(FirstWorkingBlock(), initialisation) != kCardOk) {
            outcome = Fail(texts::kWriteError);
        } else {
            outcome = Succeed();
        }
        break;
    case KeyClass::Programming: outcome = Fail(texts::kProgrammingCard, MessageIcon::Warning); break;
    case KeyClass::None: outcome = Fail(texts::kUnknownCard); break;
    }
    Finish();
    return outcome;
}

Outcome PlusIssuer::MakeProgrammingCard()
{
    if (!RefreshSettings() || !ProgrammingCardAllowed(SystemKeyIsTransportKey(), SystemKeyIsZero()))
        return Outcome::Failed;

    // Block 4 as on a Classic programming card up to byte 6; the key lies in block 5 instead.
    Block settingsBlock = ProgrammingSettingsBlock(settings_, Key{});
    // Byte 7 holds kPlusClassicAllowedByte with bit 0 set when classicAllowed.
    settingsBlock[7] = static_cast<std::uint8_t>(kPlusClassicAllowedByte | (settings_.classicAllowed ? 1 : 0));
    Block keyBlock{};
    // Block 5 takes the system key as RefreshSettings parsed it, and the rest stays zero.
    std::copy(systemKey_.begin(), systemKey_.end(), keyBlock.begin());

    Outcome outcome = Outcome::Failed;
    const KeyClass opened = Identify();
    if (opened == KeyClass::None) {
        outcome = Fail(texts::kUnknownCard);
    } else if (opened != KeyClass::Programming && !WriteSectorKeys(kCardSector, kProgrammingKeyEntry)) {
        outcome = Fail(texts::kWriteError);
    } else if (access_.WritePlusBlock(kSettingsBlock, settingsBlock) != kCardOk ||
               access_.WritePlusBlock(kSystemKeyBlock, keyBlock, PlusData::Encrypted) != kCardOk ||
               access_.WritePlusBlock(kNumberSettingsBlock, ProgrammingNumberBlock(settings_)) != kCardOk) {
        outcome = Fail(texts::kWriteError);
    } else {
        outcome = Succeed();
    }
    Finish();
    return outcome;
}

Outcome PlusIssuer::LoadSettings()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    // The checksum is cleared first, so a failed load leaves none shown.
    view_.SetChecksum({});
    if (Identify() != KeyClass::Programming)
        return Fail(texts::kNoData);
    // All three blocks first: a card that cannot be read whole changes nothing.
    std::array<Block, 3> blocks{};
    for (int i = 0; i < 3; ++i) {
        const int block = kSettingsBlock + i;
        // Through SecrecyOf, block 5 is read encrypted and blocks 4 and 6 plain.
        if (access_.ReadPlusBlock(block, blocks[i], SecrecyOf(block)) != kCardOk)
            return Fail(texts::kReadError);
    }
    // A card keyed but never (or only partly) written holds no settings record.
    std::optional<IssuerSettings> applied = ApplyProgrammingBlock(settings_, blocks[0]);
    if (!applied || !IsPlausiblePlusProgrammingCard(blocks[0], blocks[1], blocks[2], access_.SectorCount()))
        return Fail(texts::kNoData);
    AesKey key{};
    std::copy_n(blocks[1].begin(), key.size(), key.begin());
    const auto& k = blocks[1];
    // The system key text is built from block 5's first 16 bytes in dotted form, with a dash after
    // every fourth byte, which ParsePlusKey reads back.
    applied->systemKey = Format(
        "%2.2x.%2.2x.%2.2x.%2.2x-%2.2x.%2.2x.%2.2x.%2.2x-%2.2x.%2.2x.%2.2x.%2.2x-"
        "%2.2x.%2.2x.%2.2x.%2.2x",
        k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8], k[9], k[10], k[11], k[12], k[13], k[14], k[15]);
    // The number settings from block 6 are applied last, on top of those from block 4.
    settings_ = ApplyProgrammingNumberBlock(*applied, blocks[2]);
    view_.WriteSettings(settings_);
    // The checksum over all three blocks is shown only after the settings reach the view.
    view_.SetChecksum(ProgrammingChecksum(blocks));
    return Succeed();
}

Outcome PlusIssuer::ListCard()
{
    if (!RefreshSettings())
        return Outcome::Failed;
    // Identify sets the card status, and ActivateCard then returns at once while the card is still
    // active.
    Identify();
    view_.SetListing(texts::kListSearching);
    if (access_.ActivateCard() != kCardOk) {
        view_.SetListing(texts::kListNoCard);
        return Outcome::Failed;
    }
    // All three issuer entries are enabled, so each key is reported by whichever entry opens it.
    access_.EnableKeys(kIssuerKeys);
    const PlusCardState& card = access_.Card();
    ListFoundCard(std::span(card.uid.data(), card.uidLength), texts::kListPlusFound4, texts::kListPlusFound7);

    const auto keyText = [this](std::uint16_t keyNumber, const char* letter) {
        // A key that no enabled entry opens shows as its letter with "?".
        if (access_.AuthenticateSector(keyNumber) != kCardOk)
            return std::string(letter) + "?";
        switch (access_.OpenedWith()) {
        case KeyClass::Transport: return std::string("Transport Key ") + letter;
        case KeyClass::Programming: return std::string("Key ") + letter + " Programming";
        case KeyClass::System: return std::string("Work Key ") + letter;
        default: return std::string(letter) + "?";
        }
    };
    // Each sector's key A and key B are authenticated in turn; AuthenticateSector reuses a session
    // only for the same key number, so every key costs a fresh authentication.
    for (int s = 0; s < kSectorCount; ++s)
        view_.AddListingLine(Format(texts::kListSector, s) + keyText(PlusKeyA(s), "A") + texts::kListKeySeparator +
                             keyText(PlusKeyB(s), "B"));
    view_.AddListingLine(texts::kListEnd);
    return Outcome::Done;
}

}  // namespace zelk::issuer
