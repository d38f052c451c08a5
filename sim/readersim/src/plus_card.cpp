/*
 * Models a Mifare Plus card on top of the Classic card model. At level 1 it answers the Classic
 * operations through ClassicCard. At levels 0 and 3 those calls report NotSupported, and the card
 * works only through ISO 14443-4 blocks, which level4 hands to the block layer and command
 * dispatches by their first byte. Level 0 takes personalisation writes until commitPerso moves the
 * card to level 1. A two-part AES authentication links its halves through pending_ and leaves in
 * session_ the keys, TI and counters that level-3 reads and writes check MACs against and advance;
 * resetSession drops both.
 */
#include "zelk/readersim/plus_card.h"

#include <algorithm>
#include <cstring>

namespace zelk::sim {

using namespace plus;

namespace {

// The card's capabilities, returned in the second answer of the first authentication.
constexpr std::array<std::uint8_t, 6> kPiccCaps = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The Plus MAC is the CMAC cut to eight bytes, and commands and answers carry it last.
constexpr std::size_t kMacSize = 8;

Bytes status(std::uint8_t s)
{
    return Bytes{s};
}

void append(Bytes& out, ByteView v)
{
    out.insert(out.end(), v.begin(), v.end());
}

// Reads little-endian, so the bytes 02 40 give 0x4002; key and block numbers arrive in this order.
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

// Takes at most 16 bytes: shorter input leaves the tail zero, and longer input is cut.
AesBlock toBlock(ByteView v)
{
    AesBlock b{};
    std::copy_n(v.begin(), std::min<std::size_t>(16, v.size()), b.begin());
    return b;
}

// Rotates by one byte, so 00 01 .. 0F becomes 01 .. 0F 00; each side returns the other's random
// number in this form.
AesBlock rotateLeft(const AesBlock& b)
{
    AesBlock r;
    std::rotate_copy(b.begin(), b.begin() + 1, b.end(), r.begin());
    return r;
}

// A session key from five bytes of each random number and five of their XOR (Mifare Plus
// first-generation key derivation), closed by the key's marker byte.
AesBlock deriveInput(const AesBlock& a, const AesBlock& b, int from, int to, int xorFrom, std::uint8_t marker)
{
    // Callers pass five-byte spans, so 5 + 5 + 5 + 1 bytes fill the block exactly. For kenc, the
    // block holds a[11..15], b[11..15], the XOR of bytes 4..8, and 0x11.
    AesBlock in;
    int at = 0;
    for (int i = from; i <= to; ++i)
        in[at++] = a[i];
    for (int i = from; i <= to; ++i)
        in[at++] = b[i];
    for (int i = xorFrom; i <= xorFrom + 4; ++i)
        in[at++] = static_cast<std::uint8_t>(a[i] ^ b[i]);
    in[at] = marker;
    return in;
}

}  // namespace

// One static ATS is shared by every Plus card and built on the first call.
const Bytes& PlusCard::ats()
{
    // TL 5; T0 0x75: FSCI 5 (64 bytes), TA, TB and TC follow; TA 0x77: 212, 424 and 848 kbit/s
    // each way, different rates allowed; TB 0x81: FWI 8, SFGI 1; TC 0x02: CID, no NAD.
    static const Bytes kAts = {0x05, 0x75, 0x77, 0x81, 0x02};
    return kAts;
}

// The manufacturer block gets the level-1 SAK value and the ATQA. The random source is seeded from
// the UID alone, so two cards with the same UID draw the same rndB and TI values in the same
// order.
PlusCard::PlusCard(CardType type, Bytes uid) : ClassicCard(type, std::move(uid))
{
    writeManufacturerBlock(type == CardType::Plus4K ? 0x18 : 0x08, atqa());
    std::seed_seq seed(this->uid().begin(), this->uid().end());
    random_.seed(seed);
}

// A 2K card with a seven-byte UID gives 0x0044, and a 4K card with a four-byte UID gives 0x0002.
std::uint16_t PlusCard::atqa() const
{
    const std::uint16_t size = type() == CardType::Plus4K ? 0x0002 : 0x0004;
    return uid().size() == 7 ? static_cast<std::uint16_t>(size | 0x0040) : size;
}

std::uint8_t PlusCard::sak() const
{
    // Level 1 looks like a Classic card; levels 0 and 3 announce ISO/IEC 14443-4 only.
    if (level_ == 1)
        return type() == CardType::Plus4K ? 0x18 : 0x08;
    return 0x20;
}

std::string PlusCard::checkImage() const
{
    if (level_ != 0 && level_ != 1 && level_ != 3)
        return "the security level is 0, 1 or 3";
    return ClassicCard::checkImage();
}

// Any other level leaves level_ unchanged and returns false, just as checkImage refuses it.
bool PlusCard::setLevel(unsigned level)
{
    if (level != 0 && level != 1 && level != 3)
        return false;
    level_ = level;
    return true;
}

// There are two keys per sector from kFirstSectorKey, so a card with 32 sectors accepts
// kFirstSectorKey to kFirstSectorKey + 63. The card-level range kCardMasterKey..kLevel1AuthKey is
// also accepted.
bool PlusCard::validKeyNumber(std::uint16_t n) const
{
    if (n >= kFirstSectorKey && n < kFirstSectorKey + 2 * sectorCount())
        return true;
    return n >= kCardMasterKey && n <= kLevel1AuthKey;
}

// Overwrites any key already stored under the number.
bool PlusCard::setKey(std::uint16_t number, const AesKey& key)
{
    if (!validKeyNumber(number))
        return false;
    keys_[number] = key;
    return true;
}

// Besides the Classic state, this drops the block-layer state, any session and a half-done
// authentication, so a reactivated card must authenticate again.
void PlusCard::resetSession()
{
    ClassicCard::resetSession();
    layer_.reset();
    session_.reset();
    pending_.reset();
}

// Each Classic operation reaches ClassicCard only at level 1; at levels 0 and 3 the card answers
// NotSupported.
CardStatus PlusCard::authenticate(std::uint8_t block, KeyType key, const Key& value)
{
    return level_ == 1 ? ClassicCard::authenticate(block, key, value) : CardStatus::NotSupported;
}
CardStatus PlusCard::read(std::uint8_t block, Bytes& out)
{
    return level_ == 1 ? ClassicCard::read(block, out) : CardStatus::NotSupported;
}
CardStatus PlusCard::write(std::uint8_t block, ByteView data16)
{
    return level_ == 1 ? ClassicCard::write(block, data16) : CardStatus::NotSupported;
}
CardStatus PlusCard::increment(std::uint8_t block, std::uint32_t operand)
{
    return level_ == 1 ? ClassicCard::increment(block, operand) : CardStatus::NotSupported;
}
CardStatus PlusCard::decrement(std::uint8_t block, std::uint32_t operand)
{
    return level_ == 1 ? ClassicCard::decrement(block, operand) : CardStatus::NotSupported;
}
CardStatus PlusCard::restore(std::uint8_t block)
{
    return level_ == 1 ? ClassicCard::restore(block) : CardStatus::NotSupported;
}
CardStatus PlusCard::transfer(std::uint8_t block)
{
    return level_ == 1 ? ClassicCard::transfer(block) : CardStatus::NotSupported;
}

// The block layer unwraps the frame and calls command for each application command. When the layer
// reports a deselect, the card is halted, and the answer built for that frame is still returned.
std::optional<Bytes> PlusCard::level4(ByteView frame, Level4Faults& faults)
{
    auto answer = layer_.receive(frame, faults, [&](ByteView c) { return command(c, faults); });
    if (layer_.deselected())
        halt();
    return answer;
}

// Dispatches on the command byte. 0xA0 to 0xA3 are the four secured writes (data encrypted or
// plain, answer with or without a MAC), and any unknown byte gets kNotAllowed.
Bytes PlusCard::command(ByteView c, Level4Faults& faults)
{
    if (c.empty())
        return status(kLength);
    switch (c[0]) {
    case kWritePerso: return writePerso(c);
    case kCommitPerso: return commitPerso(c);
    case kAuthFirst: return authenticateFirst(c);
    case kAuthPart2: return authenticatePart2(c);
    case kReadEncrypted:
    case kReadEncryptedMacced:
    case kReadPlain:
    case kReadMacced: return readBlocks(c, faults);
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: return writeSecured(c, faults);
    default: return status(kNotAllowed);
    }
}

// Level 0 only. Layout: command, two-byte little-endian address, 16 data bytes, 19 bytes in all.
// An address at or above kFirstSectorKey is a key number, and one below it is a block number.
Bytes PlusCard::writePerso(ByteView c)
{
    if (level_ != 0)
        return status(kNotAllowed);
    if (c.size() != 19)
        return status(kLength);
    const std::uint16_t address = le16(c.data() + 1);
    const ByteView data = c.subspan(3);
    if (address >= kFirstSectorKey) {
        if (!setKey(address, toBlock(data)))
            return status(kBadNumber);
        return status(kOk);
    }
    // Block 0 holds the UID and stays as the maker wrote it.
    if (address == 0 || address >= blockCount())
        return status(kBadNumber);
    setBlock(address, data);
    return status(kOk);
}

// Level 0 only, and the command carries no bytes after its code.
Bytes PlusCard::commitPerso(ByteView c)
{
    if (level_ != 0)
        return status(kNotAllowed);
    if (c.size() != 1)
        return status(kLength);
    // The card leaves level 0 only with the keys that guard its configuration and its level.
    for (std::uint16_t n = kCardMasterKey; n <= kLevel3SwitchKey; ++n)
        if (!keys_.count(n))
            return status(kAuthError);
    // Personalisation never goes straight to level 3; that needs an authentication with the
    // level-3 switch key at level 1.
    level_ = 1;
    return status(kOk);
}

// Layout: command, key number (little-endian), length L of the reader's capabilities (0..6), then
// L bytes; for example, L = 6 gives a 10-byte command. Any earlier session or pending
// authentication is dropped first, even when this command then fails.
Bytes PlusCard::authenticateFirst(ByteView c)
{
    session_.reset();
    pending_.reset();
    if (level_ == 0)
        return status(kNotAllowed);
    if (c.size() < 4 || c[3] > 6 || c.size() != 4u + c[3])
        return status(kLength);
    const std::uint16_t number = le16(c.data() + 1);
    if (!validKeyNumber(number))
        return status(kBadNumber);
    // At level 3 the level-switch keys and the level-1 key have no use any more.
    if (level_ == 3 && (number == kLevel2SwitchKey || number == kLevel3SwitchKey || number == kLevel1AuthKey))
        return status(kBadNumber);
    const auto key = keys_.find(number);
    if (key == keys_.end())
        return status(kAuthError);
    // Capability bytes the reader did not send stay zero in pcdCaps. The answer is kOk followed by
    // rndB encrypted with the chosen key, 17 bytes in all.
    PendingAuth p{number, key->second, {}, {}};
    for (auto& b : p.rndB)
        b = static_cast<std::uint8_t>(random_());
    std::copy(c.begin() + 4, c.end(), p.pcdCaps.begin());
    pending_ = p;
    Bytes out = status(kOk);
    const AesBlock e = aesEncrypt(p.key, p.rndB);
    append(out, e);
    return out;
}

Bytes PlusCard::authenticatePart2(ByteView c)
{
    if (!pending_)
        return status(kNotAllowed);
    // The pending state is used up before any check, so a failed second part needs a new first
    // part.
    const PendingAuth p = *pending_;
    pending_.reset();
    // The command byte is followed by 32 ciphertext bytes: rndA and rndB rotated left,
    // CBC-encrypted with a zero IV.
    if (c.size() != 33)
        return status(kLength);
    const Bytes plain = cbcDecrypt(p.key, AesBlock{}, c.subspan(1));
    const AesBlock rndA = toBlock(ByteView(plain).first(16));
    const AesBlock rndB2 = toBlock(ByteView(plain).subspan(16));
    if (rndB2 != rotateLeft(p.rndB))
        return status(kAuthError);

    // Value-initialised, so both counters start at zero in every new session.
    Session s{};
    s.keyNumber = p.keyNumber;
    for (auto& b : s.ti)
        b = static_cast<std::uint8_t>(random_());
    s.kenc = aesEncrypt(p.key, deriveInput(rndA, p.rndB, 11, 15, 4, 0x11));
    s.kmac = aesEncrypt(p.key, deriveInput(rndA, p.rndB, 7, 11, 0, 0x22));

    // The answer plaintext is TI (4) + rotated rndA (16) + card caps (6) + reader caps (6) = 32
    // bytes, exactly two CBC blocks, so cbcEncrypt drops nothing.
    Bytes answerPlain(s.ti.begin(), s.ti.end());
    const AesBlock rndA2 = rotateLeft(rndA);
    append(answerPlain, rndA2);
    append(answerPlain, kPiccCaps);
    append(answerPlain, p.pcdCaps);
    Bytes out = status(kOk);
    append(out, cbcEncrypt(p.key, AesBlock{}, answerPlain));

    if (level_ == 1 && p.keyNumber == kLevel3SwitchKey) {
        // The switch takes effect at once; the card is used at level 3 after a new activation.
        level_ = 3;
        return out;
    }
    session_ = s;
    return out;
}

// Callers must have checked session_. The expected MAC is computed over message with kmac, and a
// MAC of any length other than eight fails.
bool PlusCard::macMatches(ByteView message, ByteView mac) const
{
    const auto expected = plusMac(session_->kmac, message);
    return mac.size() == kMacSize && std::equal(expected.begin(), expected.end(), mac.begin());
}

// Bytes 0..3 hold TI. Then the read and write counters, each little-endian, repeat three times
// over bytes 4..15; with rCtr 1 and wCtr 2, bytes 4..7 are 01 00 02 00. This IV decrypts write
// data.
AesBlock PlusCard::counterIv() const
{
    AesBlock iv{};
    std::copy(session_->ti.begin(), session_->ti.end(), iv.begin());
    for (int i = 0; i < 3; ++i) {
        iv[4 + 4 * i] = static_cast<std::uint8_t>(session_->rCtr);
        iv[5 + 4 * i] = static_cast<std::uint8_t>(session_->rCtr >> 8);
        iv[6 + 4 * i] = static_cast<std::uint8_t>(session_->wCtr);
        iv[7 + 4 * i] = static_cast<std::uint8_t>(session_->wCtr >> 8);
    }
    return iv;
}

// Holds the same counter groups in bytes 0..11 and TI in bytes 12..15; this IV encrypts read
// answers.
AesBlock PlusCard::answerIv() const
{
    AesBlock iv{};
    for (int i = 0; i < 3; ++i) {
        iv[4 * i] = static_cast<std::uint8_t>(session_->rCtr);
        iv[1 + 4 * i] = static_cast<std::uint8_t>(session_->rCtr >> 8);
        iv[2 + 4 * i] = static_cast<std::uint8_t>(session_->wCtr);
        iv[3 + 4 * i] = static_cast<std::uint8_t>(session_->wCtr >> 8);
    }
    std::copy(session_->ti.begin(), session_->ti.end(), iv.begin() + 12);
    return iv;
}

// The session key must belong to the block's sector. Key numbers come in A/B pairs, so
// kFirstSectorKey + 5 is key B of sector 2. The trailer's decoded access bits then decide, and a
// trailer that fails to decode refuses everything.
std::uint8_t PlusCard::admit(unsigned block, DataOp op) const
{
    if (block >= blockCount())
        return kBadNumber;
    const unsigned sector = sectorOf(block);
    const std::uint16_t n = session_->keyNumber;
    if (n < kFirstSectorKey || (n - kFirstSectorKey) / 2u != sector)
        return kAuthError;
    const KeyType key = n & 1 ? KeyType::B : KeyType::A;
    const auto conditions = decodeAccessBytes(this->block(trailerOf(sector)).data());
    if (!conditions)
        return kAuthError;
    if (isTrailer(block)) {
        const bool ok = op == DataOp::Read ? trailerReadAllowed((*conditions)[3], TrailerPart::AccessBits, key)
                                           : trailerWriteAllowed((*conditions)[3], TrailerPart::AccessBits, key);
        return ok ? kOk : kAuthError;
    }
    if (block == 0 && op != DataOp::Read)
        return kAuthError;  // the manufacturer block is read-only
    const unsigned offset = block - firstBlock(sector);
    // Sectors 0..31 have one condition per block offset. From sector 32 on, offset / 5 groups the
    // data blocks five at a time; for example, offset 7 uses condition 1.
    const std::uint8_t condition = (*conditions)[sector < 32 ? offset : offset / 5];
    return dataAllowed(condition, op, key) ? kOk : kAuthError;
}

// Card-level keys need a session with the card master key. A sector key needs a session on a key
// of the same sector, and that sector's trailer must allow writing the key's half (even numbers
// are key A, odd ones key B).
std::uint8_t PlusCard::admitKeyWrite(std::uint16_t number) const
{
    if (!validKeyNumber(number))
        return kBadNumber;
    const std::uint16_t s = session_->keyNumber;
    if (number >= kCardMasterKey)
        return s == kCardMasterKey ? kOk : kAuthError;
    const unsigned sector = (number - kFirstSectorKey) / 2u;
    if (s < kFirstSectorKey || s >= kCardMasterKey || (s - kFirstSectorKey) / 2u != sector)
        return kAuthError;
    const auto conditions = decodeAccessBytes(block(trailerOf(sector)).data());
    if (!conditions)
        return kAuthError;
    const TrailerPart part = number & 1 ? TrailerPart::KeyB : TrailerPart::KeyA;
    return trailerWriteAllowed((*conditions)[3], part, s & 1 ? KeyType::B : KeyType::A) ? kOk : kAuthError;
}

// Level 3 only. Layout: command, first block (little-endian), count, eight-byte MAC, 12 bytes in
// all. The MAC covers the command, rCtr, TI and the three address bytes, and a mismatch ends the
// session.
Bytes PlusCard::readBlocks(ByteView c, Level4Faults& faults)
{
    if (level_ != 3)
        return status(kNotAllowed);
    if (c.size() != 4 + kMacSize)
        return status(kLength);
    if (!session_)
        return status(kAuthError);
    const std::uint16_t first = le16(c.data() + 1);
    const std::uint8_t count = c[3];
    Bytes macced{c[0]};
    putLe16(macced, session_->rCtr);
    append(macced, session_->ti);
    append(macced, c.subspan(1, 3));
    if (!macMatches(macced, c.subspan(4))) {
        session_.reset();  // a wrong MAC ends the authentication
        return status(kBadMac);
    }
    // The count is checked after the MAC, so a bad count keeps the session. The count must be 1 to
    // 3, and every block must be in the sector of the first.
    if (count == 0 || count > 3)
        return status(kLength);
    Bytes data;
    for (unsigned b = first; b < first + count; ++b) {
        // Access is checked before the sector test, so a block past the card's end reports
        // kBadNumber from admit.
        if (const auto s = admit(b, DataOp::Read); s != kOk)
            return status(s);
        if (sectorOf(b) != sectorOf(first))
            return status(kBadNumber);
        append(data, block(b));
    }
    // The counter advances before the answer is built, so the answer IV and the answer MAC use the
    // new value. It stays unchanged when any check above fails.
    ++session_->rCtr;
    if (c[0] == kReadEncrypted || c[0] == kReadEncryptedMacced)
        data = cbcEncrypt(session_->kenc, answerIv(), data);
    Bytes out = status(kOk);
    append(out, data);
    // The answer MAC covers kOk, the new rCtr, TI, the address bytes and the data as sent,
    // encrypted if it was encrypted. A pending badmac fault flips its last byte once.
    if (c[0] == kReadMacced || c[0] == kReadEncryptedMacced) {
        Bytes m{kOk};
        putLe16(m, session_->rCtr);
        append(m, session_->ti);
        append(m, c.subspan(1, 3));
        append(m, data);
        auto mac = plusMac(session_->kmac, m);
        if (Level4Faults::take(faults.badMac))
            mac.back() ^= 0xFF;
        append(out, mac);
    }
    return out;
}

// Level 3 only. Layout: command, number (little-endian), 16 data bytes, eight-byte MAC, 27 bytes
// in all. A number at or above kFirstSectorKey writes a key, and one below it writes a block. The
// command MAC uses wCtr.
Bytes PlusCard::writeSecured(ByteView c, Level4Faults& faults)
{
    if (level_ != 3)
        return status(kNotAllowed);
    if (c.size() != 3 + 16 + kMacSize)
        return status(kLength);
    if (!session_)
        return status(kAuthError);
    const std::uint16_t number = le16(c.data() + 1);
    Bytes macced{c[0]};
    putLe16(macced, session_->wCtr);
    append(macced, session_->ti);
    append(macced, c.subspan(1, 2 + 16));
    if (!macMatches(macced, c.subspan(3 + 16))) {
        session_.reset();
        return status(kBadMac);
    }
    // A0 and A1 carry encrypted data, and A2 and A3 plain data; A1 and A3 get an answer MAC.
    const bool encrypted = c[0] == 0xA0 || c[0] == 0xA1;
    const Bytes data =
        encrypted ? cbcDecrypt(session_->kenc, counterIv(), c.subspan(3, 16)) : Bytes(c.begin() + 3, c.begin() + 19);
    if (number >= kFirstSectorKey) {
        if (const auto s = admitKeyWrite(number); s != kOk)
            return status(s);
        keys_[number] = toBlock(data);
    } else {
        if (const auto s = admit(number, DataOp::Write); s != kOk)
            return status(s);
        setBlock(number, data);
    }
    // Advanced only after a successful write, so the answer MAC covers kOk, the new wCtr and TI.
    ++session_->wCtr;
    Bytes out = status(kOk);
    if (c[0] == 0xA1 || c[0] == 0xA3) {
        Bytes m{kOk};
        putLe16(m, session_->wCtr);
        append(m, session_->ti);
        auto mac = plusMac(session_->kmac, m);
        if (Level4Faults::take(faults.badMac))
            mac.back() ^= 0xFF;
        append(out, mac);
    }
    return out;
}

}  // namespace zelk::sim
