/*
 * Simulates an ISO/IEC 15693 tag with lockable blocks, AFI and DSFID. inventory answers an
 * anticollision request when the AFI and mask match and the UID picks the given slot. request
 * checks addressing and state, then answerCommand runs the command against block memory and the
 * Ready, Selected and Quiet states. When the option flag is set and afterEof is not, answers to
 * writes and locks are kept in eofAnswer_ for takeEofAnswer. Any later request or inventory throws
 * the kept answer away. imageLine and imageLines read and write the afi, dsfid and locked lines of
 * a card image.
 */
#include "zelk/readersim/iso15693_tag.h"

#include <algorithm>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/readersim/card_image.h"

namespace zelk::sim {

using namespace iso15693;

namespace {

constexpr std::size_t kBlockSize = 4;
// UID length in bytes; inventory packs the wire UID into one 64-bit number.
constexpr std::size_t kUidSize = 8;
constexpr std::uint8_t kIcReference = 0x01;

Bytes ok()
{
    return {0x00};
}

// The error flag byte, then the error code.
Bytes error(std::uint8_t code)
{
    return {kErrorFlag, code};
}

bool isCustom(std::uint8_t command)
{
    // Commands 0xA0 through 0xDF are custom, and request expects the manufacturer code before any
    // UID for them.
    return command >= 0xA0 && command <= 0xDF;
}

// Writes and locks answer after the reader's EOF when the option flag asks for it.
bool answersOnEof(std::uint8_t command)
{
    switch (command) {
    case kWriteSingle:
    case kLockBlock:
    case kWriteAfi:
    case kLockAfi:
    case kWriteDsfid:
    case kLockDsfid: return true;
    default: return false;
    }
}

// "XX" or "XX locked".
bool parseByteAndLock(std::string_view rest, std::uint8_t& value, bool& locked)
{
    // Cleared first, so a line without the word leaves the value unlocked.
    locked = false;
    const auto blank = rest.find(' ');
    if (blank != std::string_view::npos) {
        // Only the single word after one blank is allowed, so "12  locked" with two blanks fails.
        if (rest.substr(blank + 1) != "locked")
            return false;
        locked = true;
        rest = rest.substr(0, blank);
    }
    Bytes b;
    if (!parseHexBytes(rest, b) || b.size() != 1)
        return false;
    value = b[0];
    return true;
}

}  // namespace

Iso15693Tag::Iso15693Tag(Bytes uid) : NonIso14443ACard(CardType::Iso15693, std::move(uid), kBlocks, kBlockSize) {}

bool Iso15693Tag::takesImageLine(std::string_view word) const
{
    return word == "afi" || word == "dsfid" || word == "locked";
}

std::string Iso15693Tag::imageLine(std::string_view word, std::string_view rest)
{
    if (word == "locked") {
        // Block numbers in decimal, separated by blanks.
        while (!rest.empty()) {
            const auto blank = rest.find(' ');
            unsigned n = 0;
            // Listed blocks are added to those already locked. A number of kBlocks or more rejects
            // the line, but blocks listed before it stay locked.
            if (!common::parseUnsignedInto(rest.substr(0, blank), n) || n >= kBlocks)
                return "'locked' lists block numbers 0.." + std::to_string(kBlocks - 1);
            locked_[n] = true;
            rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
            while (!rest.empty() && rest.front() == ' ')
                rest.remove_prefix(1);
        }
        return {};
    }
    // Any word other than "afi" or "locked" is treated as dsfid.
    auto& value = word == "afi" ? afi_ : dsfid_;
    auto& lock = word == "afi" ? afiLocked_ : dsfidLocked_;
    if (!parseByteAndLock(rest, value, lock))
        return "expected '" + std::string(word) + " XX' or '" + std::string(word) + " XX locked'";
    return {};
}

std::string Iso15693Tag::imageLines() const
{
    // Written in the form imageLine reads back; the locked line appears only when some block is
    // locked.
    std::string s = "afi " + common::toHex(ByteView(&afi_, 1)) + (afiLocked_ ? " locked" : "") + "\n";
    s += "dsfid " + common::toHex(ByteView(&dsfid_, 1)) + (dsfidLocked_ ? " locked" : "") + "\n";
    std::string blocks;
    for (std::size_t b = 0; b < kBlocks; ++b)
        if (locked_[b])
            blocks += " " + std::to_string(b);
    if (!blocks.empty())
        s += "locked" + blocks + "\n";
    return s;
}

std::string Iso15693Tag::stateName() const
{
    return state_ == State::Quiet ? "quiet" : state_ == State::Selected ? "selected" : "";
}

// The wire order is the stored UID reversed, for example stored 01 02 … 08 goes out as 08 07 … 01.
Bytes Iso15693Tag::wireUid() const
{
    return Bytes(uid().rbegin(), uid().rend());
}

void Iso15693Tag::resetSession()
{
    state_ = State::Ready;
    eofAnswer_.reset();
}

std::optional<Bytes> Iso15693Tag::inventory(ByteView r, unsigned slot)
{
    // flags, command, [AFI], mask length, mask value
    eofAnswer_.reset();
    // At least flags, command and mask length must be present.
    if (r.size() < 3 || r[1] != kInventory || state_ == State::Quiet)
        return std::nullopt;
    const std::uint8_t flags = r[0];
    std::size_t at = 2;
    if (flags & kSelectOrAfi) {
        const std::uint8_t afi = r[at++];
        // AFI 0 calls every tag; a zero nibble calls every family or sub-family.
        const bool family = (afi >> 4) == 0 || (afi >> 4) == (afi_ >> 4);
        const bool subFamily = (afi & 0x0F) == 0 || (afi & 0x0F) == (afi_ & 0x0F);
        if (afi != 0 && !(family && subFamily))
            return std::nullopt;
    }
    if (at >= r.size())
        return std::nullopt;
    const unsigned maskBits = r[at++];
    const bool oneSlot = flags & kAddressOrOneSlot;
    // In 16-slot mode four UID bits beyond the mask pick the slot, hence at most 60. The mask
    // value must be exactly ceil(bits/8) bytes, so 12 bits need 2.
    if (maskBits > (oneSlot ? 64u : 60u) || r.size() - at != (maskBits + 7) / 8)
        return std::nullopt;
    const Bytes wire = wireUid();
    // Wire byte 0 becomes the lowest eight bits, the same order the mask bytes are packed in
    // below.
    std::uint64_t id = 0;
    for (std::size_t i = 0; i < kUidSize; ++i)
        id |= std::uint64_t{wire[i]} << (8 * i);
    std::uint64_t mask = 0;
    for (std::size_t i = 0; at + i < r.size(); ++i)
        mask |= std::uint64_t{r[at + i]} << (8 * i);
    // The 64 case is special because shifting a 64-bit one by 64 is undefined.
    const std::uint64_t keep = maskBits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << maskBits) - 1;
    if ((id & keep) != (mask & keep))
        return std::nullopt;
    // With 16 slots the four UID bits after the mask choose the slot.
    const unsigned mySlot = oneSlot ? 0 : static_cast<unsigned>(id >> maskBits & 0x0F);
    if (mySlot != slot)
        return std::nullopt;
    // Response flags, DSFID and the 8-byte wire UID: ten bytes.
    Bytes out{0x00, dsfid_};
    out.insert(out.end(), wire.begin(), wire.end());
    return out;
}

std::optional<Bytes> Iso15693Tag::request(ByteView r, bool afterEof)
{
    // A held-back answer waits for the very next EOF only.
    eofAnswer_.reset();
    // Inventory requests are handled by inventory, not here.
    if (r.size() < 2 || (r[0] & kInventoryFlag))
        return std::nullopt;
    const std::uint8_t flags = r[0], command = r[1];
    std::size_t at = 2;
    if (isCustom(command)) {
        // Custom commands name their manufacturer first; another maker's tag stays silent.
        if (at >= r.size() || r[at] != kManufacturer)
            return std::nullopt;
        ++at;
    }
    // Outside inventory this bit means addressed: the wire UID follows the command and any
    // manufacturer code.
    const bool addressed = flags & kAddressOrOneSlot;
    if (addressed) {
        if (r.size() < at + kUidSize)
            return std::nullopt;
        const Bytes wire = wireUid();
        if (!std::equal(wire.begin(), wire.end(), r.begin() + static_cast<std::ptrdiff_t>(at))) {
            // A select meant for another tag deselects this one.
            if (command == kSelect && state_ == State::Selected)
                state_ = State::Ready;
            return std::nullopt;
        }
        at += kUidSize;
    } else if (flags & kSelectOrAfi) {
        if (state_ != State::Selected)
            return std::nullopt;
    } else if (state_ == State::Quiet) {
        return std::nullopt;
    }
    // Stay quiet and select act only when addressed.
    if ((command == kStayQuiet || command == kSelect) && !addressed)
        return std::nullopt;
    // Runs before the stay-quiet check, so stay quiet still puts the tag into Quiet even though it
    // sends no reply.
    Bytes answer = answerCommand(flags, command, r.subspan(at));
    if (command == kStayQuiet)
        return std::nullopt;  // never answered
    if ((flags & kOptionFlag) && answersOnEof(command) && !afterEof) {
        eofAnswer_ = std::move(answer);
        return std::nullopt;
    }
    return answer;
}

std::optional<Bytes> Iso15693Tag::takeEofAnswer()
{
    // Moving from an optional leaves it engaged, so the reset is needed to empty it.
    auto a = std::move(eofAnswer_);
    eofAnswer_.reset();
    return a;
}

Bytes Iso15693Tag::answerCommand(std::uint8_t flags, std::uint8_t command, ByteView p)
{
    // The protocol extension flag widens block numbers to two bytes, read with le16.
    const std::size_t numberSize = flags & kProtocolExtension ? 2 : 1;
    auto blockAt = [&](std::size_t i) -> std::size_t { return numberSize == 2 ? le16(p.data() + i) : p[i]; };
    // With the option flag set, each block is preceded by a security status byte, 1 when the block
    // is locked.
    auto security = [&](std::size_t block, Bytes& out) {
        if (flags & kOptionFlag)
            out.push_back(locked_[block] ? 0x01 : 0x00);
    };
    switch (command) {
    case kStayQuiet: state_ = State::Quiet; return {};
    case kReadSingle: {
        if (p.size() != numberSize)
            return error(kNotRecognised);
        const std::size_t b = blockAt(0);
        if (b >= kBlocks)
            return error(kNoSuchBlock);
        Bytes out = ok();
        security(b, out);
        out.insert(out.end(), block(b).begin(), block(b).end());
        return out;
    }
    case kReadMultiple: {
        if (p.size() != numberSize + 1)
            return error(kNotRecognised);
        // The count byte is one less than the number of blocks: first 2 with count byte 3 reads
        // blocks 2 to 5.
        const std::size_t first = blockAt(0), count = std::size_t{p[numberSize]} + 1;
        if (first + count > kBlocks)
            return error(kNoSuchBlock);
        Bytes out = ok();
        for (std::size_t b = first; b < first + count; ++b) {
            security(b, out);
            out.insert(out.end(), block(b).begin(), block(b).end());
        }
        return out;
    }
    case kWriteSingle:
    case kLockBlock: {
        const std::size_t data = command == kWriteSingle ? kBlockSize : 0;
        if (p.size() != numberSize + data)
            return error(kNotRecognised);
        const std::size_t b = blockAt(0);
        if (b >= kBlocks)
            return error(kNoSuchBlock);
        // Writing a locked block gives kLockedBlock; locking it again gives kAlreadyLocked.
        if (locked_[b])
            return error(command == kLockBlock ? kAlreadyLocked : kLockedBlock);
        if (command == kLockBlock)
            locked_[b] = true;
        else
            setBlock(b, p.subspan(numberSize));
        return ok();
    }
    case kSelect:
    case kResetToReady:
        if (!p.empty())
            return error(kNotRecognised);
        state_ = command == kSelect ? State::Selected : State::Ready;
        return ok();
    case kWriteAfi:
    case kWriteDsfid:
    case kLockAfi:
    case kLockDsfid: {
        const bool isAfi = command == kWriteAfi || command == kLockAfi;
        const bool isLock = command == kLockAfi || command == kLockDsfid;
        // Lock commands carry no data and write commands carry one byte.
        if (p.size() != (isLock ? 0u : 1u))
            return error(kNotRecognised);
        bool& lock = isAfi ? afiLocked_ : dsfidLocked_;
        if (lock)
            return error(isLock ? kAlreadyLocked : kLockedBlock);
        if (isLock)
            lock = true;
        else
            (isAfi ? afi_ : dsfid_) = p[0];
        return ok();
    }
    case kSystemInfo: {
        if (!p.empty())
            return error(kNotRecognised);
        // DSFID, AFI, memory size and IC reference follow the UID.
        Bytes out{0x00, 0x0F};
        const Bytes wire = wireUid();
        out.insert(out.end(), wire.begin(), wire.end());
        // Memory size as block count minus one and block size minus one, so 4-byte blocks report
        // 3.
        out.insert(out.end(), {dsfid_, afi_, static_cast<std::uint8_t>(kBlocks - 1),
                               static_cast<std::uint8_t>(kBlockSize - 1), kIcReference});
        return out;
    }
    // Any other command, including a custom one that passed the manufacturer check, gets a
    // not-supported error.
    default: return error(kNotSupported);
    }
}

}  // namespace zelk::sim
