/*
 * Handles the field-level work on one contactless card through the reader link: selecting it,
 * opening sectors with the enabled entries of a key table, reading and writing blocks, and telling
 * which key entry opened the last sector. The selection and the last key used are held in card_. A
 * failing card command clears the selected flag, so the next Authenticate reselects before trying
 * keys again. Keys are tried in a fixed order: those held in the reader's key memory first, then
 * those sent with the request, key B before key A in each group.
 */
#include "zelk/issuer/classic_card_access.h"

#include <algorithm>

#include "zelk/link/protocol.h"
#include "zelk/link/requests.h"

namespace zelk::issuer {

namespace protocol = link::protocol;
namespace requests = link::requests;
namespace classic = cards::classic;
using classic::KeyType;

namespace {

constexpr std::size_t kShortestSelectAnswer = 7;  // ATQA, SAK and a 4-byte UID
constexpr int kSelectTries = 3;

bool AllZero(const Key& key)
{
    return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

CardResult SelectFieldCard(Transactor& link, CardIdentity& card)
{
    std::uint8_t r = kLinkFailure;
    // Up to three select attempts. RxLength is cleared before each, so a failed try leaves no
    // stale answer length behind.
    for (int i = 0; i < kSelectTries && r != 0; ++i) {
        link.RxLength = 0;
        r = link.Transact(requests::select());
    }
    if (r != 0)
        return kCardGone;
    if (link.RxLength < kShortestSelectAnswer) {
        // Only ATQA and SAK: nothing the issuer can address.
        link.Transact(requests::halt());
        return kCardGone;
    }
    // The answer is ATQA, little-endian, then SAK, then the UID. UID bytes beyond the capacity of
    // card.uid are dropped.
    card.atqa = static_cast<std::uint16_t>(link.RxData[0] | link.RxData[1] << 8);
    card.sak = link.RxData[2];
    card.uidLength = static_cast<std::uint8_t>(std::min<std::size_t>(link.RxLength - 3, card.uid.size()));
    std::copy_n(link.RxData.begin() + 3, card.uidLength, card.uid.begin());
    return kCardOk;
}

CardResult ClassicCardAccess::SelectCard()
{
    // A card still marked selected is reused as it is. Otherwise card_ is cleared first, so no
    // UID, sector or key choice from an earlier card survives.
    if (card_.selected)
        return kCardOk;
    card_ = {};
    if (SelectFieldCard(link_, card_) != kCardOk)
        return kCardGone;
    card_.selected = true;
    return kCardOk;
}

bool ClassicCardAccess::TryKeyMemory(std::uint8_t keyFlag, KeyType type, std::uint8_t block, AuthKind kind,
                                     CardResult& result, bool& tried)
{
    requests::KeyMemoryMask mask{};
    // An entry is offered only if it is enabled, stored in reader key memory, and flagged for the
    // key type being tried.
    const auto inMemory = [&](std::size_t i) {
        return Enabled(i) && (keys_[i].flags & kInKeyMemory) && (keys_[i].flags & keyFlag);
    };
    bool any = false;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!inMemory(i))
            continue;
        const int index = keys_[i].flags & kKeyMemoryIndex;
        // Each reader slot is one bit: slot 10 sets bit 2 of mask[1].
        mask[index / 8] |= static_cast<std::uint8_t>(1 << (index % 8));
        any = true;
    }
    // Nothing to offer: tried stays untouched and the next step in the chain runs.
    if (!any)
        return false;
    tried = true;
    result = CardResult{link_.Transact(requests::authenticateFromKeyMemory(type, block, mask))};
    if (result == 0) {
        // The reader says which of the offered indexes fitted.
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            // An empty reply gives no index, and the first offered entry is then recorded.
            if (inMemory(i) && (link_.RxLength == 0 || (keys_[i].flags & kKeyMemoryIndex) == link_.RxData[0])) {
                card_.keyIndex = static_cast<std::uint8_t>(i);
                break;
            }
        }
        card_.authKind = kind;
        return true;
    }
    // A failed authentication needs a reselect before the next attempt. If that fails, the card
    // has gone and true stops the chain with kCardGone.
    if (link_.Transact(requests::reselect()) != 0) {
        card_.selected = false;
        result = kCardGone;
        return true;
    }
    return false;
}

bool ClassicCardAccess::TryGivenKeys(std::uint8_t keyFlag, KeyType type, std::uint8_t block, AuthKind kind,
                                     CardResult& result, bool& tried)
{
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        // Disabled entries, entries not flagged for this key type, and all-zero keys are skipped;
        // each remaining key costs one authentication and, on failure, one reselect.
        if (!Enabled(i) || !(keys_[i].flags & keyFlag) || AllZero(keys_[i].key))
            continue;
        tried = true;
        result = CardResult{link_.Transact(requests::authenticate(type, block, keys_[i].key))};
        if (result == 0) {
            card_.keyIndex = static_cast<std::uint8_t>(i);
            card_.authKind = kind;
            return true;
        }
        if (link_.Transact(requests::reselect()) != 0) {
            card_.selected = false;
            result = kCardGone;
            return true;
        }
    }
    return false;
}

CardResult ClassicCardAccess::Authenticate(int block)
{
    const int sector = classic::sectorOfBlock(block);
    // A deselected card is reselected here, because every failed command clears the selected flag.
    if (!card_.selected) {
        card_.authKind = akNone;
        if (link_.Transact(requests::reselect()) != 0)
            return kCardGone;
        card_.selected = true;
    } else if (IsClassic() && sector == card_.sector && Enabled(card_.keyIndex) &&
               (keys_[card_.keyIndex].flags & card_.authKind)) {
        return kCardOk;
    }
    // Only classic cards need sector authentication; any other card passes straight through.
    if (!IsClassic())
        return kCardOk;

    card_.authKind = akNone;
    const auto at = static_cast<std::uint8_t>(block);
    CardResult result;
    bool tried = false;
    // The chain stops at the first step that opens the sector or loses the card; result then holds
    // that outcome.
    const bool ended = TryKeyMemory(kTryAsKeyB, KeyType::B, at, akMemoryKeyB, result, tried) ||
                       TryKeyMemory(kTryAsKeyA, KeyType::A, at, akMemoryKeyA, result, tried) ||
                       TryGivenKeys(kTryAsKeyB, KeyType::B, at, akGivenKeyB, result, tried) ||
                       TryGivenKeys(kTryAsKeyA, KeyType::A, at, akGivenKeyA, result, tried);
    // The sector is recorded even on failure; authKind is akNone then, so the shortcut above
    // cannot reuse it.
    card_.sector = static_cast<std::uint8_t>(sector);
    if (ended)
        return result;
    // Nothing opened the sector. With no key tried at all the sector is not open either: that
    // is a failure too, not a success that would let reads and writes go out unauthenticated.
    return tried ? result : kNoKeyToTry;
}

CardResult ClassicCardAccess::ReadBlock(int block, Block& data)
{
    if (const CardResult r = Authenticate(block); r != kCardOk)
        return r;
    // Any failing read clears the selected flag, so the next access reselects and authenticates
    // from scratch.
    if (const std::uint8_t r = link_.Transact(requests::readBlock(static_cast<std::uint8_t>(block))); r != 0) {
        card_.selected = false;
        return CardResult{r};
    }
    // A short answer is reported as a wrong length instead of copying bytes that were not
    // received.
    if (link_.RxLength < data.size()) {
        card_.selected = false;
        return CardResult{protocol::rcWrongLength};
    }
    std::copy_n(link_.RxData.begin(), data.size(), data.begin());
    return kCardOk;
}

CardResult ClassicCardAccess::WriteBlock(int block, const Block& data)
{
    if (const CardResult r = Authenticate(block); r != kCardOk)
        return r;
    if (const std::uint8_t r = link_.Transact(requests::writeBlock(static_cast<std::uint8_t>(block), data)); r != 0) {
        card_.selected = false;
        return CardResult{r};
    }
    return kCardOk;
}

CardResult ClassicCardAccess::WriteTrailer(int sector, const Key& keyA, std::uint8_t userByte, const Key& keyB)
{
    // An all-zero key A is refused with kTrailerRefused before anything is written.
    if (AllZero(keyA))
        return kTrailerRefused;
    // Every trailer written gets the transport access bits; only the keys and the user byte vary.
    return WriteBlock(classic::trailerOf(sector),
                      classic::makeTrailer(keyA, classic::kTransportAccess, keyB, userByte));
}

void ClassicCardAccess::ResetField()
{
    link_.Transact(requests::resetField());
    // Clearing card_ drops the selection, so the next SelectCard performs a full select.
    card_ = {};
}

KeyClass ClassicCardAccess::OpenedWith() const
{
    // Only an authenticated sector counts; the key entry index alone says nothing after a failure.
    if (card_.authKind == akNone)
        return KeyClass::None;
    switch (card_.keyIndex) {
    case kSystemKeyEntry: return KeyClass::System;
    case kTransportKeyEntry: return KeyClass::Transport;
    case kProgrammingKeyEntry: return KeyClass::Programming;
    default: return KeyClass::None;
    }
}

}  // namespace zelk::issuer
