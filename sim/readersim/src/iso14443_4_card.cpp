/*
 * Simulates an ISO/IEC 14443-4 card. level4 passes frames to a Level4Layer built from the card's
 * ATS; the layer hands each complete command to command, and a deselect makes the card halt. The
 * application answers only GET_VERSION. This is a three-part exchange tracked by versionPart_:
 * hardware data first, then software data on an additional-frame request, then the UID and
 * production data. setAts checks an ATS before the layer is rebuilt from it, and image lines store
 * the ATS as hexadecimal.
 */
#include "zelk/readersim/iso14443_4_card.h"

#include "zelk/common/hex.h"
#include "zelk/readersim/card_image.h"

namespace zelk::sim {

namespace {

// Vendor, type, subtype, major and minor version, storage size, protocol.
constexpr std::uint8_t kHardware[] = {0x04, 0x01, 0x01, 0x01, 0x00, 0x18, 0x05};
constexpr std::uint8_t kSoftware[] = {0x04, 0x01, 0x01, 0x01, 0x04, 0x18, 0x05};
// Batch number, calendar week and year of production.
constexpr std::uint8_t kProduction[] = {0xBA, 0x5C, 0x00, 0x01, 0x02, 0x12, 0x26};

}  // namespace

const Bytes& Iso14443_4Card::defaultAts()
{
    static const Bytes kAts = {0x06, 0x75, 0x77, 0x81, 0x02, 0x80};
    return kAts;
}

Iso14443_4Card::Iso14443_4Card(Bytes uid)
    : Card(CardType::Iso14443_4, std::move(uid), 0, 16), ats_(defaultAts()), layer_(ats_)
{
}

std::string Iso14443_4Card::setAts(ByteView ats)
{
    // TL must equal the length. For example, the default ATS 06 75 77 81 02 80 has six bytes and
    // TL 06.
    if (ats.empty() || ats[0] != ats.size())
        return "TL, the first byte of the ATS, counts its bytes";
    if (ats.size() >= 2) {
        const std::uint8_t t0 = ats[1];
        // Bits 5, 6 and 7 of T0 announce TA, TB and TC. With the default T0 0x75 all three are
        // set, so 2 + 3 = 5 bytes must fit within the six.
        const std::size_t interfaceBytes = (t0 >> 4 & 1) + (t0 >> 5 & 1) + (t0 >> 6 & 1);
        if (t0 & 0x80)
            return "bit 8 of T0 is reserved";
        if (2 + interfaceBytes > ats.size())
            return "the interface bytes T0 announces do not fit in TL";
    }
    ats_.assign(ats.begin(), ats.end());
    layer_ = Level4Layer(ats_);
    return {};
}

std::string Iso14443_4Card::imageLine(std::string_view, std::string_view rest)
{
    Bytes ats;
    if (!parseHexBytes(rest, ats))
        return "the ATS is not hexadecimal bytes";
    return setAts(ats);
}

std::string Iso14443_4Card::imageLines() const
{
    return "ats " + common::toHex(ats_) + "\n";
}

void Iso14443_4Card::resetSession()
{
    layer_.reset();
    versionPart_ = -1;
}

std::optional<Bytes> Iso14443_4Card::level4(ByteView frame, Level4Faults& faults)
{
    auto answer = layer_.receive(frame, faults, [&](ByteView c) { return command(c); });
    if (layer_.deselected())
        halt();
    return answer;
}

Bytes Iso14443_4Card::command(ByteView c)
{
    // Any command clears the pending part. So anything other than the expected additional frame
    // restarts the exchange, and an additional frame is accepted only after GET_VERSION's first or
    // second answer.
    const int part = versionPart_;
    versionPart_ = -1;
    if (c.size() != 1 || (c[0] != kGetVersion && !(c[0] == kAdditionalFrame && part > 0)))
        return {kIllegalCommand};
    Bytes out;
    switch (c[0] == kGetVersion ? 0 : part) {
    case 0:
        out.push_back(kAdditionalFrame);
        out.insert(out.end(), std::begin(kHardware), std::end(kHardware));
        versionPart_ = 1;
        break;
    case 1:
        out.push_back(kAdditionalFrame);
        out.insert(out.end(), std::begin(kSoftware), std::end(kSoftware));
        versionPart_ = 2;
        break;
    default: {
        out.push_back(kDone);
        // The UID in seven bytes, a 4-byte one padded with zeros.
        Bytes id = uid();
        id.resize(7, 0x00);
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(), std::begin(kProduction), std::end(kProduction));
        break;
    }
    }
    return out;
}

}  // namespace zelk::sim
