/*
 * Tests the frame functions against known values. The checksums are compared with check values,
 * request and answer building with worked examples, and the sequence counter with its wrap. Answer
 * checking is tested for the codes it returns, and the finder, the scan from the end and request
 * parsing each get their own cases. Every case turns its hex text into bytes with `hex` and
 * compares whole byte vectors, labelling a failure with its case. `ascii` lets the checksum cases
 * use a string's bytes directly.
 */
#include "zelk/link/frame.h"

#include <string>

#include <gtest/gtest.h>

namespace zelk::link {
namespace {

Bytes hex(const char* text)
{
    Bytes out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Each pair of characters is read as one hex byte. Groups must have an even length, and
        // only spaces may separate them.
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

ByteView ascii(const char* s)
{
    // The view leaves out the terminating zero.
    return {reinterpret_cast<const std::uint8_t*>(s), std::char_traits<char>::length(s)};
}

TEST(Frame, CatalogueCheckValues)
{
    // Check values of "123456789" from the CRC catalogue (CRC-16/AUG-CCITT) and RFC 1662.
    EXPECT_EQ(crc16Aug(ascii("123456789")), 0xE5CC);
    EXPECT_EQ(fcs16(ascii("123456789")), 0x906E);
    EXPECT_EQ(checkSum(ascii("123456789")), 0xDD);
    // RFC 1662: the register run over data and transmitted FCS leaves the good residue 0xF0B8,
    // i.e. the complemented result is ~0xF0B8.
    Bytes withFcs(ascii("123456789").begin(), ascii("123456789").end());
    appendCheck(withFcs, CheckMode::Fcs);
    // After appendCheck adds the FCS, running fcs16 over data plus FCS must give this fixed value,
    // whatever the data.
    EXPECT_EQ(fcs16(withFcs), static_cast<std::uint16_t>(~0xF0B8));
}

TEST(Frame, BuildsTheWorkedExamples)
{
    struct Case {
        bool disableAddress;
        CheckMode check;
        std::uint8_t address, sequence, command;
        const char* data;
        const char* frame;
    };
    // The reader protocol's own worked examples.
    const Case cases[] = {
        {true, CheckMode::Fcs, 0, 0x05, 0x00, "", "FD 05 00 FF 00 71 FE"},
        {true, CheckMode::Crc16, 0, 0x05, 0x00, "", "FD 05 00 35 7B FE"},
        {true, CheckMode::None, 0, 0x05, 0x00, "", "FD 05 00 FE"},
        {false, CheckMode::Sum, 0x01, 0x05, 0x00, "", "FD 01 05 00 06 FE"},
        {true, CheckMode::Fcs, 0, 0x10, 0x51, "FD", "FD 10 51 FF 02 1C A5 FE"},
        {false, CheckMode::None, 0xFF, 0x00, 0xFE, "FD FC", "FD FF 00 00 FF 01 FF 02 FC FE"},
    };
    // A failing case is labelled with its expected frame text.
    for (const auto& c : cases)
        EXPECT_EQ(buildRequest({c.disableAddress, c.check}, c.address, c.sequence, c.command, hex(c.data)),
                  hex(c.frame))
            << c.frame;
    // The same answer is built twice: the addressed form gains a 00 byte after FD and uses a sum
    // check.
    EXPECT_EQ(buildAnswer({true, CheckMode::Fcs}, 0x05, kStatusKind, hex("55")), hex("FD 05 2A 55 1A 24 FE"));
    EXPECT_EQ(buildAnswer({false, CheckMode::Sum}, 0x05, kStatusKind, hex("55")), hex("FD 00 05 2A 55 84 FE"));
}

TEST(Frame, SequenceWrapsAfter250)
{
    // Counting on from 249 reaches 250 and then wraps to 0, never 251.
    SequenceCounter s(249);
    EXPECT_EQ(s.next(), 250);
    EXPECT_EQ(s.next(), 0);
    EXPECT_EQ(s.next(), 1);
}

TEST(Frame, ChecksAnswers)
{
    struct Case {
        const char* what;
        bool disableAddress;
        CheckMode check;
        const char* frame;
        std::uint8_t code;
        const char* data;
    };
    const Case cases[] = {
        {"ack", true, CheckMode::Fcs, "FD 05 2A 55 1A 24 FE", 0x55, ""},
        {"ack with address", false, CheckMode::Sum, "FD 00 05 2A 55 84 FE", 0x55, ""},
        {"status 0", true, CheckMode::None, "FD 05 2A 00 FE", 0x00, ""},
        {"data", true, CheckMode::Sum, "FD 05 00 11 22 38 FE", 0x00, "11 22"},
        {"stuffed data", true, CheckMode::None, "FD 05 00 FF 02 FF 00 FE", 0x00, "FD FF"},
        {"bad check", true, CheckMode::Fcs, "FD 05 2A 55 1A 25 FE", 0xF8, ""},
        {"wrong sequence, good check", true, CheckMode::Sum, "FD 06 2A 55 85 FE", 0xF7, ""},
        {"other command", true, CheckMode::None, "FD 05 01 FE", 0xF9, ""},
        {"four bytes", true, CheckMode::None, "FD 05 00 FE", 0xF9, ""},
        {"status without its byte", true, CheckMode::None, "FD 05 2A FE", 0xF9, ""},
        {"nothing", true, CheckMode::None, "", 0xFF, ""},
    };
    // Every case expects sequence 0x05 and command 0x00. "wrong sequence" therefore uses 06, and
    // "other command" uses 01.
    for (const auto& c : cases) {
        const AnswerCheck r = checkAnswer(hex(c.frame), {c.disableAddress, c.check}, 0x05, 0x00);
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.data, hex(c.data)) << c.what;
    }
}

TEST(Frame, FindsFramesByteByByte)
{
    struct Case {
        const char* what;
        bool disableAddress;
        const char* bytes;
        int start;  // -1: no complete frame
    };
    const Case cases[] = {
        {"first complete frame wins", true, "FD 05 00 FF 00 71 FE FD 05 00 FE", 0},
        {"second start restarts", true, "AA FD 01 FD 05 FE", 3},
        {"address frame needs 00", false, "FD 01 05 00 FE", -1},
        {"address frame", false, "FD 01 FD 00 05 00 FE", 2},
        {"end before start ignored", true, "FE 00 FD 05 FE", 2},
    };
    for (const auto& c : cases) {
        FrameFinder f(c.disableAddress);
        const Bytes b = hex(c.bytes);
        // found stays -1 when no push completes a frame. The loop stops at the first completion,
        // so later frames never count.
        int found = -1;
        for (std::size_t i = 0; i < b.size() && found < 0; ++i)
            if (f.push(b[i], i))
                found = static_cast<int>(f.start());
        EXPECT_EQ(found, c.start) << c.what;
    }
}

TEST(Frame, ScansReceivedBytesFromTheEnd)
{
    // An old frame followed by a new one yields the newer.
    FrameScan s = scanFromEnd(hex("FD 01 00 FE FD 02 00 FE"), true);
    // The scan keeps the newer frame, at indices 4 to 7.
    ASSERT_TRUE(s.complete());
    EXPECT_EQ(*s.start, 4u);
    EXPECT_EQ(*s.end, 7u);
    // With addresses, a 0xFD that is still the last byte is not a start yet.
    s = scanFromEnd(hex("FD 00 01 00 FE FD"), false);
    EXPECT_TRUE(s.complete());
    EXPECT_EQ(*s.start, 0u);
    s = scanFromEnd(hex("FD 00 01 00 FE FD 00"), false);
    EXPECT_FALSE(s.complete());
    EXPECT_EQ(*s.start, 5u);
}

TEST(Frame, ParsesRequestsAsAReaderWould)
{
    const FrameSettings fcs{true, CheckMode::Fcs};
    // The stuffed pair FF 02 in the frame comes out as the single data byte FD.
    ParsedRequest p = parseRequest(hex("FD 10 51 FF 02 1C A5 FE"), fcs);
    ASSERT_EQ(p.status, ParsedRequest::Ok);
    EXPECT_EQ(p.sequence, 0x10);
    EXPECT_EQ(p.command, 0x51);
    EXPECT_EQ(p.data, hex("FD"));
    EXPECT_EQ(parseRequest(hex("FD 10 51 FF 02 1C A6 FE"), fcs).status, ParsedRequest::BadCheck);
    EXPECT_EQ(parseRequest(hex("FD 10 FE"), fcs).status, ParsedRequest::TooShort);
    // The addressed frame with a sum check yields address 0x01.
    p = parseRequest(hex("FD 01 05 00 06 FE"), {false, CheckMode::Sum});
    ASSERT_EQ(p.status, ParsedRequest::Ok);
    EXPECT_EQ(p.address, 0x01);
}

}  // namespace
}  // namespace zelk::link
