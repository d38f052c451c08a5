// The ISO/IEC 14443-4, ISO/IEC 15693 and HiTAG panels' logic against a fake reader: what each
// request looks like, and what the decoders make of answers, short and malformed ones included.
#include <gtest/gtest.h>

#include "model_fixture.h"
#include "zelk/common/crc.h"
#include "zelk/terminal/hitag_model.h"
#include "zelk/terminal/iso15693_model.h"
#include "zelk/terminal/level4_model.h"
#include "zelk/terminal/timings_model.h"

namespace zelk::terminal {
namespace {

TEST(AtsDecoding, Table)
{
    // Each row pairs an ATS with the text every field should decode to; problem says whether the
    // decoder must also report something wrong with it.
    struct Case {
        Bytes ats;
        const char *fsci, *speed, *sfgi, *fwi, *nadCid;
        bool problem;
    };
    // Byte 0 is TL and byte 1 is T0, whose bits 0x10, 0x20 and 0x40 announce TA, TB and TC and
    // whose low nibble is FSCI. In the first row T0 0x78 announces all three with FSCI 8 (256
    // bytes), TA 0x80 sets only the same-divisor bit, TB 0x70 gives FWI 7 and SFGI 0, and TC 0x02
    // allows CID but not NAD. Defaults are worded with a comma ("No NAD, CID supported"), decoded
    // TC bytes with semicolons. FSCI values above 8 show as 0 bytes.
    const Case cases[] = {
        {{0x05, 0x78, 0x80, 0x70, 0x02},
         "FSCI: 08 (256 bytes)",
         "Speed: DR: 106. DS: 106. Same only.",
         "SFGI: 0 (0.09 ms).",
         "FWI: 07 (38.66 ms)",
         "No NAD; CID supported; ",
         false},
        {{0x01},
         "FSCI: default 2 (32 bytes)",
         "Speed: ?",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         false},
        // No interface bytes; the historical bytes are not read as any.
        {{0x04, 0x05, 0x80, 0x71},
         "FSCI: 05 (64 bytes)",
         "Speed: ?",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         false},
        // TB only: it is the byte right after T0.
        {{0x03, 0x20, 0x81},
         "FSCI: 00 (16 bytes)",
         "Speed: ?",
         "SFGI: 01 (0.60 ms)",
         "FWI: 08 (77.31 ms)",
         "No NAD, CID supported",
         false},
        // Every interface byte with every bit.
        {{0x06, 0x7F, 0xF7, 0xE2, 0x03, 0xC1},
         "FSCI: 0F (0 bytes)",
         "Speed: DR: 106,212,424,848. DS: 106,212,424,848. Same only.",
         "SFGI: 02 (1.21 ms)",
         "FWI: 0E (4947.97 ms)",
         "NAD supported; CID supported; ",
         false},
        {{0x05, 0x79, 0x12},
         "FSCI: 09 (0 bytes)",
         "Speed: DR: 106,424. DS: 106,212.",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         true},  // TB and TC did not come
        // TL shorter than the bytes that came: T0's TC lies beyond TL.
        {{0x03, 0x55, 0x00, 0x02},
         "FSCI: 05 (64 bytes)",
         "Speed: DR: 106. DS: 106.",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         true},
        // TL names more than came: no T0 arrived.
        {{0x05},
         "FSCI: default 2 (32 bytes)",
         "Speed: ?",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         true},
        {{},
         "FSCI: default 2 (32 bytes)",
         "Speed: ?",
         "SFGI: default (0.09 ms).",
         "FWI: default 4 (4.8 ms)",
         "No NAD, CID supported",
         true},
    };
    // Every field is compared for every row, so each row checks both what is decoded and what
    // falls back to its default.
    for (const auto& c : cases) {
        const AtsText t = decodeAts(c.ats);
        // The raw hex is attached to any failing expectation so the row can be found.
        SCOPED_TRACE(t.raw);
        EXPECT_EQ(t.fsci, c.fsci);
        EXPECT_EQ(t.speed, c.speed);
        EXPECT_EQ(t.sfgi, c.sfgi);
        EXPECT_EQ(t.fwi, c.fwi);
        EXPECT_EQ(t.nadCid, c.nadCid);
        // Only whether a problem was reported is compared; its wording is printed when the
        // expectation fails.
        EXPECT_EQ(!t.problem.empty(), c.problem) << t.problem;
    }
    // The raw text is each received byte as two hex digits followed by a space, the last byte
    // included.
    EXPECT_EQ(decodeAts(Bytes{0x02, 0x78}).raw, "02 78 ");
}

TEST(BlockDecoding, EveryKind)
{
    // kind is the decoded header text, rest the bytes left after PCB, CID and NAD, and type the
    // block class the protocol logic acts on.
    struct Case {
        Bytes block;
        const char *kind, *rest;
        BlockText::Kind type;
        bool problem;
    };
    // The PCB's top two bits pick the block: 00 an I-block, 10 an R-block, 11 an S-block, so 0x4A
    // (01) is Unknown without being a problem. Bit 0x01 is the block number, 0x10 marks chaining
    // on an I-block and NAK on an R-block, 0x08 announces a CID byte and 0x04 a NAD byte. So 0x0F
    // is I-block N1 with CID 05 and NAD 22, leaving 91. An S-block with 0x30 set is WTX, whose
    // parameter stays in rest.
    const Case cases[] = {
        {{0x02, 0x90, 0x00}, "I-Block N0 ", "90 00 ", BlockText::IBlock, false},
        {{0x13, 0xAF}, "I-Block N1 , chained", "AF ", BlockText::IBlock, false},
        {{0x0A, 0x05, 0x91}, "I-Block N0 , CID 05 ", "91 ", BlockText::IBlock, false},
        {{0x0F, 0x05, 0x22, 0x91}, "I-Block N1 , CID 05 , NAD 22 ", "91 ", BlockText::IBlock, false},
        {{0x06, 0x22}, "I-Block N0 , NAD 22 ", "", BlockText::IBlock, false},
        {{0xA2}, "R-Block N0 ACK", "", BlockText::RAck, false},
        {{0xB3}, "R-Block N1 , NAK", "", BlockText::RNak, false},
        {{0xAB, 0x01}, "R-Block N1 ACK, CID 01 ", "", BlockText::RAck, false},
        {{0xF2, 0x01}, "S-Block, WTX", "01 ", BlockText::SBlock, false},
        {{0xC2}, "S-Block, DESELECT", "", BlockText::SBlock, false},
        {{0xCA, 0x03}, "S-Block, DESELECT, CID 03 ", "", BlockText::SBlock, false},
        {{0x4A, 0x01}, "Unknown PCB 4A", "01 ", BlockText::Unknown, false},
        // A CID or NAD the PCB announces but the answer lacks.
        {{0x0A}, "I-Block N0 ", "", BlockText::IBlock, true},
        {{0x0E, 0x01}, "I-Block N0 , CID 01 ", "", BlockText::IBlock, true},
        {{0xFA}, "S-Block, WTX", "", BlockText::SBlock, true},
        {{}, "", "", BlockText::None, true},
    };
    for (const auto& c : cases) {
        const BlockText b = decodeBlock(c.block);
        EXPECT_EQ(b.kind, c.kind);
        EXPECT_EQ(b.rest, c.rest) << c.kind;
        EXPECT_EQ(b.type, c.type) << c.kind;
        // A missing CID or NAD byte keeps the kind text the PCB announced but leaves rest empty
        // and sets problem.
        EXPECT_EQ(!b.problem.empty(), c.problem) << c.kind;
    }
}

TEST(BlockDecoding, RuleBTogglesOnlyOnTheCurrentNumber)
{
    // togglesBlockNumber takes the decoded block and the current block number as a bool, false
    // meaning N0.
    const auto toggles = [](Bytes block, bool current) { return togglesBlockNumber(decodeBlock(block), current); };
    // I-block N0 while N0 is current: rule B flips the number.
    EXPECT_TRUE(toggles({0x02}, false));
    EXPECT_FALSE(toggles({0x03}, false)) << "an I-block with the other number";
    // An R(ACK) carrying the current number N1 toggles as well.
    EXPECT_TRUE(toggles({0xA3}, true));
    EXPECT_FALSE(toggles({0xB3}, true)) << "a NAK never toggles";
    EXPECT_FALSE(toggles({0xF2, 0x01}, false)) << "nor an S-block";
    // An empty answer decodes to None and does not toggle.
    EXPECT_FALSE(toggles({}, false));
}

using Level4ModelTest = ModelTest;

TEST_F(Level4ModelTest, FramesSent)
{
    // The fixture's fake link records the last command code and the bytes sent; answer(code, data)
    // sets the status code and bytes the next exchange returns.
    Level4Model m(ex);
    answer(0, {0x05, 0x78, 0x80, 0x70, 0x02});
    // RATS goes out on command 0x4A as E0 then 0x70, FSDI 7 in the high nibble and CID 0 in the
    // low, behind the leading byte 01 that also precedes the PPS, DESELECT and I-block frames.
    const auto r = m.rats(7);
    EXPECT_EQ(link.lastCommand, 0x4A);
    EXPECT_EQ(link.sent, (Bytes{0x01, 0xE0, 0x70}));
    EXPECT_EQ(r.ats.fsci, "FSCI: 08 (256 bytes)");

    answer(0, {0xD0});
    // PPS1 packs the first argument into bits 2-3 and the second into bits 0-1: pps(2, 1) gives
    // 2<<2 | 1 = 0x09, and PPS0 0x11 announces that PPS1 follows. The answer comes back as hex
    // text.
    EXPECT_EQ(m.pps(2, 1), "D0 ");
    EXPECT_EQ(link.sent, (Bytes{0x01, 0xD0, 0x11, 0x09}));
    // A nonzero status code marks the exchange as failed.
    answer(0x0A);
    EXPECT_EQ(m.deselect(), "") << "a failure empties the field";
    EXPECT_EQ(link.sent, (Bytes{0x01, 0xC2}));

    // The first flag of each pair sets the NAK bit 0x10 and the second the block number, so the
    // four pairs give A2, A3, B2 and B3.
    const std::pair<bool, bool> rBlocks[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    const std::uint8_t pcbs[] = {0xA2, 0xA3, 0xB2, 0xB3};
    for (int i = 0; i < 4; ++i) {
        m.rBlock(rBlocks[i].first, rBlocks[i].second);
        EXPECT_EQ(link.sent, (Bytes{0xF0, pcbs[i]}));
    }
    // The two speed values go out unchanged and in order on command 0x4F.
    m.setReaderSpeed(3, 2);
    EXPECT_EQ(link.lastCommand, 0x4F);
    EXPECT_EQ(link.sent, (Bytes{3, 2}));
}

TEST_F(Level4ModelTest, IBlocks)
{
    Level4Model m(ex);
    answer(0, {0x02, 0xAF, 0x04});
    // Text after "//" is a remark and is not sent, so only 60 follows the PCB 02; the answer's
    // first byte is decoded as the PCB and the rest shown as data.
    auto t = m.trx(false, false, "60  // DesFire GetVersion (followed by AF)");
    EXPECT_EQ(link.sent, (Bytes{0x01, 0x02, 0x60}));
    EXPECT_EQ(t.block.kind, "I-Block N0 ");
    EXPECT_EQ(t.block.rest, "AF 04 ");
    // With both flags set the PCB gains the chaining bit 0x10 and block number 1: 0x02 becomes
    // 0x13.
    t = m.trx(true, true, "AF");
    EXPECT_EQ(link.sent, (Bytes{0x01, 0x13, 0xAF}));
    m.trx(false, false, "");
    EXPECT_EQ(link.sent, (Bytes{0x01, 0x02})) << "an empty information field";

    // 61 bytes are the most; the text is refused unsent beyond that or when it is no hex.
    link.calls.clear();
    // 61 data bytes plus the leading byte and the PCB make the 63 bytes sent.
    EXPECT_EQ(m.trx(false, false, std::string(61 * 2, '1')).status, Level4Model::Trx::Sent);
    EXPECT_EQ(link.sent.size(), 63u);
    // Clearing the call log lets nothingSent show that the two refused texts never reached the
    // link.
    link.calls.clear();
    EXPECT_EQ(m.trx(false, false, std::string(62 * 2, '1')).status, Level4Model::Trx::BadCommand);
    EXPECT_EQ(m.trx(false, false, "6G").status, Level4Model::Trx::BadCommand);
    EXPECT_TRUE(nothingSent());

    // A block that announces a CID it lacks is reported in the memo.
    std::vector<std::string> memo;
    // Each exchange logs a TX and an RX line through onTraffic; a decoding problem adds a third
    // line.
    ex.onTraffic = [&](const std::string& l) { memo.push_back(l); };
    answer(0, {0x0A});
    t = m.trx(false, false, "60");
    // The block announces a CID (0x08) but the answer holds nothing after the PCB, so a third memo
    // line reports the missing byte.
    ASSERT_EQ(memo.size(), 3u);
    EXPECT_EQ(memo[2], "Block: the CID byte the PCB announces did not come");
    // A failed exchange leaves nothing to decode, so the block type is None.
    answer(0x0A);
    EXPECT_EQ(m.trx(false, false, "60").block.type, BlockText::None);
}

TEST_F(ModelTest, TimingWrite)
{
    TimingsModel m(ex);
    struct Case {
        const char* text;
        Bytes sent;  // empty: refused
    };
    // The value goes out as the byte 0x29 for paramFwTime followed by four bytes, least
    // significant first: 300 = 0x012C gives 2C 01 00 00. An empty text writes 0; values beyond
    // 2^32 - 1, signs, non-decimal digits and leading spaces are refused before sending.
    const Case cases[] = {
        {"300", {0x29, 0x2C, 0x01, 0x00, 0x00}},
        {"", {0x29, 0x00, 0x00, 0x00, 0x00}},
        {"4294967295", {0x29, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"4294967296", {}},  // not taken modulo 2^32
        {"-5", {}},
        {"3e", {}},
        {" 1", {}},
    };
    // Forty zero bytes stand as the answer to every write in the loop.
    answer(0, Bytes(40));
    for (const auto& c : cases) {
        link.sent.clear();
        link.calls.clear();
        // Starting from 0xEE shows that a sent write stores the reply's status code, here 0.
        std::uint8_t code = 0xEE;
        const auto w = m.writeTiming(link::protocol::paramFwTime, c.text, &code);
        EXPECT_EQ(w == TimingsModel::Write::Sent, !c.sent.empty()) << c.text;
        EXPECT_EQ(link.sent, c.sent) << c.text;
        if (!c.sent.empty()) {
            EXPECT_EQ(link.lastCommand, 0x01);
            EXPECT_EQ(code, 0) << c.text;
        }
    }
}

TEST(Iso15693Request, Layouts)
{
    struct Case {
        const char* what;
        std::function<void(Iso15693Controls&)> set;
        Bytes request;
    };
    // The request for command 0x60 begins with a leading byte that the onlyEof, oneOutOf4 and
    // timeoutIndex controls change, 0x49 by default, then the ISO 15693 flags, command code and
    // data. Default flags 0x26 are high data rate 0x02, inventory 0x04 and one slot 0x20, and the
    // default command is inventory 01 with data 00. With onlyEof the request is the leading byte
    // alone.
    const Case cases[] = {
        {"as the window opens", [](Iso15693Controls&) {}, {0x49, 0x26, 0x01, 0x00}},
        {"only EOF",
         [](Iso15693Controls& c) {
             c.onlyEof = true;
             c.autoPostEof = true;
             c.oneOutOf4 = false;
             c.timeoutIndex = 0;
         },
         {0xA0}},
        {"addressed read",
         [](Iso15693Controls& c) {
             // Without inventory 0x20 means address and 0x10 select, giving flags 0x22; the UID
             // follows the command in the order typed, then the data 05.
             c.inventory = false;
             c.addressFlag = true;
             c.uid = "11 22 33 44 55 66 77 88";
             c.command = "20";
             c.txData = "05";
             c.timeoutIndex = 2;
             c.oneOutOf4 = false;
         },
         {0x02, 0x22, 0x20, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x05}},
        {"inventory with AFI, 16 slots, every other flag",
         [](Iso15693Controls& c) {
             // Flags 0xDF: every inventory flag except one slot, that is subcarriers 0x01, rate
             // 0x02, inventory 0x04, extension 0x08, AFI 0x10, option 0x40 and RFU 0x80; the AFI
             // byte 07 sits between the command and the data.
             c.afiFlag = true;
             c.afi = "07";
             c.oneSlot = false;
             c.twoSubcarriers = true;
             c.protocolExtension = true;
             c.optionFlag = true;
             c.rfu = true;
             c.variableModulation = true;
             c.txData = "04 05";
         },
         {0x59, 0xDF, 0x01, 0x07, 0x04, 0x05}},
        {"select and address flags are not inventory flags",
         [](Iso15693Controls& c) {
             // With inventory on, 0x10 and 0x20 mean AFI and one slot, so the select and address
             // controls are ignored and the unparsable UID is never read.
             c.selectFlag = true;
             c.addressFlag = true;
             c.uid = "bad";
         },
         {0x49, 0x26, 0x01, 0x00}},
        {"AFI is not read without the inventory flag",
         [](Iso15693Controls& c) {
             // Without inventory the oneSlot control no longer sets 0x20 and the AFI text is
             // skipped: flags 0x12 are select plus rate.
             c.inventory = false;
             c.afiFlag = true;
             c.afi = "bad";
             c.oneSlot = true;
             c.selectFlag = true;
             c.command = "20";
             c.txData = "03";
         },
         {0x49, 0x12, 0x20, 0x03}},
        {"custom command: the manufacturer code before the UID",
         [](Iso15693Controls& c) {
             // Custom codes such as A0 and A2 take the manufacturer code, the first data byte 07,
             // ahead of the UID; the remaining data follow the UID.
             c.inventory = false;
             c.addressFlag = true;
             c.uid = "11 22 33 44 55 66 77 88";
             c.command = "A2";
             c.txData = "07 01";
         },
         {0x49, 0x22, 0xA2, 0x07, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x01}},
        {"custom inventory with AFI: the manufacturer code before the AFI",
         [](Iso15693Controls& c) {
             // In an inventory the manufacturer code 04 likewise goes before the AFI 07, with
             // flags 0x36: AFI, one slot, inventory and rate.
             c.afiFlag = true;
             c.afi = "07";
             c.command = "A0";
             c.txData = "04 00";
         },
         {0x49, 0x36, 0xA0, 0x04, 0x07, 0x00}},
        {"custom command without the address flag",
         [](Iso15693Controls& c) {
             // Without a UID or an AFI the data go out as typed right after the command.
             c.inventory = false;
             c.command = "A2";
             c.txData = "07 01";
         },
         {0x49, 0x02, 0xA2, 0x07, 0x01}},
    };
    for (const auto& c : cases) {
        Iso15693Controls controls;
        c.set(controls);
        const Iso15693Build b = buildIso15693Request(controls);
        EXPECT_EQ(b.status, Iso15693Build::Ok) << c.what;
        EXPECT_EQ(b.request.command, 0x60) << c.what;
        EXPECT_EQ(b.request.data, c.request) << c.what;
    }
}

TEST(Iso15693Request, RefusedTexts)
{
    struct Case {
        std::function<void(Iso15693Controls&)> set;
        Iso15693Build::Status status;
        const char* warning;
    };
    // An empty AFI and a UID of fewer than eight bytes get their own status; the other faults
    // here, a missing manufacturer code included, report BadCommand.
    const Case cases[] = {
        {[](Iso15693Controls& c) { c.afiFlag = true, c.afi = ""; }, Iso15693Build::BadAfi, "Retype AFI!"},
        {[](Iso15693Controls& c) { c.inventory = false, c.addressFlag = true, c.uid = "11 22 33"; },
         Iso15693Build::BadUid, "Retype UID!"},
        {[](Iso15693Controls& c) { c.command = "X"; }, Iso15693Build::BadCommand, "Retype command!"},
        // The whole request stays below 64 bytes: 3 are held, so 61 data bytes are too many.
        {[](Iso15693Controls& c) { c.txData = std::string(61 * 2, '0'); }, Iso15693Build::BadCommand,
         "Retype command!"},
        // A custom command with a UID or an AFI needs its manufacturer code to put before them.
        {[](Iso15693Controls& c) {
             c.inventory = false, c.addressFlag = true, c.uid = "1122334455667788", c.command = "A0", c.txData = "";
         },
         Iso15693Build::BadCommand, "Retype command!"},
        {[](Iso15693Controls& c) { c.afiFlag = true, c.command = "A0", c.txData = ""; }, Iso15693Build::BadCommand,
         "Retype command!"},
    };
    for (const auto& c : cases) {
        Iso15693Controls controls;
        c.set(controls);
        const auto status = buildIso15693Request(controls).status;
        EXPECT_EQ(status, c.status) << c.warning;
        EXPECT_STREQ(iso15693Warning(status), c.warning);
    }
    // Sixty data bytes, one below the refused count, build a request of 63 bytes.
    Iso15693Controls most;
    most.txData = std::string(60 * 2, '0');
    EXPECT_EQ(buildIso15693Request(most).request.data.size(), 63u);
}

using Iso15693ModelTest = ModelTest;

TEST_F(Iso15693ModelTest, AnswerFields)
{
    Iso15693Model m(ex);
    // The request is the inventory the window opens with, or a read of block 5 ("20 05"). An
    // answer shorter than the command needs gets a line of its own after the two traffic lines.
    struct Case {
        // collision, flags, error and data are the display fields the answer fills; note is the
        // extra memo line expected, or empty when none is.
        const char* command;
        std::uint8_t code;
        Bytes answer;
        const char *collision, *flags, *error, *data, *note;
    };
    // The answer's first byte fills the collision field and the second the card's flags; flag 01
    // makes the third byte the error code, otherwise the rest is data. An inventory needs 9 data
    // bytes (DSFID and the 8-byte UID), but a short answer is still shown as far as it goes. A
    // failing status code leaves every field empty and adds no note.
    const Case cases[] = {
        {"01", 0, {0x00, 0x01, 0x0F}, "00 ", "01 ", "0F ", "", ""},
        {"01", 0, {0x00, 0x00, 0x0F, 1, 2, 3, 4, 5, 6, 7, 0xE0}, "00 ", "00 ", "", "0F 01 02 03 04 05 06 07 E0 ", ""},
        {"20", 0, {0x00, 0x00, 0x00, 0x11, 0x22}, "00 ", "00 ", "", "00 11 22 ", ""},
        {"01", 0, {0x00, 0x01}, "00 ", "01 ", "", "", "RX Error: the error flag came without its error code"},
        {"20", 0, {0x00}, "00 ", "", "", "", "RX Flags: the answer ended before the card's flags"},
        {"01", 0, {0, 0, 0x0F, 0xE0}, "00 ", "00 ", "", "0F E0 ", "RX Data: inventory answer of 2 bytes, 9 needed"},
        {"01", 0x0A, {}, "", "", "", "", ""},
    };
    std::vector<std::string> memo;
    ex.onTraffic = [&](const std::string& l) { memo.push_back(l); };
    for (const auto& c : cases) {
        answer(c.code, c.answer);
        memo.clear();
        std::uint8_t code = 0xEE;
        Iso15693Controls controls;
        controls.command = c.command;
        // Commands other than 01 are sent without the inventory flag, with block 05 as data.
        if (controls.command != "01") {
            controls.inventory = false;
            controls.txData = "05";
        }
        ASSERT_EQ(m.send(controls, &code), Iso15693Build::Ok);
        EXPECT_EQ(code, c.code);
        const auto& f = ex.display().fields;
        EXPECT_EQ(f.collision, c.collision);
        EXPECT_EQ(f.rxFlags, c.flags);
        EXPECT_EQ(f.rxError, c.error);
        EXPECT_EQ(f.rxData, c.data);
        // The memo line count tells whether a note was logged; the last line is printed to help
        // when it is wrong.
        ASSERT_EQ(memo.size(), *c.note ? 3u : 2u) << c.command << " " << memo.back();
        if (*c.note) {
            EXPECT_EQ(memo.back(), c.note);
        }
    }
    link.calls.clear();
    Iso15693Controls bad;
    bad.command = "";
    // An empty command is refused before anything reaches the link.
    EXPECT_EQ(m.send(bad), Iso15693Build::BadCommand);
    EXPECT_TRUE(nothingSent());
}

TEST(HitagFrame, CrcAndLayout)
{
    using common::crc8HitagFrame;
    const std::uint8_t zeroUid[] = {0, 0, 0, 0};
    const std::uint8_t uid[] = {0x11, 0x22, 0x33, 0x44};
    const std::uint8_t readPage[] = {0x0C, 0x02};
    // uid is read only by Select frames; frame is nullopt where the text must be refused.
    struct Case {
        const char* text;
        HitagFrame kind;
        ByteView uid;
        std::optional<Bytes> frame;
    };
    // Byte 1 is the frame length in bits, byte 2 is passed on as typed and the frame bits start at
    // byte 3. WithCrc appends a CRC over the bits before it: in 46 14, 0x14 = 20 bits are the 12
    // data bits of 0C 02 plus 8 CRC bits, so crc8HitagFrame runs over 12 bits. Hex without spaces,
    // as in 12345678, is read too.
    const Case cases[] = {
        {"B3 05 20 18  // HTS UID request (Advanced mode)", HitagFrame::AsTyped, {}, Bytes{0xB3, 0x05, 0x20, 0x18}},
        // Sent as typed: bytes beyond the bit count go to the reader too.
        {"B3 05 20 18 77", HitagFrame::AsTyped, {}, Bytes{0xB3, 0x05, 0x20, 0x18, 0x77}},
        {"B3 09 20 18", HitagFrame::AsTyped, {}, std::nullopt},
        {"36 2D 28 00", HitagFrame::Select, zeroUid, Bytes{0x36, 0x2D, 0x28, 0, 0, 0, 0, 0, 0x79}},
        {"36 2D 28 00", HitagFrame::Select, uid, Bytes{0x36, 0x2D, 0x28, 0, 0x11, 0x22, 0x33, 0x44, 0x80}},
        {"46 14 28 0C 02", HitagFrame::WithCrc, {}, Bytes{0x46, 0x14, 0x28, 0x0C, 0x02, crc8HitagFrame(readPage, 12)}},
        {"09 28 02 12345678", HitagFrame::WithCrc, {}, Bytes{0x09, 0x28, 0x02, 0x12, 0x34, 0x56, 0x78, 0xD0}},
        // A whole-byte count takes its CRC over whole bytes from byte 3.
        {"46 10 02 0C", HitagFrame::WithCrc, {}, Bytes{0x46, 0x10, 0x02, 0x0C, common::crc8Hitag(Bytes{0x0C})}},
        // Refused: too few bytes for the count, too many (the CRC would fall beyond the bits
        // sent), no room for the CRC, no header, no hex.
        {"46 14 28 0C", HitagFrame::WithCrc, {}, std::nullopt},
        {"46 14 28 0C 02 03", HitagFrame::WithCrc, {}, std::nullopt},
        {"46 08 28", HitagFrame::WithCrc, {}, std::nullopt},
        {"46 14", HitagFrame::WithCrc, {}, std::nullopt},
        {"B3 05 20 1G", HitagFrame::AsTyped, {}, std::nullopt},
        {"36 2D 28 00", HitagFrame::Select, ByteView(uid).first(3), std::nullopt},
        {"36 28 28 00", HitagFrame::Select, uid, std::nullopt},
    };
    // Select counts must match: 0x2D is 45 bits, the five typed bits, 32 UID bits and 8 CRC bits,
    // so 36 28 (40 bits) is refused, as is a UID of three bytes.
    for (const auto& c : cases)
        EXPECT_EQ(buildHitagFrame(c.text, c.kind, c.uid), c.frame) << c.text;
    // At most 29 bytes.
    EXPECT_FALSE(buildHitagFrame("09 E0 02" + std::string(27 * 2, '1'), HitagFrame::WithCrc));
    EXPECT_TRUE(buildHitagFrame("09 D8 02" + std::string(26 * 2, '1'), HitagFrame::WithCrc));
}

TEST(HitagFrame, Answers)
{
    struct Case {
        Bytes answer;
        const char* text;
        bool ack, whole;
    };
    // The answer's first byte is its length in bits. Two bits equal to 01 read as ACK, other
    // two-bit values show as hex. whole is false when fewer bytes came than the count needs, as
    // 0x28 (40 bits) with two bytes, or when nothing came; a problem is reported exactly when the
    // answer is not whole.
    const Case cases[] = {
        {{0x02, 0x01}, "ACK", true, true},
        {{0x02, 0x02}, "02 ", false, true},
        {{0x20, 1, 2, 3, 4}, "01 02 03 04 ", false, true},
        {{0x28, 1, 2}, "01 02 ", false, false},
        {{0x00}, "", false, true},
        {{}, "", false, false},
    };
    for (const auto& c : cases) {
        const HitagAnswer a = decodeHitagAnswer(c.answer);
        EXPECT_EQ(a.text, c.text);
        EXPECT_EQ(a.ack, c.ack) << c.text;
        EXPECT_EQ(a.whole, c.whole) << c.text;
        EXPECT_EQ(a.problem.empty(), c.whole) << c.text;
    }
}

// Feeds the HITAG model one scripted answer per link exchange and counts the exchanges made.
class HitagModelTest : public ModelTest {
protected:
    // Answers in turn, one per request, and the requests in turn.
    void script(std::vector<std::pair<std::uint8_t, Bytes>> answers)
    {
        answers_ = std::move(answers);
        turn_ = 0;
        link.onIo = [this] {
            // Once the script is used up its last answer repeats; an empty script suits only runs
            // that never reach the link, because at() throws on it.
            const auto& a = answers_.at(std::min(turn_++, answers_.size() - 1));
            link.code = a.first;
            link.answerData = a.second;
        };
        // Clearing the call log makes requests() and nothingSent count only the coming run.
        link.calls.clear();
    }
    std::size_t requests() const
    {
        // Each exchange with the reader appears as an "io" entry in the call log.
        return static_cast<std::size_t>(std::count(link.calls.begin(), link.calls.end(), "io"));
    }

    // The lines go out in this order: UID request, select, command and, when the last member is
    // true, the data line.
    HitagModel::Lines lines{"B3 05 20 18", "36 2D 28 00", "46 14 28 0C 02", "09 28 02 12345678", false};

private:
    std::vector<std::pair<std::uint8_t, Bytes>> answers_;
    std::size_t turn_ = 0;
};

TEST_F(HitagModelTest, DialogueStepByStep)
{
    HitagModel m(ex);
    script(
        {{0, {0x20, 0xA1, 0xB2, 0xC3, 0xD4}}, {0, {0x28, 0x02, 0x00, 0x00, 0xAA, 0x55}}, {0, {0x28, 1, 2, 3, 4, 5}}});
    // The select answer brings 40 bits but its field shows only 02 00 00 AA, while the read answer
    // is shown whole. Without continuation the data line never goes out, so fields[3] stays empty.
    auto r = m.run(lines);
    EXPECT_EQ(r.fields[0], "A1 B2 C3 D4 ");
    EXPECT_EQ(r.fields[1], "02 00 00 AA ");
    EXPECT_EQ(r.fields[2], "01 02 03 04 05 ");
    EXPECT_EQ(r.fields[3], "");
    EXPECT_EQ(link.sent.size(), 6u) << "the last request was the read command with its CRC";
    EXPECT_EQ(requests(), 3u);

    // The write data go out once the write command is acknowledged.
    lines.command = "46 14 02 08 04";
    // With continuation the data line follows the write command; both are answered with ACK here.
    lines.withContinuation = true;
    script({{0, {0x20, 1, 2, 3, 4}}, {0, {0x28, 2, 0, 0, 0, 0}}, {0, {0x02, 0x01}}, {0, {0x02, 0x01}}});
    r = m.run(lines);
    EXPECT_EQ(r.fields[2], "ACK");
    EXPECT_EQ(r.fields[3], "ACK");
    EXPECT_EQ(link.sent, (Bytes{0x09, 0x28, 0x02, 0x12, 0x34, 0x56, 0x78, 0xD0}));
    // Without the ACK (an answer of other bits, or none) the data go out all the same, with a
    // memo line saying so.
    for (const auto& commandAnswer : {std::pair<std::uint8_t, Bytes>{0, {0x02, 0x02}}, {0xFF, {}}}) {
        std::vector<std::string> memo;
        ex.onTraffic = [&](const std::string& l) { memo.push_back(l); };
        // The third answer is the command's: either the two bits 02, or a failure with status 0xFF
        // and no data.
        script({{0, {0x20, 1, 2, 3, 4}}, {0, {0x28, 2, 0, 0, 0, 0}}, commandAnswer, {0, {0x02, 0x01}}});
        r = m.run(lines);
        // A failed exchange leaves the command field empty; an answered one shows its hex.
        EXPECT_EQ(r.fields[2], commandAnswer.first == 0 ? "02 " : "");
        EXPECT_EQ(r.fields[3], "ACK");
        EXPECT_EQ(requests(), 4u);
        EXPECT_EQ(link.sent, (Bytes{0x09, 0x28, 0x02, 0x12, 0x34, 0x56, 0x78, 0xD0}));
        EXPECT_NE(std::find(memo.begin(), memo.end(), HitagModel::kNoAckNote), memo.end());
        // The callback is dropped so later runs do not write into this loop's memo.
        ex.onTraffic = nullptr;
    }
}

TEST_F(HitagModelTest, StopsWhereTheDialogueBreaks)
{
    HitagModel m(ex);
    // A UID of 31 bits, or of 32 bits that did not come whole, ends the dialogue.
    for (const Bytes& uid : {Bytes{0x1F, 1, 2, 3, 4}, Bytes{0x20, 1, 2, 3}}) {
        // 0x1F is 31 bits; 0x20 announces 32 bits but brings three bytes. Either way the select is
        // never sent.
        script({{0, uid}});
        const auto r = m.run(lines);
        EXPECT_EQ(requests(), 1u);
        // Ending on a bad answer is not a bad line; badLine names only a text that could not be
        // built.
        EXPECT_FALSE(r.badLine);
    }
    // A failed UID request leaves the UID field empty and stops there.
    script({{0x0A, {}}});
    EXPECT_EQ(m.run(lines).fields[0], "");
    EXPECT_EQ(requests(), 1u);
    // A select answered with fewer than 32 bits.
    script({{0, {0x20, 1, 2, 3, 4}}, {0, {0x08, 0x02}}});
    EXPECT_EQ(m.run(lines).fields[1], "02 ");
    EXPECT_EQ(requests(), 2u);
    // A bad line stops the button there; the lines before it went out.
    lines.command = "46 14 28 0C";
    script({{0, {0x20, 1, 2, 3, 4}}, {0, {0x28, 2, 0, 0, 0, 0}}});
    EXPECT_EQ(m.run(lines).badLine, 2);
    EXPECT_EQ(requests(), 2u);
    // A UID request without its header byte fails at index 0, before any exchange.
    lines.uidRequest = "B3 05";
    script({});
    EXPECT_EQ(m.run(lines).badLine, 0);
    EXPECT_TRUE(nothingSent());
}

}  // namespace
}  // namespace zelk::terminal
