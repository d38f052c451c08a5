/*
 * Keeps the state handling shared by every simulated card and builds a card from a type and a UID.
 * A card moves between Idle, Active and Halt as requests, selects and halts arrive, and each move
 * resets its session through resetSession. Operations a card type does not override answer
 * NotSupported, or give no level-4 answer at all.
 */
#include "zelk/readersim/card.h"

#include <algorithm>

#include "zelk/readersim/classic_card.h"
#include "zelk/readersim/hitag_transponder.h"
#include "zelk/readersim/iso14443_4_card.h"
#include "zelk/readersim/iso15693_tag.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/readersim/ultralight_card.h"

namespace zelk::sim {

const char* describe(CardStatus s)
{
    switch (s) {
    case CardStatus::Ok: return "done";
    case CardStatus::NoCard: return "no card";
    case CardStatus::AuthRefused: return "authentication refused";
    case CardStatus::AccessDenied: return "access denied";
    case CardStatus::ValueFormat: return "not a value block";
    case CardStatus::NoSuchBlock: return "no such block";
    case CardStatus::NotAuthenticated: return "sector not authenticated";
    case CardStatus::NotSupported: return "not supported by the card";
    case CardStatus::BadAccessBits: return "malformed access bits";
    case CardStatus::NoValueLoaded: return "no value to transfer";
    }
    return "unknown";
}

const char* cardTypeName(CardType type)
{
    switch (type) {
    case CardType::Classic1K: return "classic1k";
    case CardType::Classic4K: return "classic4k";
    case CardType::Ultralight: return "ultralight";
    case CardType::Plus2K: return "plus2k";
    case CardType::Plus4K: return "plus4k";
    case CardType::Iso14443_4: return "iso14443-4";
    case CardType::Iso15693: return "iso15693";
    case CardType::HitagS: return "hitags";
    }
    return "?";
}

namespace {
// This order is the order parseCardType tries and cardTypeNames lists.
constexpr CardType kCardTypes[] = {CardType::Classic1K, CardType::Classic4K,  CardType::Ultralight, CardType::Plus2K,
                                   CardType::Plus4K,    CardType::Iso14443_4, CardType::Iso15693,   CardType::HitagS};
}  // namespace

std::optional<CardType> parseCardType(std::string_view name)
{
    for (CardType t : kCardTypes)
        if (name == cardTypeName(t))
            return t;
    return std::nullopt;
}

// Joins the names with ", ", giving "classic1k, classic4k, ultralight, ...".
std::string cardTypeNames()
{
    std::string s;
    for (CardType t : kCardTypes)
        s += (s.empty() ? "" : ", ") + std::string(cardTypeName(t));
    return s;
}

std::string Card::stateName() const
{
    // Idle, and any other state, gives an empty string.
    return state_ == PiccState::Active ? "selected" : state_ == PiccState::Halt ? "halted" : "";
}

// Memory starts zero-filled with blocks * blockSize bytes; for example, 64 blocks of 16 bytes make
// 1024.
Card::Card(CardType type, Bytes uid, std::size_t blocks, std::size_t blockSize)
    : type_(type), uid_(std::move(uid)), blockSize_(blockSize), memory_(blocks * blockSize, 0)
{
}

// A block number out of range or data of the wrong length is ignored without any report.
void Card::setBlock(std::size_t n, ByteView bytes)
{
    if (n < blockCount() && bytes.size() == blockSize_)
        std::copy(bytes.begin(), bytes.end(), blockData(n));
}

void Card::powerUp()
{
    state_ = PiccState::Idle;
    wokenFromHalt_ = false;
    resetSession();
}

// A plain request (wakeUp false) reaches only idle cards; a wake-up also reaches halted ones.
bool Card::answersRequest(bool wakeUp) const
{
    return state_ == PiccState::Idle || (wakeUp && state_ == PiccState::Halt);
}

// Remembering whether the card came from Halt lets leaveActive send it back there rather than to
// Idle.
void Card::select()
{
    wokenFromHalt_ = state_ == PiccState::Halt;
    state_ = PiccState::Active;
    resetSession();
}

void Card::halt()
{
    state_ = PiccState::Halt;
    wokenFromHalt_ = false;
    resetSession();
}

void Card::leaveActive()
{
    if (state_ != PiccState::Active)
        return;
    // A card woken from Halt and then selected falls back to Halt; one selected from Idle goes
    // back to Idle.
    state_ = wokenFromHalt_ ? PiccState::Halt : PiccState::Idle;
    resetSession();
}

// These are the defaults for card types without the operation; subclasses override the ones they
// support.
CardStatus Card::authenticate(std::uint8_t, KeyType, const Key&)
{
    return CardStatus::NotSupported;
}

std::optional<Bytes> Card::level4(ByteView, Level4Faults&)
{
    return std::nullopt;
}

CardStatus Card::write4(std::uint8_t, ByteView)
{
    return CardStatus::NotSupported;
}

CardStatus Card::increment(std::uint8_t, std::uint32_t)
{
    return CardStatus::NotSupported;
}

CardStatus Card::decrement(std::uint8_t, std::uint32_t)
{
    return CardStatus::NotSupported;
}

CardStatus Card::restore(std::uint8_t)
{
    return CardStatus::NotSupported;
}

CardStatus Card::transfer(std::uint8_t)
{
    return CardStatus::NotSupported;
}

// The cascade tag is checked first for every type, then each type's UID length. Classic1K and
// Classic4K fall through to ClassicCard, so a 7-byte Classic UID is accepted. On failure `error`,
// when given, receives the reason and the result is null.
std::unique_ptr<Card> makeCard(CardType type, ByteView uid, std::string* error)
{
    auto fail = [&](const char* why) -> std::unique_ptr<Card> {
        if (error)
            *error = why;
        return nullptr;
    };
    // 0x88 is the cascade tag of ISO/IEC 14443-3; it cannot open a UID.
    if (!uid.empty() && uid[0] == 0x88)
        return fail("a UID cannot start with the cascade tag 88");
    Bytes id(uid.begin(), uid.end());
    if (type == CardType::Iso15693) {
        if (uid.size() != 8 || uid[0] != 0xE0)
            return fail("an ISO 15693 UID has 8 bytes, E0 first");
        return std::make_unique<Iso15693Tag>(std::move(id));
    }
    if (type == CardType::HitagS) {
        if (uid.size() != 4)
            return fail("a HITAG S UID has 4 bytes");
        return std::make_unique<HitagSTransponder>(std::move(id));
    }
    if (type == CardType::Ultralight) {
        if (uid.size() != 7)
            return fail("an Ultralight UID has 7 bytes");
        return std::make_unique<UltralightCard>(std::move(id));
    }
    if (uid.size() != 4 && uid.size() != 7)
        return fail("a Mifare Classic, Plus or ISO 14443-4 UID has 4 or 7 bytes");
    if (type == CardType::Iso14443_4)
        return std::make_unique<Iso14443_4Card>(std::move(id));
    if (type == CardType::Plus2K || type == CardType::Plus4K)
        return std::make_unique<PlusCard>(type, std::move(id));
    return std::make_unique<ClassicCard>(type, std::move(id));
}

}  // namespace zelk::sim
