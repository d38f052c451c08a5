#pragma once
// The reader's wire frame: 0xFD, stuffed body, 0xFE. Shared by the link library and the reader
// simulator, so both sides of the wire are built from one definition.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "zelk/common/bytes.h"

namespace zelk::link {

using zelk::Bytes;
using zelk::ByteView;

inline constexpr std::uint8_t kStart = 0xFD;
inline constexpr std::uint8_t kEnd = 0xFE;
inline constexpr std::uint8_t kEscape = 0xFF;
inline constexpr std::uint8_t kStatusKind = 0x2A;  // '*': the body is one status byte
inline constexpr std::uint8_t kLastSequence = 250;

enum class CheckMode : std::uint32_t { None = 0, Sum = 1, Crc16 = 2, Fcs = 3 };

struct FrameSettings {
    bool disableAddress = false;
    CheckMode check = CheckMode::Sum;
};

std::uint8_t checkSum(ByteView bytes);
// Check mode 2: CRC-16/AUG-CCITT (preset 0xFFFF over two augmenting zero bytes, the same as the
// direct form with 0x1D0F); "123456789" -> 0xE5CC.
std::uint16_t crc16Aug(ByteView bytes);
// Check mode 3: the PPP FCS-16 of RFC 1662; "123456789" -> 0x906E.
std::uint16_t fcs16(ByteView bytes);

std::size_t checkLength(CheckMode mode);
// Appends the check of `body` (low byte first for 16-bit checks).
void appendCheck(Bytes& body, CheckMode mode);
// Removes the trailing check field of `body` and tells whether it matched. A body shorter
// than the check field is left alone and fails.
bool stripCheck(Bytes& body, CheckMode mode);

// 0xFD + body with 0xFD..0xFF stuffed as 0xFF, ~byte + 0xFE.
Bytes wrapFrame(ByteView body);
// Undoes the stuffing of the bytes between the delimiters.
Bytes unstuff(ByteView inner);

// The sequence byte runs 0..250 and wraps to 0, so it never needs stuffing.
class SequenceCounter {
public:
    explicit SequenceCounter(std::uint8_t start = 0) : value_(start > kLastSequence ? 0 : start) {}
    std::uint8_t next() { return value_ = value_ >= kLastSequence ? 0 : static_cast<std::uint8_t>(value_ + 1); }
    std::uint8_t value() const { return value_; }

private:
    std::uint8_t value_;
};

// A request frame: [address] sequence command data, check, stuffed and delimited.
Bytes buildRequest(const FrameSettings& s, std::uint8_t address, std::uint8_t sequence, std::uint8_t command,
                   ByteView data);
// An answer frame as a reader sends it: [0x00] sequence kind body, check, stuffed and delimited.
Bytes buildAnswer(const FrameSettings& s, std::uint8_t sequence, std::uint8_t kind, ByteView body);

// Finds an answer frame in bytes arriving one by one, as the serial transport reads them.
class FrameFinder {
public:
    explicit FrameFinder(bool disableAddress) : disableAddress_(disableAddress) {}
    // Feeds the byte at `index`; true once a frame from start() to that index is complete.
    bool push(std::uint8_t byte, std::size_t index);
    bool started() const { return start_.has_value(); }
    std::size_t start() const { return *start_; }
    // After dropping `count` leading bytes from the caller's buffer.
    void shift(std::size_t count);

private:
    bool disableAddress_;
    std::optional<std::size_t> pending_;  // a 0xFD waiting for its 0x00
    std::optional<std::size_t> start_;
};

// The network rule: the last qualifying start and the last end byte of everything received.
struct FrameScan {
    std::optional<std::size_t> start;
    std::optional<std::size_t> end;
    bool complete() const { return start && end && *start < *end; }
};
FrameScan scanFromEnd(ByteView received, bool disableAddress);

struct AnswerCheck {
    std::uint8_t code = 0xFF;  // answer code
    Bytes data;                // the data of a data answer
};
// Checks an extracted answer frame (start to end byte) against its request.
AnswerCheck checkAnswer(ByteView frame, const FrameSettings& s, std::uint8_t sequence, std::uint8_t command);

// A request as the reader sees it, with its check verified.
struct ParsedRequest {
    enum Status { Ok, TooShort, BadCheck } status = TooShort;
    std::uint8_t address = 0;
    std::uint8_t sequence = 0;
    std::uint8_t command = 0;
    Bytes data;
};
ParsedRequest parseRequest(ByteView frame, const FrameSettings& s);

}  // namespace zelk::link
