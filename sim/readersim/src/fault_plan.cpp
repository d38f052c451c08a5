/*
 * Names the injectable faults and shapes an answer frame according to one of them. FaultPlan is a
 * queue of faults with counts: next looks at the front kind, and take hands out one occurrence and
 * drops the entry once its count reaches zero. shapeAnswer turns the built answer into chunks,
 * each a delay in milliseconds and the bytes to send after it, and corrupts or reorders them as
 * the fault kind says. Keepspeed and the level-4 kinds leave the frame unchanged here.
 */
#include "zelk/readersim/fault_plan.h"

namespace zelk::sim {

namespace {

// The order must match FaultKind's values: faultName indexes this table by the enum value, and
// parseFaultKind casts the index back.
constexpr const char* kNames[] = {"silent", "badcheck", "badseq", "noise", "echo",  "dribble",
                                  "cut",    "nack1",    "split",  "stale", "short", "keepspeed",
                                  "mute",   "wtx",      "badmac"};

// Never 0xFD or 0xFE, so the noise can neither start nor end a frame at the host.
constexpr std::uint8_t kNoise[] = {0x00, 0x13, 0x55, 0xAA, 0x7F, 0xFC, 0x80, 0x01};

// Data bytes a short answer keeps: ATQA and SAK of a select answer.
constexpr std::size_t kShortAnswer = 3;

}  // namespace

bool isLevel4Fault(FaultKind kind)
{
    return kind == FaultKind::Mute || kind == FaultKind::Wtx || kind == FaultKind::BadMac;
}

const char* faultName(FaultKind kind)
{
    return kNames[static_cast<int>(kind)];
}

std::optional<FaultKind> parseFaultKind(std::string_view name)
{
    for (std::size_t i = 0; i < std::size(kNames); ++i)
        if (name == kNames[i])
            return static_cast<FaultKind>(i);
    return std::nullopt;
}

std::string faultNames()
{
    std::string s;
    for (const char* n : kNames) {
        if (!s.empty())
            s += ' ';
        s += n;
    }
    return s;
}

void FaultPlan::add(const Fault& fault)
{
    // Faults with count 0 are dropped, so the queue never holds a used-up entry.
    if (fault.count > 0)
        queue_.push_back(fault);
}

std::optional<FaultKind> FaultPlan::next() const
{
    if (queue_.empty())
        return std::nullopt;
    return queue_.front().kind;
}

std::optional<Fault> FaultPlan::take()
{
    if (queue_.empty())
        return std::nullopt;
    Fault f = queue_.front();
    // The count drops on the queued entry; the returned copy always says 1.
    if (--queue_.front().count == 0)
        queue_.pop_front();
    f.count = 1;
    return f;
}

std::string FaultPlan::describe() const
{
    std::string s;
    for (const auto& f : queue_) {
        if (!s.empty())
            s += ' ';
        s += faultName(f.kind);
        s += '*' + std::to_string(f.count);
        // A gap is shown only when nonzero, e.g. "dribble*3(5ms)".
        if (f.gapMs)
            s += '(' + std::to_string(f.gapMs) + "ms)";
    }
    return s;
}

Bytes buildAnswerFrame(const AnswerFrame& a)
{
    return link::buildAnswer(a.settings, a.sequence, a.kind, a.body);
}

std::vector<Chunk> shapeAnswer(const AnswerFrame& a, const std::optional<Fault>& fault)
{
    // Without a fault the answer goes out as one chunk with no delay.
    if (!fault)
        return {Chunk{0, buildAnswerFrame(a)}};
    Bytes frame = buildAnswerFrame(a);
    switch (fault->kind) {
    case FaultKind::Silent: return {};
    case FaultKind::BadCheck: {
        // Rebuild with the last check byte flipped; without a check field there is nothing to spoil.
        if (link::checkLength(a.settings.check) == 0)
            return {Chunk{0, frame}};
        // Drops the start and end bytes and unstuffs, so the flip hits the real last check byte;
        // wrapFrame then stuffs and frames it again.
        Bytes inner = link::unstuff(link::ByteView(frame).subspan(1, frame.size() - 2));
        inner.back() ^= 0x5A;
        return {Chunk{0, link::wrapFrame(inner)}};
    }
    case FaultKind::BadSequence: {
        AnswerFrame other = a;
        // The sequence wraps, so 255 becomes 0.
        other.sequence = static_cast<std::uint8_t>(a.sequence + 1);
        return {Chunk{0, buildAnswerFrame(other)}};
    }
    case FaultKind::Noise: {
        Bytes out(std::begin(kNoise), std::end(kNoise));
        out.insert(out.end(), frame.begin(), frame.end());
        return {Chunk{0, out}};
    }
    case FaultKind::Echo: {
        // The request bytes come before the real answer.
        Bytes out = a.request;
        out.insert(out.end(), frame.begin(), frame.end());
        return {Chunk{0, out}};
    }
    case FaultKind::Dribble: {
        std::vector<Chunk> out;
        // One byte per chunk with the gap before every byte but the first, e.g. a 10-byte frame at
        // 5 ms is spread over 45 ms.
        for (std::size_t i = 0; i < frame.size(); ++i)
            out.push_back(Chunk{i ? fault->gapMs : 0, Bytes{frame[i]}});
        return out;
    }
    case FaultKind::Cut:
        // At least the start byte and one more, never the end byte.
        return {Chunk{0, Bytes(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::max<std::size_t>(2, frame.size() / 2)))}};
    case FaultKind::Nack1: {
        AnswerFrame nack = a;
        // Keeps the sequence but sends a status answer with body 0x01.
        nack.kind = link::kStatusKind;
        nack.body = {0x01};
        return {Chunk{0, buildAnswerFrame(nack)}};
    }
    case FaultKind::Split: {
        // An odd size gives the longer second part, e.g. 9 bytes split into 4 and 5.
        const auto half = static_cast<std::ptrdiff_t>(frame.size() / 2);
        return {Chunk{0, Bytes(frame.begin(), frame.begin() + half)},
                Chunk{fault->gapMs, Bytes(frame.begin() + half, frame.end())}};
    }
    case FaultKind::Stale: {
        // The previous answer's bytes come first, then the current frame.
        Bytes out = a.previous;
        if (out.empty()) {
            // No earlier answer yet: the same answer to the request before this one.
            AnswerFrame older = a;
            // The sequence wraps, so 0 becomes 255.
            older.sequence = static_cast<std::uint8_t>(a.sequence - 1);
            out = buildAnswerFrame(older);
        }
        out.insert(out.end(), frame.begin(), frame.end());
        return {Chunk{0, out}};
    }
    case FaultKind::Short: {
        // Status answers and bodies of three bytes or fewer go out unchanged.
        if (a.kind == link::kStatusKind || a.body.size() <= kShortAnswer)
            return {Chunk{0, frame}};
        AnswerFrame cut = a;
        cut.body.resize(kShortAnswer);
        return {Chunk{0, buildAnswerFrame(cut)}};
    }
    case FaultKind::KeepSpeed: return {Chunk{0, frame}};  // the request handler keeps the line
    case FaultKind::Mute:
    case FaultKind::Wtx:
    case FaultKind::BadMac: return {Chunk{0, frame}};  // the card's affair, not the frame's
    }
    return {Chunk{0, frame}};
}

}  // namespace zelk::sim
