#include "zelk/readersim/hitag_transponder.h"

#include "zelk/common/crc.h"

namespace zelk::sim {

namespace {

constexpr std::size_t kPageSize = 4;
constexpr unsigned kCrcBits = 8;
constexpr unsigned kPagesPerBlock = 4;

// UID requests of the standard, advanced and fast advanced protocol (5 bits).
constexpr unsigned kUidRequestStd = 0x06, kUidRequestAdv = 0x18, kUidRequestFastAdv = 0x19;
constexpr unsigned kSelectBits = 5 + 32 + kCrcBits;
constexpr unsigned kCommandBits = 4 + 8 + kCrcBits;
constexpr unsigned kDataBits = 32 + kCrcBits;

enum : unsigned { kReadPage = 0x0C, kReadBlock = 0x0D, kWritePage = 0x08, kWriteBlock = 0x09, kQuiet = 0x07 };

// CON0 of a 2048-bit memory; CON1 and CON2 leave every page open.
constexpr std::uint8_t kConfiguration[] = {0x02, 0x00, 0x00, 0xAA};

HitagBits ack()
{
    return {2, {0x01}};
}

bool crcMatches(const HitagBits& f)
{
    const std::size_t dataBits = f.count - kCrcBits;
    return common::crc8HitagFrame(f.bytes, dataBits) == f.bytes.back();
}

}  // namespace

HitagSTransponder::HitagSTransponder(Bytes uid) : NonIso14443ACard(CardType::HitagS, std::move(uid), kPages, kPageSize)
{
    setBlock(0, this->uid());
    setBlock(1, kConfiguration);
}

std::string HitagSTransponder::checkImage() const
{
    const ByteView page0 = block(0);
    if (!std::equal(page0.begin(), page0.end(), uid().begin(), uid().end()))
        return "page 0 must hold the UID";
    return {};
}

std::string HitagSTransponder::stateName() const
{
    return state_ == State::Quiet ? "quiet" : state_ == State::Selected ? "selected" : "";
}

void HitagSTransponder::resetSession()
{
    state_ = State::Ready;
    writePage_.reset();
}

HitagBits HitagSTransponder::pagesWithCrc(unsigned first, unsigned count) const
{
    HitagBits out{static_cast<unsigned>(count * 32 + kCrcBits), {}};
    for (unsigned p = first; p < first + count; ++p)
        out.bytes.insert(out.bytes.end(), block(p).begin(), block(p).end());
    out.bytes.push_back(common::crc8Hitag(out.bytes));
    return out;
}

std::optional<HitagBits> HitagSTransponder::receive(const HitagBits& f)
{
    if (state_ == State::Quiet || f.count == 0 || f.bytes.size() != (f.count + 7) / 8)
        return std::nullopt;
    if (f.count == 5) {
        // A UID request starts the dialogue afresh: a selected transponder must be selected again.
        const unsigned code = f.bytes[0] & 0x1F;
        if (code != kUidRequestStd && code != kUidRequestAdv && code != kUidRequestFastAdv)
            return std::nullopt;
        state_ = State::Ready;
        writePage_.reset();
        return HitagBits{32, uid()};
    }
    // Every longer frame ends in a CRC-8; a wrong one is noise to the transponder.
    if (f.count <= kCrcBits || !crcMatches(f)) {
        writePage_.reset();
        return std::nullopt;
    }
    if (writePage_)
        return writeData(f);
    if (f.count == kSelectBits) {
        // 00000, then the UID across the byte boundaries: byte 0 holds the five command bits.
        if ((f.bytes[0] & 0x1F) != 0 || !std::equal(uid().begin(), uid().end(), f.bytes.begin() + 1))
            return std::nullopt;
        state_ = State::Selected;
        return pagesWithCrc(1, 1);
    }
    if (f.count == kCommandBits && state_ == State::Selected) {
        // Four command bits right-aligned in byte 0, the page address in byte 1.
        return command(f.bytes[0] & 0x0F, f.bytes[1]);
    }
    return std::nullopt;
}

std::optional<HitagBits> HitagSTransponder::command(unsigned code, unsigned page)
{
    if (page >= kPages)
        return std::nullopt;
    const unsigned blockEnd = (page / kPagesPerBlock + 1) * kPagesPerBlock - 1;
    switch (code) {
    case kReadPage: return pagesWithCrc(page, 1);
    case kReadBlock: return pagesWithCrc(page, blockEnd - page + 1);
    case kWritePage:
    case kWriteBlock:
        if (page == 0)
            return std::nullopt;  // the UID page is read only
        writePage_ = page;
        writeLast_ = code == kWritePage ? page : blockEnd;
        return ack();
    case kQuiet: state_ = State::Quiet; return ack();
    default: return std::nullopt;
    }
}

std::optional<HitagBits> HitagSTransponder::writeData(const HitagBits& f)
{
    if (f.count != kDataBits) {
        writePage_.reset();
        return std::nullopt;
    }
    const unsigned page = *writePage_;
    setBlock(page, ByteView(f.bytes).first(kPageSize));
    if (page < writeLast_)
        writePage_ = page + 1;
    else
        writePage_.reset();
    return ack();
}

}  // namespace zelk::sim
