/*
 * Tests BootDevice directly by building request frames and reading the status byte of its answers.
 * The cases cover the order of a session (card, then parameters, then sectors, then finish), the
 * card's flags and injected faults, and a refusal whose check matches the refusal status rather
 * than the status actually sent.
 */
#include "zelk/sim/boot_device.h"

#include <gtest/gtest.h>

#include "zelk/common/crc.h"

namespace zelk::sim {
namespace {

// Layout: 7E, command, address low, address high, data, CRC low, CRC high, 7E. The CRC covers
// everything after the opening flag. For example, request(0x20, 0) has 7E 20 00 00 plus CRC and
// flag.
Bytes request(std::uint8_t cmd, std::uint16_t address, const Bytes& data = {})
{
    Bytes f = data;
    f.insert(f.begin(), {0x7E, cmd, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)});
    const std::uint16_t crc = common::crc16Xmodem({f.data() + 1, f.size() - 1});
    f.push_back(static_cast<std::uint8_t>(crc));
    f.push_back(static_cast<std::uint8_t>(crc >> 8));
    f.push_back(0x7E);
    return f;
}

// Gives nullopt when the device stays silent, otherwise byte 1 of the answer, which is the status.
std::optional<std::uint8_t> status(BootDevice& d, const Bytes& frame)
{
    const auto answer = d.handle(frame.data(), frame.size());
    if (!answer)
        return std::nullopt;
    return (*answer)[1];
}

// Byte 0 is the speed code later returned by takeSpeedCode. Byte 1 is the sector size field, where
// 9 is refused, and byte 3 is check kind 0x04.
const Bytes kParams = {8, 10, 0, 0x04, 0, 0, 0};

TEST(BootDevice, EnforcesTheSessionOrder)
{
    BootDeviceConfig config;
    BootDevice d(config);
    EXPECT_EQ(status(d, request(0x30, 0, Bytes(1024, 1))), 0xF1);  // sector before card and parameters
    EXPECT_EQ(status(d, request(0x21, 0, kParams)), 0xF1);         // parameters before the card
    EXPECT_EQ(status(d, request(0x20, 0)), 0x55);
    EXPECT_EQ(status(d, request(0x21, 0, {8, 9, 0, 0x04, 0, 0, 0})), 0xF1);   // wrong sector size
    EXPECT_EQ(status(d, request(0x21, 0, {8, 10, 0, 0x08, 0, 0, 0})), 0xF1);  // check kind not offered
    EXPECT_EQ(status(d, request(0x21, 0, {9, 10, 0, 0x04, 0, 0, 0})), 0xF1);  // no such speed
    EXPECT_EQ(status(d, request(0x21, 0, kParams)), 0x55);
    EXPECT_EQ(d.takeSpeedCode(), 8);
    // Addresses count sectors of 1024 bytes: sector 2 starts at byte 2048, and 0x24 at sector 2
    // leaves that byte 0xFF.
    EXPECT_EQ(status(d, request(0x30, 2, Bytes(1024, 0xAB))), 0x55);
    EXPECT_EQ(status(d, request(0x30, 3, Bytes(1023, 0xAB))), 0xF0);     // wrong amount of data
    EXPECT_EQ(status(d, request(0x30, 1024, Bytes(1024, 0xAB))), 0xF2);  // past the memory
    EXPECT_EQ(status(d, request(0x24, 2, Bytes(4, 0))), 0x55);
    EXPECT_EQ(d.memory()[2048], 0xFF);
    Bytes bad = request(0x22, 0);
    // Flipping a bit of the address high byte leaves the CRC wrong for the frame.
    bad[4] ^= 1;
    EXPECT_EQ(status(d, bad), 0xF0);  // CRC error
    EXPECT_EQ(status(d, request(0x22, 0)), 0x55);
    EXPECT_EQ(d.stats().loads, 1);
    EXPECT_EQ(status(d, request(0x30, 2, Bytes(1024, 1))), 0xF1);  // a loaded device starts over
}

TEST(BootDevice, CardFlagsAndFaults)
{
    BootDeviceConfig config;
    config.fullWrite = true;
    config.checkKinds = 0x6;
    config.finishTimeoutExp = 3;
    config.sectorTimeoutExp = 5;
    config.finishVersion = true;
    config.ident = "RD 1 2";
    config.silentRequests = 1;
    config.wrongEchoCount = 1;
    config.finishRefusals = 2;
    BootDevice d(config);
    EXPECT_EQ(d.flags(), 0x90530019u);
    EXPECT_FALSE(status(d, request(0x20, 0)));  // silent once
    const Bytes card = request(0x20, 0);
    const auto answer = d.handle(card.data(), card.size());
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)[2], 0x21);  // wrong echo once
    EXPECT_EQ(answer->size(), 8u + 44u);
    EXPECT_EQ(status(d, request(0x21, 0, {8, 10, 0, 0x09, 0, 0, 0})), 0x55);  // full write, kind 1
    EXPECT_EQ(status(d, request(0x24, 0, Bytes(4, 0))), 0xF0);                // blank sectors must come in full
    // finishRefusals = 2 refuses the first two finish requests with F4. The third succeeds and
    // records "1" from the data as the version.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(status(d, request(0x22, 0, {'1', 0})), 0xF4);
    EXPECT_EQ(status(d, request(0x22, 0, {'1', 0})), 0x55);
    EXPECT_EQ(d.stats().finishVersion, "1");
}

// The CRC covers the answer from after the opening flag up to its two CRC bytes, which are stored
// low byte first.
bool checkRight(const Bytes& a)
{
    return common::crc16Xmodem({a.data() + 1, a.size() - 4}) == (a[a.size() - 3] | a[a.size() - 2] << 8);
}

// With refuseCount 2 and corruptRefusals 1, the first answer shows 0x55 but carries the CRC of an
// F2 refusal. The second is a proper F2, and the third is a real success.
TEST(BootDevice, CorruptedRefusalKeepsTheRefusalsCheck)
{
    BootDeviceConfig config;
    config.refuseStatus = 0xF2;
    config.refuseCount = 2;
    config.corruptRefusals = 1;
    BootDevice d(config);
    const Bytes card = request(0x20, 0);
    for (const std::uint8_t expected : {0x55, 0xF2}) {
        auto answer = d.handle(card.data(), card.size());
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[1], expected);
        // The check belongs to the refusal: wrong as the answer came, right with F2 in place.
        EXPECT_EQ(checkRight(*answer), expected == 0xF2);
        (*answer)[1] = 0xF2;
        EXPECT_TRUE(checkRight(*answer));
    }
    EXPECT_EQ(status(d, card), 0x55);  // the refusals are over: a true success
}

}  // namespace
}  // namespace zelk::sim
