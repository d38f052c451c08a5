// The reader's commands for the other air interfaces: ISO/IEC 15693 requests (0x60) and HITAG
// bit frames (0x30).
#include "zelk/readersim/hitag_transponder.h"
#include "zelk/readersim/iso15693_tag.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {

namespace {

// Transmission options of command 0x60.
constexpr std::uint8_t kAutoPostEof = 0x20;
constexpr std::uint8_t kOnlyEof = 0x80;
constexpr unsigned kSlots = 16;
// Byte 0 of a 0x60 answer: tags answered at once; nothing else follows it then.
constexpr std::uint8_t kCollision = 0x01;

template <class T>
std::vector<T*> inField(const std::vector<std::unique_ptr<Card>>& cards, AirInterface air)
{
    std::vector<T*> out;
    for (const auto& c : cards)
        if (c->air() == air)
            out.push_back(static_cast<T*>(c.get()));
    return out;
}

}  // namespace

ReaderAnswer Reader::iso15693(ByteView d)
{
    if (d.empty())
        return ReaderAnswer::status(kNack3);
    const std::uint8_t options = d[0];
    powerField(true);
    const auto tags = inField<Iso15693Tag>(cards_, AirInterface::Iso15693);
    std::vector<Bytes> answers;
    auto collect = [&](std::optional<Bytes> a) {
        if (a)
            answers.push_back(std::move(*a));
    };
    if (options & kOnlyEof) {
        if (d.size() != 1)
            return ReaderAnswer::status(kNack3);
        if (!inventory_.empty()) {
            // The EOF closes a slot of a 16-slot inventory and opens the next.
            ++inventorySlot_;
            for (Iso15693Tag* t : tags)
                collect(t->inventory(inventory_, inventorySlot_));
            if (inventorySlot_ + 1 >= kSlots)
                inventory_.clear();
        } else {
            for (Iso15693Tag* t : tags)
                collect(t->takeEofAnswer());
        }
    } else {
        if (d.size() < 3)
            return ReaderAnswer::status(kNack3);
        const ByteView request = d.subspan(1);
        inventory_.clear();
        if (request[0] & iso15693::kInventoryFlag) {
            for (Iso15693Tag* t : tags)
                collect(t->inventory(request, 0));
            if (!(request[0] & iso15693::kAddressOrOneSlot)) {
                inventory_.assign(request.begin(), request.end());
                inventorySlot_ = 0;
            }
        } else {
            for (Iso15693Tag* t : tags)
                collect(t->request(request, options & kAutoPostEof));
        }
    }
    if (Level4Faults::take(level4Faults_.mute))
        answers.clear();
    if (answers.empty())
        return ReaderAnswer::status(CardStatus::NoCard);
    if (answers.size() > 1)
        return ReaderAnswer::data({kCollision});
    Bytes out{0x00};
    out.insert(out.end(), answers[0].begin(), answers[0].end());
    return ReaderAnswer::data(std::move(out));
}

ReaderAnswer Reader::hitag(ByteView d)
{
    // Mode, bits to send, bits expected, then exactly the bytes those bits fill.
    if (d.size() < 4 || d[1] == 0 || d.size() != 3 + (d[1] + 7u) / 8)
        return ReaderAnswer::status(kNack3);
    const HitagBits frame{d[1], Bytes(d.begin() + 3, d.end())};
    // Transponders answer one at a time: the first in the field that answers is heard.
    std::optional<HitagBits> heard;
    for (HitagSTransponder* t : inField<HitagSTransponder>(cards_, AirInterface::Hitag)) {
        auto a = t->receive(frame);
        if (a && !heard)
            heard = std::move(a);
    }
    if (Level4Faults::take(level4Faults_.mute))
        heard.reset();
    if (!heard)
        return ReaderAnswer::status(CardStatus::NoCard);
    Bytes out{static_cast<std::uint8_t>(heard->count)};
    out.insert(out.end(), heard->bytes.begin(), heard->bytes.end());
    return ReaderAnswer::data(std::move(out));
}

}  // namespace zelk::sim
