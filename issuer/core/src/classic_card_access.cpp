#include "zelk/issuer/classic_card_access.h"

#include <algorithm>

#include "zelk/link/protocol.h"

namespace zelk::issuer {

namespace protocol = link::protocol;
namespace classic = cards::classic;

namespace {

// First byte of an authentication request.
enum AuthMode : std::uint8_t { amMemoryKeyA = 0, amMemoryKeyB = 1, amGivenKeyA = 2, amGivenKeyB = 3 };

constexpr std::uint8_t kSelectAll = 0x00;         // REQA: cards not halted
constexpr std::size_t kShortestSelectAnswer = 7;  // ATQA, SAK and a 4-byte UID
constexpr int kSelectTries = 3;

bool AllZero(const Key& key)
{
    return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::uint8_t SelectFieldCard(Transactor& link, CardIdentity& card)
{
    std::uint8_t r = kLinkFailure;
    for (int i = 0; i < kSelectTries && r != 0; ++i) {
        link.TxData[0] = kSelectAll;
        link.RxLength = 0;
        r = link.Transact(protocol::cmdSelect, 1);
    }
    if (r != 0)
        return kCardGone;
    if (link.RxLength < kShortestSelectAnswer) {
        // Only ATQA and SAK: nothing the issuer can address.
        link.Transact(protocol::cmdHalt, 0);
        return kCardGone;
    }
    card.atqa = static_cast<std::uint16_t>(link.RxData[0] | link.RxData[1] << 8);
    card.sak = link.RxData[2];
    card.uidLength = static_cast<std::uint8_t>(std::min<std::size_t>(link.RxLength - 3, card.uid.size()));
    std::copy_n(link.RxData.begin() + 3, card.uidLength, card.uid.begin());
    return kCardOk;
}

std::uint8_t ClassicCardAccess::SelectCard()
{
    if (card_.selected)
        return kCardOk;
    card_ = {};
    if (SelectFieldCard(link_, card_) != kCardOk)
        return kCardGone;
    card_.selected = true;
    return kCardOk;
}

bool ClassicCardAccess::TryKeyMemory(std::uint8_t keyFlag, std::uint8_t mode, AuthKind kind, std::uint8_t& result,
                                     bool& tried)
{
    auto& tx = link_.TxData;
    std::fill_n(tx.begin() + 2, 6, std::uint8_t{0});
    const auto inMemory = [&](std::size_t i) {
        return Enabled(i) && (keys_[i].flags & kInKeyMemory) && (keys_[i].flags & keyFlag);
    };
    bool any = false;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!inMemory(i))
            continue;
        const int index = keys_[i].flags & kKeyMemoryIndex;
        tx[2 + index / 8] |= static_cast<std::uint8_t>(1 << (index % 8));
        any = true;
    }
    if (!any)
        return false;
    tx[0] = mode;
    tried = true;
    result = link_.Transact(protocol::cmdAuthenticate, 8);
    if (result == 0) {
        // The reader says which of the offered indexes fitted.
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            if (inMemory(i) && (link_.RxLength == 0 || (keys_[i].flags & kKeyMemoryIndex) == link_.RxData[0])) {
                card_.keyIndex = static_cast<std::uint8_t>(i);
                break;
            }
        }
        card_.authKind = kind;
        return true;
    }
    if (link_.Transact(protocol::cmdReselect, 0) != 0) {
        card_.selected = false;
        result = kCardGone;
        return true;
    }
    return false;
}

bool ClassicCardAccess::TryGivenKeys(std::uint8_t keyFlag, std::uint8_t mode, AuthKind kind, std::uint8_t& result,
                                     bool& tried)
{
    auto& tx = link_.TxData;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!Enabled(i) || !(keys_[i].flags & keyFlag) || AllZero(keys_[i].key))
            continue;
        tx[0] = mode;
        std::copy(keys_[i].key.begin(), keys_[i].key.end(), tx.begin() + 2);
        tried = true;
        result = link_.Transact(protocol::cmdAuthenticate, 8);
        if (result == 0) {
            card_.keyIndex = static_cast<std::uint8_t>(i);
            card_.authKind = kind;
            return true;
        }
        if (link_.Transact(protocol::cmdReselect, 0) != 0) {
            card_.selected = false;
            result = kCardGone;
            return true;
        }
    }
    return false;
}

std::uint8_t ClassicCardAccess::Authenticate(int block)
{
    const int sector = classic::sectorOfBlock(block);
    if (!card_.selected) {
        card_.authKind = akNone;
        if (link_.Transact(protocol::cmdReselect, 0) != 0)
            return kCardGone;
        card_.selected = true;
    } else if (IsClassic() && sector == card_.sector && Enabled(card_.keyIndex) &&
               (keys_[card_.keyIndex].flags & card_.authKind)) {
        return kCardOk;
    }
    if (!IsClassic())
        return kCardOk;

    card_.authKind = akNone;
    auto& tx = link_.TxData;
    tx[1] = static_cast<std::uint8_t>(block);
    std::uint8_t result = 0;
    bool tried = false;
    const bool ended = TryKeyMemory(kTryAsKeyB, amMemoryKeyB, akMemoryKeyB, result, tried) ||
                       TryKeyMemory(kTryAsKeyA, amMemoryKeyA, akMemoryKeyA, result, tried) ||
                       TryGivenKeys(kTryAsKeyB, amGivenKeyB, akGivenKeyB, result, tried) ||
                       TryGivenKeys(kTryAsKeyA, amGivenKeyA, akGivenKeyA, result, tried);
    card_.sector = static_cast<std::uint8_t>(sector);
    tx[0] = static_cast<std::uint8_t>(block);
    if (ended)
        return result;
    // Nothing opened the sector. With no key tried at all the sector is not open either: that
    // is a failure too, not a success that would let reads and writes go out unauthenticated.
    return tried ? result : kNoKeyToTry;
}

std::uint8_t ClassicCardAccess::ReadBlock(int block, Block& data)
{
    if (const std::uint8_t r = Authenticate(block); r != 0)
        return r;
    link_.TxData[0] = static_cast<std::uint8_t>(block);
    if (const std::uint8_t r = link_.Transact(protocol::cmdReadBlock, 1); r != 0) {
        card_.selected = false;
        return r;
    }
    if (link_.RxLength < data.size()) {
        card_.selected = false;
        return protocol::rcWrongLength;
    }
    std::copy_n(link_.RxData.begin(), data.size(), data.begin());
    return kCardOk;
}

std::uint8_t ClassicCardAccess::WriteBlock(int block, const Block& data)
{
    if (const std::uint8_t r = Authenticate(block); r != 0)
        return r;
    link_.TxData[0] = static_cast<std::uint8_t>(block);
    std::copy(data.begin(), data.end(), link_.TxData.begin() + 1);
    if (const std::uint8_t r = link_.Transact(protocol::cmdWriteBlock, 1 + data.size()); r != 0) {
        card_.selected = false;
        return r;
    }
    return kCardOk;
}

std::uint8_t ClassicCardAccess::WriteTrailer(int sector, const Key& keyA, std::uint8_t userByte, const Key& keyB)
{
    if (AllZero(keyA))
        return kTrailerRefused;
    return WriteBlock(classic::trailerOf(sector),
                      classic::makeTrailer(keyA, classic::kTransportAccess, keyB, userByte));
}

void ClassicCardAccess::ResetField()
{
    link_.Transact(protocol::cmdResetField, 0);
    card_ = {};
}

KeyClass ClassicCardAccess::OpenedWith() const
{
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
