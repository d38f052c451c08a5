/*
 * Simulates a contactless card reader: handle() checks each host command's request length and
 * hands it to a worker that acts on the cards in the field, the key memory, the parameters, the
 * setup memory or the RF chip. Every worker returns a ReaderAnswer, either a status or a data
 * body. Card commands work through selectedCard(), which sees a card only while the field is on,
 * air protocol 0 is chosen and a card is ACTIVE. Field changes, field resets and card selection
 * all run through powerField(), resetField() and requestSelect(). Those calls drop the remembered
 * ATS timing and any open ISO 15693 inventory.
 */
#include "zelk/readersim/reader.h"

#include <algorithm>

#include "zelk/readersim/classic_card.h"

namespace zelk::sim {

namespace {

constexpr std::uint8_t kGivenKeyMarker = 0xFF;  // 0x50 answer when no key-memory slot was used

ReaderAnswer ack()
{
    return ReaderAnswer::status(kAck);
}

ReaderAnswer nack3()
{
    return ReaderAnswer::status(kNack3);
}

// The frame waiting time an ATS sets, in microseconds: 4096 carrier cycles times 2^FWI, FWI
// from TB (4 when the ATS has none).
std::uint32_t fwtOfAts(ByteView ats)
{
    unsigned fwi = 4;
    // TL is ATS byte 0, clipped to the bytes actually present, so a short or empty ATS never reads
    // past its end.
    const std::size_t tl = ats.empty() ? 0 : std::min<std::size_t>(ats[0], ats.size());
    // Bit 0x20 of T0 says TB follows; when bit 0x10 (TA) is also set, TA comes first and TB moves
    // from index 2 to 3.
    if (tl >= 2 && (ats[1] & 0x20)) {
        const std::size_t tb = (ats[1] & 0x10) ? 3 : 2;
        // FWI 15 is not a valid value, so it keeps the default of 4.
        if (tb < tl && (ats[tb] >> 4) < 15)
            fwi = ats[tb] >> 4;
    }
    // Cycles are divided by 13.56 MHz in hundredths; for FWI 4, 4096*100*16/1356 gives 4833 µs.
    return static_cast<std::uint32_t>((4096ull * 100 << fwi) / 1356);
}

}  // namespace

// Called on every field change or reset, so an ATS timing and an ISO 15693 inventory never outlive
// the power they were made under.
void Reader::forgetSessions()
{
    atsFwt_.reset();
    inventory_.clear();
}

Reader::Reader() : started_(std::chrono::steady_clock::now())
{
    // Out of the box every key slot holds the transport key, so a fresh reader can read a
    // fresh card from its key memory.
    keys_.fill(Key{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

// Returns 0 for a code the speed table lacks, which writeParam takes as a refusal.
std::uint32_t Reader::baudFromCode(std::uint8_t code)
{
    return protocol::baudOfSpeedCode(code).value_or(0);
}

std::uint8_t Reader::codeFromBaud(std::uint32_t baud)
{
    return protocol::speedCodeOfBaud(baud).value_or(0);
}

// Rejects 0 and anything above kMaxLineBaud, leaving both the line speed and the reported code
// unchanged.
bool Reader::setLineBaud(std::uint32_t baud)
{
    if (baud == 0 || baud > kMaxLineBaud)
        return false;
    lineBaud_ = baud;
    // A reader built for a speed off its own table (an adapter's 250000) reports code 0.
    speedCode_ = codeFromBaud(baud);
    return true;
}

Bytes Reader::infoRecord() const
{
    // The name takes the first 20 bytes, truncated to 19 so at least one zero byte ends it. The
    // five 32-bit fields are then appended little-endian after it.
    Bytes r(20, 0);
    const std::size_t n = std::min<std::size_t>(identity_.name.size(), 19);
    std::copy_n(identity_.name.begin(), n, r.begin());
    for (std::uint32_t v :
         {identity_.deviceId, identity_.revision, identity_.protocol, identity_.serial, identity_.flags})
        putLe32(r, v);
    return r;
}

ReaderAnswer Reader::handle(std::uint8_t command, ByteView d)
{
    // Required request length per command; a wrong length is NACK3 before anything is done.
    const protocol::CommandSpec* spec = protocol::findCommand(command);
    // True only for commands whose spec has a fixed request size matching the data length; a
    // command without a spec always fails this and gets NACK3.
    auto sized = [&] { return spec && spec->requestSize == protocol::RequestSize::Fixed && d.size() == spec->request; };
    switch (command) {
    case protocol::cmdGetInfo: return sized() ? getInfo(d) : nack3();
    case protocol::cmdWriteParam: return writeParam(d);
    case protocol::cmdReadParam: return sized() ? readParam(d) : nack3();
    case protocol::cmdMinimisePower:  // minimise power: the field goes off until a card command needs it
        if (!sized())
            return nack3();
        powerField(false);
        return ack();
    case protocol::cmdLedsBuzzer:
        if (!sized())
            return nack3();
        leds_ = d[0];
        return ack();
    // Reset field takes an optional air-protocol byte, so 0 or 1 bytes pass.
    case protocol::cmdResetField: return d.size() <= 1 ? resetField(d) : nack3();
    case protocol::cmdFieldOff: return sized() ? fieldOff() : nack3();
    case protocol::cmdHalt: return sized() ? halt() : nack3();
    case protocol::cmdSelect: return sized() ? requestSelect(d) : nack3();
    case protocol::cmdReselect: return sized() ? reselect() : nack3();
    case protocol::cmdAuthenticate: return sized() ? authenticate(d) : nack3();
    case protocol::cmdReadBlock:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes& out) { return c.read(d[0], out); });
    case protocol::cmdWriteBlock:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.write(d[0], d.subspan(1)); });
    case protocol::cmdWrite4:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.write4(d[0], d.subspan(1)); });
    case protocol::cmdIncrement:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.increment(d[0], le32(d.data() + 1)); });
    case protocol::cmdDecrement:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.decrement(d[0], le32(d.data() + 1)); });
    case protocol::cmdTransfer:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.transfer(d[0]); });
    case protocol::cmdRestore:
        if (!sized())
            return nack3();
        return onCard([&](Card& c, Bytes&) { return c.restore(d[0]); });
    case protocol::cmdReturnSector: return sized() ? returnSector() : nack3();
    // One option byte plus five sector-mask bytes, covering sectors 0 to 39.
    case protocol::cmdReadCard: return d.size() == 6 ? readCard(d) : nack3();
    case protocol::cmdStoreKey: return sized() ? storeKey(d) : nack3();
    case protocol::cmdLevel4: return level4(d);
    case protocol::cmdLevel4Rates: return level4Rates(d);
    case SetupMemory::kCommand: return setup_.handle(d);
    case protocol::cmdIso15693: return iso15693(d);
    case protocol::cmdHitag: return hitag(d);
    // Commands neither the reader nor the RF chip knows are answered NACK2; the RF chip checks its
    // own lengths.
    default: return RfChip::handles(command) ? rfChip_.handle(command, d) : ReaderAnswer::status(kNack2);
    }
}

ReaderAnswer Reader::getInfo(ByteView)
{
    return ReaderAnswer::data(infoRecord());
}

// Write parameter checks its own length: byte 0 names the parameter, and the value must be exactly
// as long as the protocol table gives for that id.
ReaderAnswer Reader::writeParam(ByteView d)
{
    if (d.empty())
        return nack3();
    const std::uint8_t id = d[0];
    const std::size_t len = protocol::paramValueLength(id);
    if (len == 0 || d.size() != 1 + len)
        return nack3();
    const ByteView v = d.subspan(1);
    ReaderAnswer answer;
    switch (id) {
    case kParamSpeed:
        // A speed code with no baud rate is refused; a valid one is stored, and switchBaud tells
        // the link to change speed after this answer is sent.
        if (!baudFromCode(v[0]))
            return nack3();
        speedCode_ = v[0];
        answer.switchBaud = baudFromCode(v[0]);
        break;
    case kParamCommonFlags: commonFlags_ = v[0]; break;
    case kParamSpecialFlags: specialFlags_ = v[0]; break;
    case kParamAuthorise:
        std::copy(v.begin(), v.end(), authorise_.begin());
        // The RF chip compares the same value with its own password to allow EEPROM writes.
        rfChip_.authorise(v);
        break;
    case kParamGuarantee: std::copy(v.begin(), v.end(), guarantee_.begin()); break;
    case kParamSfgTime: sfgTime_ = le32(v.data()); break;
    case kParamSfgTimeResetRf: sfgTimeResetRf_ = le32(v.data()); break;
    case kParamFwTime: fwTime_ = le32(v.data()); break;
    default: return nack3();
    }
    // Hosts expect the 40-byte information record back from a parameter write.
    answer.body = infoRecord();
    return answer;
}

std::uint32_t Reader::timing(std::uint8_t id) const
{
    switch (id) {
    case kParamTimer:
        // Milliseconds since the reader was built, truncated to 32 bits.
        return static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count());
    // After an ATS has been seen, the frame waiting time it sets wins over the configured one.
    case kParamFwt: return atsFwt_.value_or(fwTime_);
    // The frame waiting time plus the transmit time of the last level-4 frame.
    case kParamFwtTx: return atsFwt_.value_or(fwTime_) + lastTxUs_;
    case kParamFwTime: return fwTime_;
    case kParamSfgTime: return sfgTime_;
    case kParamSfgTimeResetRf: return sfgTimeResetRf_;
    default: return 0;
    }
}

ReaderAnswer Reader::readParam(ByteView d)
{
    const std::uint8_t id = d[0];
    switch (id) {
    case kParamSpeed: return ReaderAnswer::data({speedCode_});
    case kParamCommonFlags: return ReaderAnswer::data({commonFlags_});
    case kParamSpecialFlags: return ReaderAnswer::data({specialFlags_});
    case kParamAuthorise: return ReaderAnswer::data(Bytes(authorise_.begin(), authorise_.end()));
    case kParamGuarantee: return ReaderAnswer::data(Bytes(guarantee_.begin(), guarantee_.end()));
    default:
        // Ids in this range that timing() does not serve read as 0.
        if (id >= kParamTimer && id <= kParamFwTime) {
            Bytes out;
            putLe32(out, timing(id));
            return ReaderAnswer::data(std::move(out));
        }
        return nack3();
    }
}

// A call that does not change the field state does nothing, so repeated field-on requests keep the
// selected card and its session.
void Reader::powerField(bool on)
{
    // Switching the field on powers the cards up afresh; switching it off loses every session.
    if (on == fieldOn_)
        return;
    fieldOn_ = on;
    forgetSessions();
    for (auto& c : cards_)
        c->powerUp();
}

// Unlike powerField, this always drops sessions and repowers every card, even if the field was
// already on. Protocol bytes 0 to 4 are accepted; an empty request chooses protocol 0.
ReaderAnswer Reader::resetField(ByteView d)
{
    if (!d.empty() && d[0] > 4)
        return nack3();
    airProtocol_ = d.empty() ? 0 : d[0];
    fieldOn_ = true;
    forgetSessions();
    for (auto& c : cards_)
        c->powerUp();
    return ack();
}

ReaderAnswer Reader::fieldOff()
{
    powerField(false);
    return ack();
}

Card* Reader::selectedCard()
{
    // Only protocol 0 (ISO 14443 A) cards can be selected; under any other protocol the block and
    // key commands see no card.
    if (!fieldOn_ || airProtocol_ != 0)
        return nullptr;
    for (auto& c : cards_)
        if (c->state() == PiccState::Active)
            return c.get();
    return nullptr;
}

ReaderAnswer Reader::requestSelect(ByteView d)
{
    // 0x00 asks idle cards only; 0x80 is a wake-up that also reaches halted cards.
    if (d[0] != 0x00 && d[0] != 0x80)
        return nack3();
    const bool wakeUp = d[0] == 0x80;
    powerField(true);
    if (airProtocol_ != 0)
        return ReaderAnswer::status(CardStatus::NoCard);
    // Dropping every card out of ACTIVE first keeps at most one card selected.
    for (auto& c : cards_)
        c->leaveActive();
    // Anticollision settles on the first card in the field, in the order they were put there.
    for (auto& c : cards_) {
        if (c->air() != AirInterface::Iso14443A || !c->answersRequest(wakeUp))
            continue;
        c->select();
        lastUid_ = c->uid();
        // Answer layout: ATQA low byte, ATQA high byte, SAK, then the UID; for ATQA 0x0004, SAK
        // 0x08 and a 4-byte UID that is 04 00 08 followed by the four UID bytes.
        Bytes out{static_cast<std::uint8_t>(c->atqa()), static_cast<std::uint8_t>(c->atqa() >> 8), c->sak()};
        out.insert(out.end(), c->uid().begin(), c->uid().end());
        return ReaderAnswer::data(std::move(out));
    }
    return ReaderAnswer::status(CardStatus::NoCard);
}

ReaderAnswer Reader::halt()
{
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    c->halt();
    return ack();
}

void Reader::wake(Card& card)
{
    card.select();
}

// Selects again the card last answered by requestSelect, found by its UID, even after it was
// halted; the answer carries only its SAK.
ReaderAnswer Reader::reselect()
{
    if (!fieldOn_ || airProtocol_ != 0 || lastUid_.empty())
        return ReaderAnswer::status(CardStatus::NoCard);
    Card* card = findCard(lastUid_);
    if (!card)
        return ReaderAnswer::status(CardStatus::NoCard);
    // WUPA and a select by UID: every other card leaves ACTIVE, this one answers from any state.
    for (auto& c : cards_)
        if (c.get() != card)
            c->leaveActive();
    card->leaveActive();
    card->select();
    return ReaderAnswer::data({card->sak()});
}

template <class Op>
ReaderAnswer Reader::onCard(Op op)
{
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    Bytes out;
    const CardStatus s = op(*c, out);
    if (s != CardStatus::Ok)
        return ReaderAnswer::status(s);
    // A successful operation that produced no bytes, such as a write, is answered ACK.
    return out.empty() ? ack() : ReaderAnswer::data(std::move(out));
}

ReaderAnswer Reader::authenticate(ByteView d)
{
    // Bit 0 of the mode picks key B. Modes 2 and 3 carry the 6-byte key in bytes 2 to 7. Modes 0
    // and 1 read bytes 2 to 5 as a little-endian mask of key-memory slots.
    const std::uint8_t mode = d[0], block = d[1];
    if (mode > 3)
        return nack3();
    const KeyType type = mode & 1 ? KeyType::B : KeyType::A;
    const std::uint32_t mask = le32(d.data() + 2);
    // Mask 0x05 tries slot 0, then slot 2, and answers the index of the slot that opened the
    // sector.
    if (mode < 2 && mask == 0)
        return nack3();  // no slot to try
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    if (mode >= 2) {
        Key key;
        std::copy_n(d.begin() + 2, 6, key.begin());
        const CardStatus s = c->authenticate(block, type, key);
        return s == CardStatus::Ok ? ReaderAnswer::data({kGivenKeyMarker}) : ReaderAnswer::status(s);
    }
    // Each failed try halts the card, so the reader wakes it before the next key.
    bool first = true;
    CardStatus s = CardStatus::AuthRefused;
    for (int slot = 0; slot < kKeySlots; ++slot) {
        if (!(mask >> slot & 1))
            continue;
        if (!first)
            wake(*c);
        first = false;
        s = c->authenticate(block, type, keys_[static_cast<std::size_t>(slot)]);
        if (s == CardStatus::Ok)
            return ReaderAnswer::data({static_cast<std::uint8_t>(slot)});
        // Only a key refusal moves on to the next slot; any other status ends the search and is
        // returned. If no mask bit falls on a slot, the answer is AuthRefused.
        if (s != CardStatus::AuthRefused)
            break;
    }
    return ReaderAnswer::status(s);
}

ReaderAnswer Reader::returnSector()
{
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    const auto sector = c->authenticatedSector();
    if (!sector)
        return ReaderAnswer::status(CardStatus::NotAuthenticated);
    return ReaderAnswer::data({static_cast<std::uint8_t>(*sector)});
}

ReaderAnswer Reader::readCard(ByteView d)
{
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    auto* card = dynamic_cast<ClassicCard*>(c);
    if (!card)
        return ReaderAnswer::status(CardStatus::NotSupported);
    // Bit 1 of the option byte leaves out block 0 and bit 0 leaves out sector trailers; the
    // skipped blocks add nothing to the answer.
    const bool skipBlock0 = d[0] & 0x02, skipTrailers = d[0] & 0x01;
    // Distinct keys of the key memory, in slot order.
    std::vector<Key> keys;
    // Duplicates are dropped, so a fresh reader whose slots all hold the transport key tries it
    // once per key type.
    for (const auto& k : keys_)
        if (std::find(keys.begin(), keys.end(), k) == keys.end())
            keys.push_back(k);

    Bytes out;
    // On a failure the blocks read so far are followed by three bytes: status, sector and block. A
    // complete read has no such tail.
    auto tail = [&](CardStatus s, unsigned sector, unsigned block) {
        out.push_back(code(s));
        out.push_back(static_cast<std::uint8_t>(sector));
        out.push_back(static_cast<std::uint8_t>(block));
        return ReaderAnswer::data(std::move(out));
    };
    // Sector s is bit (s mod 8) of mask byte (s div 8); sectors the card lacks are skipped.
    for (unsigned s = 0; s < card->sectorCount(); ++s) {
        // For sector 9 that is bit 1 of mask byte d[2].
        if (!(d[1 + s / 8] >> (s % 8) & 1))
            continue;
        const unsigned first = ClassicCard::firstBlock(s);
        bool opened = false;
        // Every distinct key is tried as key A before any is tried as key B.
        for (KeyType type : {KeyType::A, KeyType::B}) {
            for (const auto& k : keys) {
                // A refused authentication leaves the card out of ACTIVE, so it is woken before
                // each try.
                if (card->state() != PiccState::Active)
                    wake(*card);
                if (card->authenticate(static_cast<std::uint8_t>(first), type, k) == CardStatus::Ok) {
                    opened = true;
                    break;
                }
            }
            if (opened)
                break;
        }
        if (!opened) {
            // Woken so the card is ACTIVE again for the host after the last refusal.
            wake(*card);
            return tail(CardStatus::AuthRefused, s, first);
        }
        for (unsigned b = first; b < first + ClassicCard::blocksIn(s); ++b) {
            if ((b == 0 && skipBlock0) || (ClassicCard::isTrailer(b) && skipTrailers))
                continue;
            Bytes block;
            if (const CardStatus st = card->read(static_cast<std::uint8_t>(b), block); st != CardStatus::Ok)
                return tail(st, s, b);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return ReaderAnswer::data(std::move(out));
}

ReaderAnswer Reader::storeKey(ByteView d)
{
    // Byte 0 is the slot, 0 to kKeySlots - 1; bytes 1 to 6 are the key.
    if (d[0] >= kKeySlots)
        return nack3();
    std::copy_n(d.begin() + 1, 6, keys_[d[0]].begin());
    return ack();
}

ReaderAnswer Reader::level4(ByteView d)
{
    // Byte 0 is the host's exchange option; the reader frames the rest with CRC_A and waits
    // the frame waiting time. The answer is the card's frame without CRC_A.
    if (d.size() < 2)
        return nack3();
    Card* c = selectedCard();
    if (!c)
        return ReaderAnswer::status(CardStatus::NoCard);
    if (!c->speaksLevel4())
        return ReaderAnswer::status(CardStatus::NotSupported);
    const ByteView frame = d.subspan(1);
    // Each byte goes with its parity bit, and CRC_A follows: 128 carrier cycles a bit.
    lastTxUs_ = static_cast<std::uint32_t>(((frame.size() + 2) * 9 * 128 * 100 + 678) / 1356);
    auto answer = c->level4(frame, level4Faults_);
    // A card that stays mute lets the frame waiting time run out: nothing answers.
    if (!answer)
        return ReaderAnswer::status(CardStatus::NoCard);
    // A frame starting 0xE0 is a RATS, so its answer is an ATS, and the frame waiting time it sets
    // is kept until the sessions are forgotten.
    if (frame[0] == 0xE0)
        atsFwt_ = fwtOfAts(*answer);
    return ReaderAnswer::data(std::move(*answer));
}

ReaderAnswer Reader::level4Rates(ByteView d)
{
    // DSI and DRI, 0..3 each (106 to 848 kbit/s).
    if (d.size() != 2 || d[0] > 3 || d[1] > 3)
        return nack3();
    level4Dsi_ = d[0];
    level4Dri_ = d[1];
    return ack();
}

// A null card is refused without setting error. A card is powered up when it is added, and it goes
// to the end of the field order that anticollision follows.
bool Reader::putCard(std::unique_ptr<Card> card, std::string* error)
{
    if (!card)
        return false;
    // UIDs stay unique in the field, so findCard and removeCard match at most one card.
    if (findCard(card->uid())) {
        if (error)
            *error = "a card with this UID is already in the field";
        return false;
    }
    card->powerUp();
    cards_.push_back(std::move(card));
    return true;
}

bool Reader::removeCard(ByteView uid)
{
    // The UIDs must match in length as well as in bytes; a prefix does not match.
    const auto it = std::find_if(cards_.begin(), cards_.end(), [&](const auto& c) {
        return std::equal(uid.begin(), uid.end(), c->uid().begin(), c->uid().end());
    });
    if (it == cards_.end())
        return false;
    cards_.erase(it);
    return true;
}

void Reader::removeAllCards()
{
    cards_.clear();
}

Card* Reader::findCard(ByteView uid)
{
    for (auto& c : cards_)
        if (std::equal(uid.begin(), uid.end(), c->uid().begin(), c->uid().end()))
            return c.get();
    return nullptr;
}

}  // namespace zelk::sim
