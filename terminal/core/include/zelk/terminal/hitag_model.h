#pragma once
// A HITAG S dialogue in one go: UID request, select with that UID, one command, and optionally
// its continuation (the data of a write). Frames are typed in hexadecimal as the reader takes
// them (command 0x30): mode byte, bits to send, bits expected, then the bits, the odd ones
// right-aligned in the first byte; the UID and the CRC-8 are added here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/common/bytes.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

inline constexpr const char* kHitagUidPresets[] = {"B3 05 20 18  // HTS UID request (Advanced mode)"};
inline constexpr const char* kHitagSelectPresets[] = {"36 2D 28 00  // HTS select (Advanced mode), add UID4 & CRC8"};
inline constexpr const char* kHitagCommandPresets[] = {
    "46 14 28 0C 02  // HTS read page (Advanced mode), add CRC8",
    "46 14 88 0D 00  // HTS read block (Advanced mode), add CRC8",
    "46 14 88 0D 04  // HTS read block (Advanced mode), add CRC8",
    "46 14 02 08 04  // HTS write page (Advanced mode), add CRC8, data after",
    "46 14 02 09 04  // HTS write block (Advanced mode), add CRC8, multiple data after",
    "46 14 02 07 01  // HTS quiet (Advanced mode), add CRC8",
};
inline constexpr const char* kHitagContinuePresets[] = {
    "09 28 02 12345678  // HTS data for write (Advanced mode), add CRC8",
    "09 28 02 9ABCDEF0  // HTS data for write (Advanced mode), add CRC8",
};

// What a typed line is and what the terminal adds to it.
enum class HitagFrame {
    AsTyped,  // the UID request: sent as typed
    Select,   // the UID and the CRC-8 are added
    WithCrc,  // a command or its continuation: the CRC-8 is added
};
// The frame ready to send, or nothing when the text is not hexadecimal, too long, or holds too
// few bytes for its bit count. A frame the terminal adds to must hold exactly the bytes of its
// bit count, since what it adds has to be among the bits sent; one sent as typed may hold more.
// `uid` is used by HitagFrame::Select.
std::optional<Bytes> buildHitagFrame(std::string_view text, HitagFrame kind, ByteView uid = {});

// An answer: its bit count and "%2.2x " bytes, "ACK" for the two-bit acknowledge 01.
struct HitagAnswer {
    unsigned bits = 0;
    std::string text;
    bool ack = false;
    bool whole = false;   // every byte the bit count needs came
    std::string problem;  // what was wrong with it
};
HitagAnswer decodeHitagAnswer(ByteView answer);

class HitagModel {
public:
    explicit HitagModel(CommandExchange& exchange) : exchange_(exchange) {}

    struct Lines {
        std::string uidRequest, select, command, continuation;
        bool withContinuation = false;
    };
    struct Result {
        // Texts of "UID request:", "Select:", "Command:" and "Com continue:".
        std::array<std::string, 4> fields;
        // The line whose text was refused ("Retype command!"), 0..3; the ones before went out.
        std::optional<int> badLine;
    };
    Result run(const Lines& lines);

    // Memo line before a continuation that follows a command without its ACK.
    static constexpr const char* kNoAckNote = "HiTAG: the command got no ACK, the continuation goes out all the same";

private:
    // Sends `frame`; the decoded answer, or nothing when the reader failed.
    std::optional<HitagAnswer> send(const Bytes& frame);

    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
