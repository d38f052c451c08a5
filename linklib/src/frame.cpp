/*
 * Builds and parses the reader protocol's frames: a body of optional address, sequence, command
 * and data plus an optional check, byte-stuffed and enclosed between kStart and kEnd. buildRequest
 * and buildAnswer assemble the body, appendCheck adds the check and wrapFrame stuffs and encloses
 * it. On the way back unstuff undoes the escaping, stripCheck verifies and removes the check, and
 * checkAnswer or parseRequest split out the fields. FrameFinder and scanFromEnd locate frame
 * boundaries in received bytes, accepting kStart as a start only when 0x00 follows it unless
 * addressing is disabled.
 */
#include "zelk/link/frame.h"

#include "zelk/common/crc.h"

namespace zelk::link {

namespace {

void putStuffed(Bytes& out, std::uint8_t b)
{
    // Bytes at or above kStart go out as kEscape followed by their complement, so none of them
    // appears unescaped inside the body.
    if (b >= kStart) {
        out.push_back(kEscape);
        out.push_back(static_cast<std::uint8_t>(~b));
    } else {
        out.push_back(b);
    }
}

// One replacement pass of "FF x" by y, left to right, without overlap.
void replacePairs(Bytes& v, std::uint8_t second, std::uint8_t value)
{
    std::size_t w = 0;
    for (std::size_t r = 0; r < v.size(); ++r) {
        if (v[r] == kEscape && r + 1 < v.size() && v[r + 1] == second) {
            v[w++] = value;
            ++r;
        } else {
            v[w++] = v[r];
        }
    }
    v.resize(w);
}

}  // namespace

std::uint8_t checkSum(ByteView bytes)
{
    std::uint8_t s = 0;
    for (auto b : bytes)
        s = static_cast<std::uint8_t>(s + b);
    return s;
}

std::uint16_t crc16Aug(ByteView bytes)
{
    return common::crc16SpiFujitsu(bytes);
}

std::uint16_t fcs16(ByteView bytes)
{
    return common::crc16IbmSdlc(bytes);
}

std::size_t checkLength(CheckMode mode)
{
    switch (mode) {
    case CheckMode::Sum: return 1;
    case CheckMode::Crc16:
    case CheckMode::Fcs: return 2;
    default: return 0;
    }
}

static std::uint16_t check16(ByteView bytes, CheckMode mode)
{
    return mode == CheckMode::Crc16 ? crc16Aug(bytes) : fcs16(bytes);
}

// The check covers the whole body so far; 16-bit checks go low byte first, which stripCheck reads
// back in the same order, and any other mode appends nothing.
void appendCheck(Bytes& body, CheckMode mode)
{
    if (mode == CheckMode::Sum) {
        body.push_back(checkSum(body));
    } else if (mode == CheckMode::Crc16 || mode == CheckMode::Fcs) {
        const std::uint16_t v = check16(body, mode);
        body.push_back(static_cast<std::uint8_t>(v));
        body.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}

bool stripCheck(Bytes& body, CheckMode mode)
{
    const std::size_t n = checkLength(mode);
    if (n == 0)
        return true;
    if (body.size() < n)
        return false;
    const ByteView rest(body.data(), body.size() - n);
    bool ok;
    if (n == 1)
        ok = body.back() == checkSum(rest);
    else
        ok = (body[body.size() - 2] | body.back() << 8) == check16(rest, mode);
    // The check bytes are removed even when they do not match.
    body.resize(body.size() - n);
    return ok;
}

Bytes wrapFrame(ByteView body)
{
    Bytes out;
    out.reserve(body.size() + body.size() / 8 + 4);
    out.push_back(kStart);
    for (auto b : body)
        putStuffed(out, b);
    out.push_back(kEnd);
    return out;
}

Bytes unstuff(ByteView inner)
{
    Bytes v(inner.begin(), inner.end());
    // The FF 00 pass runs last so an FF it restores cannot pair with the next byte: stuffed FF 00
    // 02 (original FF 02) passes the first two untouched and only then becomes FF 02; run first,
    // it would end up as FD.
    replacePairs(v, 0x02, 0xFD);
    replacePairs(v, 0x01, 0xFE);
    replacePairs(v, 0x00, 0xFF);
    return v;
}

Bytes buildRequest(const FrameSettings& s, std::uint8_t address, std::uint8_t sequence, std::uint8_t command,
                   ByteView data)
{
    Bytes body;
    // Example with Sum and addressing: address 01, sequence 10, command 05 and no data give body
    // 01 10 05 16, as 0x01 + 0x10 + 0x05 = 0x16.
    body.reserve(data.size() + 5);
    if (!s.disableAddress)
        body.push_back(address);
    body.push_back(sequence);
    body.push_back(command);
    body.insert(body.end(), data.begin(), data.end());
    appendCheck(body, s.check);
    return wrapFrame(body);
}

Bytes buildAnswer(const FrameSettings& s, std::uint8_t sequence, std::uint8_t kind, ByteView body)
{
    // An answer is a request addressed to 0x00 with the answer kind in the command slot, which is
    // why the frame finders look for 0x00 after kStart.
    return buildRequest(s, 0x00, sequence, kind, body);
}

bool FrameFinder::push(std::uint8_t byte, std::size_t index)
{
    // A kStart always restarts the search; with addressing it is only a candidate that the next
    // byte confirms if it is 0x00.
    if (byte == kStart) {
        start_.reset();
        pending_.reset();
        if (disableAddress_)
            start_ = index;
        else
            pending_ = index;
        return false;
    }
    if (pending_) {
        if (byte == 0x00)
            start_ = pending_;
        pending_.reset();
        return false;
    }
    return start_ && byte == kEnd;
}

void FrameFinder::shift(std::size_t count)
{
    // Indices are positions in the caller's buffer; this keeps them pointing at the same bytes
    // after count leading bytes are dropped.
    if (start_)
        start_ = *start_ - count;
    if (pending_)
        pending_ = *pending_ - count;
}

FrameScan scanFromEnd(ByteView received, bool disableAddress)
{
    FrameScan scan;
    // Walks backwards, so it finds the last kEnd and the last valid start independently; nothing
    // here requires the start to precede the end.
    for (std::size_t i = received.size(); i-- > 0;) {
        if (!scan.end && received[i] == kEnd)
            scan.end = i;
        if (!scan.start && received[i] == kStart &&
            (disableAddress || (i + 1 < received.size() && received[i + 1] == 0x00)))
            scan.start = i;
        if (scan.start && scan.end)
            break;
    }
    return scan;
}

AnswerCheck checkAnswer(ByteView frame, const FrameSettings& s, std::uint8_t sequence, std::uint8_t command)
{
    AnswerCheck r;
    // An empty frame means nothing was received and keeps the default code.
    if (frame.empty())
        return r;  // 0xFF
    r.code = 0xF9;
    // Five bytes is the smallest frame: two markers, sequence, command and a one-byte sum.
    if (frame.size() < 5)
        return r;
    // The first and last bytes are taken as the markers without being compared.
    Bytes body = unstuff(frame.subspan(1, frame.size() - 2));
    const bool checkOk = stripCheck(body, s.check);
    std::size_t at = 0;
    if (!s.disableAddress && !body.empty())
        at = 1;
    if (!checkOk) {
        r.code = 0xF8;
        return r;
    }
    if (body.size() < at + 2)
        return r;
    if (body[at] != sequence) {
        r.code = 0xF7;
        return r;
    }
    if (body[at + 1] == kStatusKind) {
        if (body.size() < at + 3)
            return r;
        r.code = body[at + 2];
        return r;
    }
    // A kind that is neither the status kind nor the request's command leaves 0xF9.
    if (body[at + 1] == command) {
        r.code = 0;
        r.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at + 2), body.end());
    }
    return r;
}

ParsedRequest parseRequest(ByteView frame, const FrameSettings& s)
{
    ParsedRequest p;
    if (frame.size() < 2 || frame.front() != kStart || frame.back() != kEnd)
        return p;
    Bytes body = unstuff(frame.subspan(1, frame.size() - 2));
    // Example: Sum with addressing needs at least 1 + 3 bytes after unstuffing; a shorter body
    // keeps the default status.
    if (body.size() < checkLength(s.check) + (s.disableAddress ? 2u : 3u))
        return p;
    if (!stripCheck(body, s.check)) {
        p.status = ParsedRequest::BadCheck;
        return p;
    }
    std::size_t at = 0;
    if (!s.disableAddress)
        p.address = body[at++];
    p.sequence = body[at++];
    p.command = body[at++];
    p.data.assign(body.begin() + static_cast<std::ptrdiff_t>(at), body.end());
    p.status = ParsedRequest::Ok;
    return p;
}

}  // namespace zelk::link
