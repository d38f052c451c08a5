/*
 * Simulates one Mifare Classic card behind a reader. Transact logs each request and shows it to
 * beforeAnswer, then Answer dispatches on the command byte and moves the card through Idle, Active
 * and Halted. Select activates the card and records its UID for Reselect. Authenticate opens one
 * sector at a time in authSector_, and ReadBlock and WriteBlock work only on blocks of that
 * sector. Every select, halt, reselect, field reset or failed authentication drops the open
 * sector, so a test must authenticate again after each of them.
 */
#include "fake_classic_reader.h"

#include <algorithm>

#include "zelk/link/protocol.h"

namespace zelk::issuer::testing {

namespace protocol = link::protocol;

namespace {

// The only access bytes this card accepts in a trailer write; SetTrailer writes them into every
// trailer at offsets 6 to 8.
constexpr std::uint8_t kTransportAccessBytes[3] = {0xFF, 0x07, 0x80};
constexpr CardKey kFactoryKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Block 0 gets the UID and a final byte, every other data block is zero, and every trailer gets
// the factory key as both key A and key B, with user byte 0x69.
FakeCard FreshCard(std::vector<std::uint8_t> uid, std::uint8_t sak, std::size_t blocks)
{
    FakeCard card;
    card.uid = std::move(uid);
    card.sak = sak;
    card.blocks.assign(blocks, CardBlock{});
    // Manufacturer block: the UID, then maker's bytes.
    std::copy(card.uid.begin(), card.uid.end(), card.blocks[0].begin());
    card.blocks[0][15] = 0x90;
    // Sectors() depends on blocks already being sized: 64 blocks give 16 sectors, 256 give 40.
    for (int s = 0; s < card.Sectors(); ++s)
        card.SetTrailer(s, kFactoryKey, 0x69, kFactoryKey);
    return card;
}

}  // namespace

FakeCard FakeCard::Classic1K(std::vector<std::uint8_t> uid)
{
    return FreshCard(std::move(uid), 0x08, 64);
}

FakeCard FakeCard::Classic4K(std::vector<std::uint8_t> uid)
{
    return FreshCard(std::move(uid), 0x18, 256);
}

void FakeCard::SetTrailer(int sector, const CardKey& keyA, std::uint8_t userByte, const CardKey& keyB)
{
    // Sectors 0 to 31 have four blocks and sectors 32 to 39 have sixteen, so sector 5 ends at
    // block 23 and sector 33 at 128 + 16 + 15 = 159; at() throws for a sector past the card's end.
    const int trailer = sector < 32 ? 4 * sector + 3 : 128 + 16 * (sector - 32) + 15;
    CardBlock& b = blocks.at(static_cast<std::size_t>(trailer));
    // Trailer layout: key A in bytes 0 to 5, access bytes in 6 to 8, the user byte in 9, key B in
    // 10 to 15.
    std::copy(keyA.begin(), keyA.end(), b.begin());
    std::copy(std::begin(kTransportAccessBytes), std::end(kTransportAccessBytes), b.begin() + 6);
    b[9] = userByte;
    std::copy(keyB.begin(), keyB.end(), b.begin() + 10);
}

void FakeClassicReader::Insert(FakeCard card)
{
    // lastUid_ is kept, so a Reselect after swapping in a card with another UID answers csNoCard.
    card_ = std::move(card);
    state_ = State::Idle;
    authSector_.reset();
}

void FakeClassicReader::Remove()
{
    // state_ is left as it is; every command that needs a card checks card_ first.
    card_.reset();
    authSector_.reset();
}

std::size_t FakeClassicReader::Count(std::optional<std::uint8_t> command) const
{
    return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                  [&](const Request& r) { return !command || r.command == *command; }));
}

std::vector<int> FakeClassicReader::Writes() const
{
    std::vector<int> blocks;
    for (const Request& r : requests)
        if (r.command == protocol::cmdWriteBlock && !r.data.empty())
            blocks.push_back(r.data[0]);
    return blocks;
}

std::uint8_t FakeClassicReader::Transact(std::uint8_t command, std::size_t length)
{
    // The first length bytes of TxData are logged and shown to beforeAnswer even when linkDown
    // makes the command fail.
    Request request{command, std::vector<std::uint8_t>(TxData.begin(), TxData.begin() + static_cast<long>(length))};
    requests.push_back(request);
    if (beforeAnswer)
        beforeAnswer(request);
    if (linkDown)
        return kLinkFailure;
    // Cleared so that an answer carrying only a status leaves no stale data from the previous
    // command.
    RxLength = 0;
    return Answer(command, request.data);
}

std::uint8_t FakeClassicReader::Data(std::initializer_list<std::uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), RxData.begin());
    RxLength = bytes.size();
    return 0;
}

bool FakeClassicReader::Authorised(int block) const
{
    // True only for blocks of the open sector: with sector 3 open, block 16 is not authorised.
    return authSector_ && *authSector_ == SectorOf(block);
}

std::uint8_t FakeClassicReader::Authenticate(const std::vector<std::uint8_t>& d)
{
    // d holds the mode, the block and six more bytes: the inline key for modes 2 and 3, or a
    // 32-slot mask in d[2..5] for modes 0 and 1. Bit 0 of the mode selects key B.
    const std::uint8_t mode = d[0];
    const int block = d[1];
    if (mode > 3)
        return protocol::rcNack3;
    if (static_cast<std::size_t>(block) >= card_->blocks.size())
        return protocol::csNoSuchBlock;
    const CardBlock& trailer = card_->blocks[static_cast<std::size_t>(TrailerOf(SectorOf(block)))];
    // With FF 07 80 key B can be read, and a readable key B is data, not a key: the card
    // refuses every authentication with it.
    const bool keyB = mode & 1;
    const auto opens = [&](const CardKey& key) { return !keyB && std::equal(key.begin(), key.end(), trailer.begin()); };
    std::optional<std::uint8_t> opened;
    if (mode >= 2) {
        CardKey key;
        std::copy_n(d.begin() + 2, 6, key.begin());
        if (opens(key))
            opened = 0;
    } else {
        // Slots are tried from 0 upwards and the first marked, filled slot whose key matches wins;
        // bit s%8 of byte 2+s/8 marks slot s, so slot 10 is bit 2 of d[3].
        for (std::uint8_t slot = 0; slot < keyMemory.size() && !opened; ++slot)
            if ((d[2 + slot / 8] >> (slot % 8) & 1) && keyMemory[slot] && opens(*keyMemory[slot]))
                opened = slot;
    }
    if (!opened) {
        // A card that fails an authentication halts.
        state_ = State::Halted;
        authSector_.reset();
        return protocol::csAuthRefused;
    }
    authSector_ = SectorOf(block);
    // The answer is one byte: the matching slot, or 0 for an inline key.
    return Data({*opened});
}

std::uint8_t FakeClassicReader::Answer(std::uint8_t command, const std::vector<std::uint8_t>& d)
{
    const auto needs = [&](std::size_t n) { return d.size() == n; };
    // With no card or a non-active card, halt, authenticate, read and write all answer csNoCard.
    const bool active = card_ && state_ == State::Active;
    switch (command) {
    case protocol::cmdResetField:
        if (!d.empty())
            return protocol::rcNack3;
        state_ = State::Idle;
        authSector_.reset();
        return 0;
    case protocol::cmdSelect: {
        if (!needs(1) || d[0] != 0x00)
            return protocol::rcNack3;
        // A halted card ignores Select until a field reset returns it to Idle.
        if (!card_ || state_ == State::Halted)
            return protocol::csNoCard;
        state_ = State::Active;
        authSector_.reset();
        lastUid_ = card_->uid;
        // With shortSelectAnswer the UID is still copied into RxData, but RxLength covers only
        // ATQA and SAK.
        const std::size_t n = card_->shortSelectAnswer ? 3 : 3 + card_->uid.size();
        RxData[0] = static_cast<std::uint8_t>(card_->atqa);
        RxData[1] = static_cast<std::uint8_t>(card_->atqa >> 8);
        RxData[2] = card_->sak;
        std::copy(card_->uid.begin(), card_->uid.end(), RxData.begin() + 3);
        RxLength = n;
        return 0;
    }
    case protocol::cmdHalt:
        if (!needs(0))
            return protocol::rcNack3;
        if (!active)
            return protocol::csNoCard;
        state_ = State::Halted;
        authSector_.reset();
        return 0;
    case protocol::cmdReselect:
        if (!needs(0))
            return protocol::rcNack3;
        // Reselect does not check state_, so it also wakes a halted card, but only the one whose
        // UID was last selected.
        if (!card_ || lastUid_.empty() || card_->uid != lastUid_)
            return protocol::csNoCard;
        state_ = State::Active;
        authSector_.reset();
        return Data({card_->sak});
    case protocol::cmdAuthenticate:
        if (!needs(8))
            return protocol::rcNack3;
        if (!active)
            return protocol::csNoCard;
        return Authenticate(d);
    case protocol::cmdReadBlock: {
        if (!needs(1))
            return protocol::rcNack3;
        if (!active)
            return protocol::csNoCard;
        const int block = d[0];
        if (static_cast<std::size_t>(block) >= card_->blocks.size())
            return protocol::csNoSuchBlock;
        if (!Authorised(block))
            return protocol::csNotAuthenticated;
        // Works on a copy so that blanking key A leaves the stored trailer intact; key B and the
        // access bytes read back as stored.
        CardBlock b = card_->blocks[static_cast<std::size_t>(block)];
        if (block == TrailerOf(SectorOf(block)))
            std::fill_n(b.begin(), 6, std::uint8_t{0});  // key A never reads back
        std::copy(b.begin(), b.end(), RxData.begin());
        RxLength = b.size();
        return 0;
    }
    case protocol::cmdWriteBlock: {
        if (!needs(17))
            return protocol::rcNack3;
        if (!active)
            return protocol::csNoCard;
        const int block = d[0];
        if (static_cast<std::size_t>(block) >= card_->blocks.size())
            return protocol::csNoSuchBlock;
        if (!Authorised(block))
            return protocol::csNotAuthenticated;
        // Checked after authorisation, so an unauthenticated write to block 0 answers
        // csNotAuthenticated.
        if (block == 0)
            return protocol::csAccessDenied;  // the manufacturer block is read-only
        // d[0] is the block number, so the access bytes at data offsets 6 to 8 sit at d[7..9].
        if (block == TrailerOf(SectorOf(block)) &&
            !std::equal(std::begin(kTransportAccessBytes), std::end(kTransportAccessBytes), d.begin() + 7))
            return protocol::csBadAccessBits;  // this stand-in knows no other access conditions
        // The 16 data bytes d[1..16] replace the block.
        std::copy(d.begin() + 1, d.end(), card_->blocks[static_cast<std::size_t>(block)].begin());
        return 0;
    }
    default: return protocol::rcNack2;
    }
}

}  // namespace zelk::issuer::testing
