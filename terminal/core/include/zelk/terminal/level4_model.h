#pragma once
// ISO/IEC 14443-4 by hand: RATS with the answer to select decoded, PPS, DESELECT, R-blocks and
// I-blocks, and the card's block decoded. The reader frames each block (command 0x4A); these
// build its first bytes and read what comes back, never beyond the bytes that came.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelk/common/bytes.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {

// Frame size in bytes of an FSCI or FSDI code; 0 for the reserved codes 9..15.
std::size_t frameSizeOfCode(unsigned code);

// The texts an answer to select gives, and what was wrong with it ("" when nothing was).
struct AtsText {
    std::string raw, fsci, speed, sfgi, fwi, nadCid;
    std::string problem;
};
// Reads the interface bytes up to min(TL, answer length): a byte that did not come is absent.
AtsText decodeAts(ByteView ats);

// A block the card sent: its kind ("I-Block N1 , chained"), the bytes after PCB, CID and NAD,
// and what was wrong with it.
struct BlockText {
    std::string kind, rest, problem;
    enum Kind { None, IBlock, RAck, RNak, SBlock, Unknown } type = None;
    bool number = false;  // block number of an I- or R-block
};
BlockText decodeBlock(ByteView block);

// ISO/IEC 14443-4 rule B: the reader toggles its block number on an I-block or R(ACK) that
// carries the current number.
bool togglesBlockNumber(const BlockText& block, bool current);

class Level4Model {
public:
    explicit Level4Model(CommandExchange& exchange) : exchange_(exchange) {}

    // RATS with CID 0; the texts stay empty unless the card answered.
    struct Rats {
        std::uint8_t code = 0;
        AtsText ats;
    };
    Rats rats(unsigned fsdi);
    // The card's answer as "%2.2x " bytes, empty on a failure.
    std::string pps(unsigned dsi, unsigned dri);
    std::string deselect();
    // R(ACK) or R(NAK) with a block number; the card's answer decoded (type None on a failure).
    BlockText rBlock(bool nak, bool number);

    struct Trx {
        enum Status { Sent, BadCommand } status = Sent;
        std::uint8_t code = 0;
        BlockText block;  // type None when nothing came
    };
    // An I-block with the typed information field (hexadecimal, up to the first "/" or "#").
    Trx trx(bool chain, bool number, std::string_view information);
    // The reader's own bit rates.
    std::uint8_t setReaderSpeed(unsigned dsi, unsigned dri);

    static constexpr std::size_t kInformationLimit = 62;  // fewer bytes than this

private:
    BlockText exchangeBlock(std::uint8_t option, ByteView frame, std::uint8_t& code);
    std::string answerBytes(std::uint8_t code) const;

    CommandExchange& exchange_;
};

}  // namespace zelk::terminal
