/*
 * Builds HiTAG frames from typed hex lines, decodes the transponder's answers, and runs a UID
 * request, a select, a command and an optional continuation in that order through the shared
 * exchange. A typed line starts with a header of mode, bits to send and bits expected;
 * buildHitagFrame checks its length against the bit count, then appends the UID for a select and a
 * CRC unless the line goes out as typed. decodeHitagAnswer reads the leading bit count and marks
 * short or ACK answers. run stops at the first line that does not parse, recording its index in
 * badLine, or at the first failed exchange, and keeps whatever fields it has filled.
 */
#include "zelk/terminal/hitag_model.h"

#include <algorithm>

#include "zelk/common/crc.h"
#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace {

constexpr std::size_t kLineLimit = 30;  // fewer bytes than this
constexpr std::size_t kHeader = 3;      // mode, bits to send, bits expected
constexpr unsigned kCrcBits = 8;
constexpr unsigned kUidBits = 32;
constexpr std::size_t kUidBytes = 4;

std::size_t bytesFor(unsigned bits)
{
    // Rounds up to whole bytes: 9 bits need 2 bytes, 8 need 1.
    return (bits + 7) / 8;
}

}  // namespace

std::optional<Bytes> buildHitagFrame(std::string_view text, HitagFrame kind, ByteView uid)
{
    // Sized to the limit so the parser can store up to that many bytes; it is cut down to what was
    // stored afterwards.
    Bytes f(kLineLimit);
    std::size_t stored = 0;
    if (ParseHexUpTo(text, f.data(), kLineLimit, stored) != ParseResult::Ok || stored < kHeader)
        return std::nullopt;
    f.resize(stored);
    // The bit count to send covers the whole frame, including the UID and CRC bits the terminal
    // adds.
    const unsigned n = f[1];
    // The bits typed after the header: all of them, or all but the ones the terminal adds.
    const unsigned added = kind == HitagFrame::AsTyped  ? 0
                           : kind == HitagFrame::Select ? kUidBits + kCrcBits
                                                        : kCrcBits;
    // For a select announcing 45 bits, 40 are added, so 5 are typed: 1 byte, and needed is 4; a
    // command announcing 13 bits also needs 4.
    const std::size_t needed = kHeader + bytesFor(n - added);
    // Rejecting n below added + 1 also throws away the wrapped value of n - added above; built
    // frames must match needed exactly, while a line sent as typed may be longer.
    if (n < added + 1 || stored < needed || (kind != HitagFrame::AsTyped && stored != needed))
        return std::nullopt;
    if (kind == HitagFrame::AsTyped)
        return f;
    if (kind == HitagFrame::Select) {
        if (uid.size() != kUidBytes)
            return std::nullopt;
        f.insert(f.end(), uid.begin(), uid.end());
    }
    // The CRC covers every byte after the header, UID included for a select, over all bits but its
    // own 8.
    f.push_back(common::crc8HitagFrame(ByteView(f).subspan(kHeader), n - kCrcBits));
    return f;
}

HitagAnswer decodeHitagAnswer(ByteView answer)
{
    HitagAnswer a;
    if (answer.empty()) {
        a.problem = "HiTAG: empty answer";
        return a;
    }
    // The first byte counts the bits that came; the bytes holding them follow.
    a.bits = answer[0];
    const ByteView bits = answer.subspan(1);
    a.whole = bits.size() >= bytesFor(a.bits);
    if (!a.whole)
        a.problem =
            "HiTAG: " + std::to_string(a.bits) + " bits announced, " + std::to_string(bits.size()) + " bytes came";
    // An ACK is a 2-bit answer whose first byte is 0x01.
    a.ack = a.bits == 2 && !bits.empty() && bits[0] == 0x01;
    a.text = a.ack ? "ACK" : hexWithTrailingBlanks(bits.data(), bits.size());
    return a;
}

std::optional<HitagAnswer> HitagModel::send(const Bytes& frame)
{
    // A nonzero reader code means there is no answer to decode.
    if (exchange_.run(requests::hitag(frame)) != 0)
        return std::nullopt;
    HitagAnswer a = decodeHitagAnswer(exchange_.answer());
    if (!a.problem.empty())
        exchange_.note(a.problem);
    return a;
}

HitagModel::Result HitagModel::run(const Lines& lines)
{
    Result r;
    // The first four bytes the transponder sent, as far as they came.
    auto firstBytes = [this] {
        // Skips the bit-count byte; the min keeps an empty answer from being read past its end.
        const ByteView bits = exchange_.answer().subspan(std::min<std::size_t>(1, exchange_.answer().size()));
        return hexWithTrailingBlanks(bits.data(), std::min(kUidBytes, bits.size()));
    };

    const auto uidRequest = buildHitagFrame(lines.uidRequest, HitagFrame::AsTyped);
    if (!uidRequest) {
        r.badLine = 0;
        return r;
    }
    const auto uidAnswer = send(*uidRequest);
    if (!uidAnswer)
        return r;
    r.fields[0] = firstBytes();
    // The first answer is shown even when it is not a complete 32-bit UID, but only a complete one
    // can be selected.
    if (uidAnswer->bits != kUidBits || !uidAnswer->whole)
        return r;
    // whole guarantees at least four bytes after the bit count.
    const Bytes uid(exchange_.answer().begin() + 1, exchange_.answer().begin() + 1 + kUidBytes);

    const auto select = buildHitagFrame(lines.select, HitagFrame::Select, uid);
    if (!select) {
        r.badLine = 1;
        return r;
    }
    const auto selectAnswer = send(*select);
    if (!selectAnswer)
        return r;
    r.fields[1] = firstBytes();
    if (selectAnswer->bits < kUidBits)
        return r;

    const auto command = buildHitagFrame(lines.command, HitagFrame::WithCrc);
    if (!command) {
        r.badLine = 2;
        return r;
    }
    const auto commandAnswer = send(*command);
    // A command with no answer still lets the continuation go out below.
    if (commandAnswer)
        r.fields[2] = commandAnswer->text;
    if (!lines.withContinuation)
        return r;

    const auto continuation = buildHitagFrame(lines.continuation, HitagFrame::WithCrc);
    if (!continuation) {
        r.badLine = 3;
        return r;
    }
    // The continuation goes out whether or not the command was acknowledged: an ACK lost on
    // its way to the reader leaves the transponder waiting for the data all the same.
    if (!commandAnswer || !commandAnswer->ack)
        exchange_.note(kNoAckNote);
    if (const auto a = send(*continuation))
        r.fields[3] = a->text;
    return r;
}

}  // namespace zelk::terminal
