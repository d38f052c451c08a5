#pragma once
// Faults injected into the simulated reader's next answers, and how an answer frame looks on
// the wire under each of them.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/link/frame.h"
#include "zelk/readersim/card.h"

namespace zelk::sim {

enum class FaultKind : std::uint8_t {
    Silent,       // the command is carried out, the answer is lost
    BadCheck,     // the answer's check field is spoilt
    BadSequence,  // the answer carries another sequence byte
    Noise,        // line noise (no 0xFD/0xFE) before the answer
    Echo,         // the request comes back before the answer, as on a two-wire line
    Dribble,      // one byte at a time, `gapMs` apart
    Cut,          // the answer stops half-way and never ends
    Nack1,        // the reader claims a check error and does not carry the command out
    Split,        // the answer in two parts (on UDP two datagrams), `gapMs` apart
    Stale,        // an older answer frame right before the answer (on UDP in one datagram)
    Short,        // a data answer keeps its first three bytes: a select answer only ATQA and
                  // SAK, as when the anticollision fails; status answers stay whole
    KeepSpeed,    // a speed change is answered but not made: the line stays at its speed
    // Faults of the selected card's ISO/IEC 14443-4 blocks (command 0x4A). The reader keeps
    // them (Reader::level4Faults), apart from the answer-frame faults above.
    Mute,    // the card does not hear the block: no answer, the reader reports no card
    Wtx,     // the card asks for more time with S(WTX) before its I-block answer
    BadMac,  // the card's next answer MAC is spoilt
};
bool isLevel4Fault(FaultKind kind);

const char* faultName(FaultKind kind);
std::optional<FaultKind> parseFaultKind(std::string_view name);
std::string faultNames();  // "silent badcheck ..." for help texts

struct Fault {
    FaultKind kind = FaultKind::Silent;
    unsigned count = 1;  // answers still to spoil
    unsigned gapMs = 0;  // Dribble and Split: pause between the parts
};

// Faults queue up and are used in order, each for its count of answers.
class FaultPlan {
public:
    void add(const Fault& fault);
    void clear() { queue_.clear(); }
    bool empty() const { return queue_.empty(); }
    // The fault for the next answer, without using it up.
    std::optional<FaultKind> next() const;
    // The fault for this answer, used up.
    std::optional<Fault> take();
    std::string describe() const;  // "dribble*2(20ms) silent*1"

private:
    std::deque<Fault> queue_;
};

// A piece of an answer on the wire: sent `delayMs` after the previous piece. On UDP each
// piece is one datagram.
struct Chunk {
    unsigned delayMs = 0;
    Bytes bytes;
};

struct AnswerFrame {
    link::FrameSettings settings;
    std::uint8_t sequence = 0;
    std::uint8_t kind = 0;  // the command, or 0x2A for a status answer
    Bytes body;
    Bytes request;   // the request frame as received
    Bytes previous;  // the last answer frame sent, empty if none
};

Bytes buildAnswerFrame(const AnswerFrame& a);
// What goes on the wire for `a` under `fault` (none: the clean frame in one piece).
std::vector<Chunk> shapeAnswer(const AnswerFrame& a, const std::optional<Fault>& fault);

}  // namespace zelk::sim
