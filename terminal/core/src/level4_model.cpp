/*
 * Decodes ISO 14443-4 answers into display text and runs the level-4 exchanges: RATS with its ATS,
 * PPS, DESELECT, R-blocks and I-block transceives. The decoders never fail outright; they fill
 * what the bytes allow and describe any shortfall in a problem string, which the model then notes
 * in the exchange log while still returning the partial decode. togglesBlockNumber tells the
 * caller, after each decoded answer, whether its block number should flip.
 */
#include "zelk/terminal/level4_model.h"

#include <algorithm>
#include <cstdio>

#include "zelk/link/card_codes.h"
#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace {

// RATS, PPS, DESELECT and the PCB bits.
using namespace link::iso14443_4;

// The 64-byte buffer truncates longer output; snprintf always ends it with a terminator.
std::string printf1(const char* format, double a, double b = 0)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, a, b);
    return buf;
}

std::string hex2(std::uint8_t b)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", b);
    return buf;
}

// 302 microseconds times 2^code, in milliseconds.
double guardMs(unsigned code)
{
    // Code 4 gives 0.302 * 16 = 4.83 ms.
    return 0.302 * static_cast<double>(1u << code);
}

}  // namespace

std::size_t frameSizeOfCode(unsigned code)
{
    // Indexed by the FSCI or FSDI code; codes 9 and up give 0.
    static constexpr std::size_t kSizes[] = {16, 24, 32, 40, 48, 64, 96, 128, 256};
    return code < std::size(kSizes) ? kSizes[code] : 0;
}

AtsText decodeAts(ByteView ats)
{
    AtsText t;
    t.raw = hexWithTrailingBlanks(ats.data(), ats.size());
    // TL, the first byte, counts the ATS bytes including itself.
    const std::size_t tl = ats.empty() ? 0 : ats[0];
    if (ats.empty())
        t.problem = "ATS: empty answer";
    else if (tl == 0)
        t.problem = "ATS: TL 00 counts no byte";
    else if (tl > ats.size())
        t.problem = "ATS: TL announces " + std::to_string(tl) + " bytes, " + std::to_string(ats.size()) +
                    " came; the missing ones count as absent";
    // have is bounded by both TL and what arrived: TL 5 with 3 bytes received gives 3.
    const std::size_t have = std::min(tl, ats.size());
    std::uint8_t t0 = 0;
    if (have < 2) {
        t.fsci = "FSCI: default 2 (32 bytes)";
    } else {
        t0 = ats[1];
        t.fsci = "FSCI: " + hex2(t0 & 0x0F) + " (" + std::to_string(frameSizeOfCode(t0 & 0x0F)) + " bytes)";
    }
    // TA, TB and TC in that order, each only when T0 announces it and the ATS holds it.
    std::size_t at = 2;
    int interfaceBytes[3] = {-1, -1, -1};
    bool cut = false;
    // T0 bits 0x10, 0x20 and 0x40 announce TA, TB and TC; at moves on even for a missing byte, so
    // each later announced byte also counts as cut. T0 78 puts TA, TB and TC at positions 2, 3 and
    // 4 and gives FSCI 8, 256 bytes.
    for (int i = 0; i < 3; ++i) {
        if (!(t0 & (0x10 << i)))
            continue;
        if (at < have)
            interfaceBytes[i] = ats[at];
        else
            cut = true;
        ++at;
    }
    if (cut && t.problem.empty())
        t.problem = "ATS: T0 announces interface bytes beyond TL; they count as absent";

    // TA bits 0x01 to 0x04 add 212, 424 and 848 to DR, bits 0x10 to 0x40 the same to DS; TA 11
    // reads "Speed: DR: 106,212. DS: 106,212."
    if (const int ta = interfaceBytes[0]; ta >= 0) {
        t.speed = "Speed: DR: 106";
        const char* rates[] = {",212", ",424", ",848"};
        for (int i = 0; i < 3; ++i)
            if (ta & (1 << i))
                t.speed += rates[i];
        t.speed += ". DS: 106";
        for (int i = 0; i < 3; ++i)
            if (ta & (0x10 << i))
                t.speed += rates[i];
        t.speed += ".";
        if (ta & 0x80)
            t.speed += " Same only.";
    } else {
        t.speed = "Speed: ?";
    }

    if (const int tb = interfaceBytes[1]; tb >= 0) {
        // The low nibble is SFGI and the high one FWI, both scaled by guardMs.
        const unsigned sfgi = static_cast<unsigned>(tb) & 0x0F, fwi = static_cast<unsigned>(tb) >> 4;
        t.sfgi = sfgi ? "SFGI: " + hex2(static_cast<std::uint8_t>(sfgi)) + printf1(" (%.2f ms)", guardMs(sfgi))
                      : "SFGI: 0 (0.09 ms).";
        t.fwi = "FWI: " + hex2(static_cast<std::uint8_t>(fwi)) + printf1(" (%.2f ms)", guardMs(fwi));
    } else {
        t.sfgi = "SFGI: default (0.09 ms).";
        t.fwi = "FWI: default 4 (4.8 ms)";
    }

    if (const int tc = interfaceBytes[2]; tc >= 0) {
        t.nadCid =
            std::string(tc & 0x01 ? "NAD supported; " : "No NAD; ") + (tc & 0x02 ? "CID supported; " : "No CID; ");
    } else {
        t.nadCid = "No NAD, CID supported";
    }
    return t;
}

BlockText decodeBlock(ByteView block)
{
    BlockText t;
    if (block.empty()) {
        t.problem = "Block: empty answer";
        return t;
    }
    const std::uint8_t pcb = block[0];
    std::size_t at = 1;
    // The CID or NAD byte the PCB announces; a missing one ends the decoding.
    auto take = [&](const char* name) {
        if (at >= block.size()) {
            t.problem = std::string("Block: the ") + name + " byte the PCB announces did not come";
            return false;
        }
        t.kind += std::string(", ") + name + " " + hex2(block[at++]) + " ";
        return true;
    };
    // Bit 0 of every PCB is the block number.
    t.number = pcb & 0x01;
    const char* number = t.number ? "1 " : "0 ";
    // The top two PCB bits choose the block: 00 I, 10 R, 11 S; 01 is not a valid block.
    switch (pcb >> 6) {
    case 0:
        t.type = BlockText::IBlock;
        t.kind = std::string("I-Block N") + number;
        if (pcb & kChaining)
            t.kind += ", chained";
        // A missing CID stops decoding before the NAD is looked for.
        if ((pcb & kCidFollows) && !take("CID"))
            break;
        if (pcb & kNadFollows)
            take("NAD");
        break;
    case 2:
        // In an R-block the chaining bit marks a NAK.
        t.type = pcb & kChaining ? BlockText::RNak : BlockText::RAck;
        t.kind = std::string("R-Block N") + number + (pcb & kChaining ? ", NAK" : "ACK");
        if (pcb & kCidFollows)
            take("CID");
        break;
    case 3:
        t.type = BlockText::SBlock;
        t.kind = std::string("S-Block") + (pcb & 0x30 ? ", WTX" : ", DESELECT");
        if (pcb & kCidFollows)
            take("CID");
        break;
    default:
        t.type = BlockText::Unknown;
        t.kind = "Unknown PCB " + hex2(pcb);
        break;
    }
    // The remaining bytes are shown only when every announced CID or NAD byte came.
    if (t.problem.empty())
        t.rest = hexWithTrailingBlanks(block.data() + at, block.size() - at);
    return t;
}

bool togglesBlockNumber(const BlockText& block, bool current)
{
    // Only an I-block or an R(ACK) whose number equals the current one flips it; a NAK or an
    // S-block never does.
    return (block.type == BlockText::IBlock || block.type == BlockText::RAck) && block.number == current;
}

std::string Level4Model::answerBytes(std::uint8_t code) const
{
    // On a nonzero code the answer is not read and the text is empty.
    if (code != 0)
        return {};
    return hexWithTrailingBlanks(exchange_.answer().data(), exchange_.answer().size());
}

Level4Model::Rats Level4Model::rats(unsigned fsdi)
{
    // FSDI goes into the high nibble of the parameter byte; the low nibble stays zero.
    const std::uint8_t frame[] = {kRats, static_cast<std::uint8_t>((fsdi & 0x0F) << 4)};
    Rats r;
    r.code = exchange_.run(requests::level4(link::kLevel4OptionFrame, frame));
    if (r.code != 0)
        return r;
    r.ats = decodeAts(exchange_.answer());
    if (!r.ats.problem.empty())
        exchange_.note(r.ats.problem);
    return r;
}

std::string Level4Model::pps(unsigned dsi, unsigned dri)
{
    // The PPS1 byte carries DSI in bits 2 and 3 and DRI in bits 0 and 1: DSI 1 with DRI 2 gives
    // 0x06.
    const std::uint8_t frame[] = {kPpss, kPps0WithPps1, static_cast<std::uint8_t>((dsi & 3) << 2 | (dri & 3))};
    return answerBytes(exchange_.run(requests::level4(link::kLevel4OptionFrame, frame)));
}

std::string Level4Model::deselect()
{
    const std::uint8_t frame[] = {kDeselect};
    return answerBytes(exchange_.run(requests::level4(link::kLevel4OptionFrame, frame)));
}

BlockText Level4Model::exchangeBlock(std::uint8_t option, ByteView frame, std::uint8_t& code)
{
    code = exchange_.run(requests::level4(option, frame));
    // On failure the block comes back empty and only code tells what happened.
    if (code != 0)
        return {};
    BlockText b = decodeBlock(exchange_.answer());
    if (!b.problem.empty())
        exchange_.note(b.problem);
    return b;
}

BlockText Level4Model::rBlock(bool nak, bool number)
{
    // The top bits 10 make decodeBlock read this as an R-block; a NAK adds the chaining bit and
    // the number goes into bit 0.
    const std::uint8_t frame[] = {static_cast<std::uint8_t>(0xA2 | (nak ? kChaining : 0) | (number ? 1 : 0))};
    // The reader's code is dropped; the caller sees only the decoded block, empty on failure.
    std::uint8_t code = 0;
    return exchangeBlock(link::kLevel4OptionRBlock, frame, code);
}

Level4Model::Trx Level4Model::trx(bool chain, bool number, std::string_view information)
{
    Trx t;
    // One PCB byte followed by up to kInformationLimit information bytes.
    Bytes frame(kInformationLimit + 1);
    // The top bits 00 mark an I-block; chaining and the number are added as asked.
    frame[0] = static_cast<std::uint8_t>(0x02 | (chain ? kChaining : 0) | (number ? 1 : 0));
    std::size_t stored = 0;
    if (ParseHexUpTo(information, frame.data() + 1, kInformationLimit, stored) != ParseResult::Ok) {
        t.status = Trx::BadCommand;
        return t;
    }
    frame.resize(1 + stored);
    // The block's code is written into the result even when decoding is skipped.
    t.block = exchangeBlock(link::kLevel4OptionFrame, frame, t.code);
    return t;
}

std::uint8_t Level4Model::setReaderSpeed(unsigned dsi, unsigned dri)
{
    // The rates are narrowed to a byte as given, with no masking.
    return exchange_.run(requests::level4Rates(static_cast<std::uint8_t>(dsi), static_cast<std::uint8_t>(dri)));
}

}  // namespace zelk::terminal
