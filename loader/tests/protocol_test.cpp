/*
 * Tests for bootloader frames and helpers: CRC-16/XMODEM, request building and byte escaping on
 * the wire, speed snapping and codes, leading-integer and dotted-address parsing, exchange
 * time-outs, the progress scale, and device card fields.
 */
#include <climits>

#include <gtest/gtest.h>

#include "zelk/common/crc.h"
#include "zelk/loader/bootloader_class.h"
#include "zelk/loader/frame.h"
#include "zelk/loader/loader_settings.h"

namespace zelk::loader {
namespace {

TEST(Frame, Crc16XmodemCheckValue)
{
    // Catalogue check value of CRC-16/XMODEM over "123456789".
    const std::uint8_t text[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(common::crc16Xmodem(text), 0x31C3);
}

TEST(Frame, RequestsOnTheWire)
{
    struct Case {
        const char* what;
        Bytes frame;
        Bytes wire;
    };
    const std::string ver = "1.2";
    const std::uint8_t sector[4] = {0x7E, 0x7D, 0x00, 0x01};
    // A frame is flag 0x7E, a command byte, a two-byte argument low byte first, any body, the CRC
    // low byte first, and the closing flag. So 185 = 0xB9 goes out as B9 00, followed by four zero
    // body bytes.
    const Case cases[] = {
        {"device card", makeCardRequest(), {0x7E, 0x20, 0x00, 0x00, 0xC6, 0x86, 0x7E}},
        {"end of load without version", makeFinishRequest(nullptr), {0x7E, 0x22, 0x00, 0x00, 0xA6, 0xE8, 0x7E}},
        // CRC 0x1C7E: its low byte is escaped too.
        {"blank sector 185", makeBlankSectorRequest(185), {0x7E, 0x24, 0xB9, 0x00, 0, 0, 0, 0, 0x7D, 0x5E, 0x1C, 0x7E}},
        // CRC 0xD97D.
        {"blank sector 182", makeBlankSectorRequest(182), {0x7E, 0x24, 0xB6, 0x00, 0, 0, 0, 0, 0x7D, 0x5D, 0xD9, 0x7E}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeFrame(c.frame), c.wire) << c.what;

    // Body bytes 7E and 7D travel as 7D 5E and 7D 5D; the flags stay.
    const Bytes data = escapeFrame(makeSectorRequest(0x017E, sector, sizeof sector));
    const Bytes head = {0x7E, 0x30, 0x7D, 0x5E, 0x01, 0x7D, 0x5E, 0x7D, 0x5D, 0x00, 0x01};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin()));
    EXPECT_EQ(data.back(), 0x7E);

    const Bytes params = makeParamsRequest(7, 10, 2, 0x05);
    // Without the flags and CRC, the parameters request is 0x21, a zero argument, the four given
    // bytes and three zero bytes.
    EXPECT_EQ(Bytes(params.begin() + 1, params.end() - 3), (Bytes{0x21, 0, 0, 7, 10, 2, 0x05, 0, 0, 0}));
    const Bytes finish = makeFinishRequest(&ver);
    // After the flag, 0x22 and the argument, the version text follows with a terminating zero.
    EXPECT_EQ(Bytes(finish.begin() + 4, finish.end() - 3), (Bytes{'1', '.', '2', 0}));
}

TEST(Frame, UnescapeUndoesEscape)
{
    Bytes frame = buildAnswer(0x55, 0x30, 0x7D7E, Bytes{0x7E, 0x7D, 0x5E}.data(), 3);
    Bytes wire = escapeFrame(frame);
    // The argument 0x7D7E and the body bytes 7E and 7D each gain an escape byte, so the wire is at
    // least four bytes longer. unescapeFrame decodes in place and returns the new length.
    EXPECT_GE(wire.size(), frame.size() + 4);
    wire.resize(unescapeFrame(wire.data(), wire.size()));
    EXPECT_EQ(wire, frame);
}

TEST(Settings, SpeedSnapping)
{
    // Listed speeds stay; below 2400 is 1200; above 115199 is 115200; others round down.
    const std::pair<long long, std::uint32_t> cases[] = {
        {-5, 1200},    {0, 1200},       {1200, 1200},    {2399, 1200},     {2400, 2400},     {9600, 9600},
        {10000, 9600}, {100000, 57600}, {115199, 57600}, {115200, 115200}, {250000, 115200},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(snapSpeed(in), out) << in;
    EXPECT_EQ(speedCode(1200), 1);
    EXPECT_EQ(speedCode(57600), 7);
    EXPECT_EQ(speedCode(115200), 8);
    EXPECT_EQ(speedCode(100000), 0);
}

TEST(Settings, LeadingIntegerAndAddresses)
{
    // Leading blanks and a sign are taken, and reading stops at the first non-digit; no digits
    // give 0. Negative overflow saturates at -LONG_MAX.
    const std::pair<const char*, long> ints[] = {{"42", 42},
                                                 {"  -7x", -7},
                                                 {"+3", 3},
                                                 {"x1", 0},
                                                 {"", 0},
                                                 {"1 2", 1},
                                                 // Too many digits saturate instead of overflowing.
                                                 {"9223372036854775807", LONG_MAX},
                                                 {"9223372036854775808", LONG_MAX},
                                                 {"123456789012345678901234567890", LONG_MAX},
                                                 {"-99999999999999999999", -LONG_MAX}};
    for (auto [text, value] : ints)
        EXPECT_EQ(parseLeadingInt(text), value) << text;

    std::string out;
    ASSERT_TRUE(reverseDottedIp("192.168.0.7", out));
    EXPECT_EQ(out, "7.0.168.192");
    // Exactly four decimal parts of 0 to 255 are accepted.
    for (const char* bad : {"1.2.3", "1.2.3.256", "a.b.c.d", "1.2.3.4.5", ""})
        EXPECT_FALSE(reverseDottedIp(bad, out)) << bad;
}

TEST(Exchange, TimeOuts)
{
    DeviceCard plain;
    DeviceCard exps;
    exps.bytes[9] = 0x53;  // flag bits 16-19 = 3, bits 20-23 = 5
    struct Case {
        Step step;
        bool com;
        std::size_t len;
        std::uint32_t speed;
        const DeviceCard& card;
        std::uint32_t add;
        unsigned expected;
    };
    // Over COM, the plain card gives 2 * len * 11 * 1000 / speed ms, rounded down, with at least
    // 1000 ms for the parameters and 7000 ms for the end of load. The exps card gives 2^(bits
    // 20-23) ms per sector and 10 * 2^(bits 16-19) ms for the end. The additional time-out comes
    // last.
    const Case cases[] = {
        {stepParams, true, 14, 1200, plain, 0, 1000},    // 2*14*11/1200 s = 256 ms, raised to 1000
        {stepParams, true, 14, 1200, plain, 250, 1250},  // plus the additional time-out
        {stepSector, true, 1040, 9600, plain, 0, 2383},  // 2*1040*11*1000/9600
        {stepSector, true, 1040, 9600, exps, 0, 32},     // 2^5
        {stepFinish, true, 7, 115200, plain, 0, 7000},   {stepFinish, true, 7, 115200, exps, 5, 85},  // 10*2^3 + 5
        {stepSector, false, 1040, 9600, exps, 30, 1030},  // the network waits 1000 ms for every step
    };
    for (const auto& c : cases)
        EXPECT_EQ(exchangeTimeoutMs(c.step, c.com, c.len, c.speed, c.card, c.add), c.expected)
            << "step " << c.step << " len " << c.len;
}

TEST(Exchange, ProgressScale)
{
    // The scale grows in powers of ten while span / scale exceeds 32766: 327669 / 10 = 32766 stays
    // at 10. 400000000 stops at 10000, though 40000 remains.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 1},       {32766, 1},     {32767, 10},
                                                             {327669, 10}, {0xFFFFF, 100}, {400000000, 10000}};
    for (auto [span, scale] : cases)
        EXPECT_EQ(progressScale(span), scale) << span;
}

TEST(DeviceCardTest, Fields)
{
    DeviceCard card;
    const std::uint8_t bytes[] = {0x04, 0x03, 0x02, 0x01, 0, 0, 10, 0x19, 0, 0, 0x80, 3, 'R', 'D', ' ', '1'};
    // Bytes 0 to 3 give the version, high bytes first. Byte 6 is the sector exponent, bytes 7 to
    // 10 are the flags (low byte first), byte 11 is the segment count, and the identification
    // begins at byte 12.
    card.assign(bytes, sizeof bytes);
    EXPECT_EQ(card.versionText(), "0102.03.04");
    EXPECT_EQ(card.sectorExp(), 10);
    EXPECT_EQ(card.segments(), 3);
    EXPECT_EQ(card.identification(), "RD 1");
    EXPECT_EQ(card.checkKindBit(), 0x08);  // flags 0x19: kinds 1 and 2 offered, 1 is taken
    card.bytes[7] = 0x01;
    EXPECT_EQ(card.checkKindBit(), 0x04);  // none offered
    card.bytes[10] = 0;
    EXPECT_EQ(card.identification(), "");  // without flag bit 31 there is none
}

}  // namespace
}  // namespace zelk::loader
