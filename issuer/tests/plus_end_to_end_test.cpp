// The Mifare Plus card layer through the issuer's own link to readersim on a virtual COM port,
// with a level-3 Mifare Plus card that keeps its own secure messaging. The card is saved back
// from the simulator and its blocks and keys compared with what was written.
#include <fstream>
#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "seeded_random.h"
#include "simulated_reader.h"
#include "zelk/common/hex.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/plus_card_access.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::issuer::test {
namespace {

using testing::SeededRandom;
using testing::SimulatedReader;

// Passes every command to the issuer's link and keeps a TX/RX trace, shown when a test fails.
class TracingLink final : public Transactor {
public:
    explicit TracingLink(Transactor& link) : link_(link) {}
    std::uint8_t Transact(std::uint8_t command, std::size_t length) override
    {
        std::copy_n(TxData.begin(), length, link_.TxData.begin());
        link_.RxLength = RxLength;
        const std::uint8_t r = link_.Transact(command, length);
        RxLength = link_.RxLength;
        std::copy_n(link_.RxData.begin(), std::min(RxLength, RxData.size()), RxData.begin());
        trace += "TX " + common::toHex(ByteView(&command, 1)) + ": " + common::toHex(ByteView(TxData.data(), length)) +
                 "\nRX " + common::toHex(ByteView(&r, 1)) + ": " +
                 (r == 0 ? common::toHex(ByteView(RxData.data(), RxLength)) : std::string()) + "\n";
        return r;
    }
    std::string trace;

private:
    Transactor& link_;
};

constexpr const char* kUidHex = "04112233445566";
const AesKey kSystemKey{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};

// A Mifare Plus 4K at level 3 as personalisation leaves it: every sector key the transport key
// (16 x FF) and every trailer with access bytes 78 77 88 (data: read with A or B, write with B;
// trailer: keys written with B).
std::string PersonalisedCardImage()
{
    std::ostringstream out;
    out << "type plus4k\nuid 04 11 22 33 44 55 66\nlevel 3\n";
    char line[64];
    for (int n = 0x4000; n < 0x4050; ++n) {
        std::snprintf(line, sizeof line, "key %04X: ", n);
        out << line << "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n";
    }
    for (int s = 0; s < 40; ++s) {
        const int trailer = s < 32 ? 4 * s + 3 : 128 + 16 * (s - 32) + 15;
        out << trailer << ": FF FF FF FF FF FF 78 77 88 69 FF FF FF FF FF FF\n";
    }
    return out.str();
}

class PlusOnSimulatedReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(reader.Start({"--speed", "115200"}));
        std::ofstream(dir.file("put.txt")) << PersonalisedCardImage();
        ASSERT_TRUE(Ctl("remove all").starts_with("ok"));
        const std::string reply = Ctl("put " + dir.file("put.txt"));
        ASSERT_TRUE(reply.starts_with("ok")) << reply;
        access.Keys()[2] = kSystemKey;
        access.Keys()[4].fill(0xFF);
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cout << traced.trace;
    }

    std::string Ctl(const std::string& line) { return reader.Ctl(line); }

    std::unique_ptr<sim::Card> Saved() { return reader.Saved(kUidHex); }

    SimulatedReader reader;
    const testsupport::TempDir& dir = reader.dir;
    IssuerLink link;  // goes before the simulator does
    TracingLink traced{link};
    SeededRandom random{3};
    PlusCardAccess access{traced, random};
};

TEST_F(PlusOnSimulatedReader, WritesReadsAndRekeysASector)
{
    ASSERT_EQ(access.ActivateCard(), kCardOk);
    EXPECT_EQ(access.Card().uidLength, 7);
    access.EnableKeys(KeyBit(2) | KeyBit(4));

    const Block data{0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    ASSERT_EQ(access.WritePlusBlock(8, data), kCardOk);
    Block read{};
    ASSERT_EQ(access.ReadPlusBlock(8, read), kCardOk);
    EXPECT_EQ(read, data);
    EXPECT_EQ(access.Card().keyIndex, 4);

    ASSERT_EQ(access.WritePlusKey(2, 2, false), kCardOk);
    ASSERT_EQ(access.WritePlusKey(2, 2, true), kCardOk);

    // A new field: sector 2 now opens with the system key only.
    access.ResetField();
    ASSERT_EQ(access.ActivateCard(), kCardOk);
    access.EnableKeys(KeyBit(4) | KeyBit(2));
    ASSERT_EQ(access.ReadPlusBlock(9, read), kCardOk);
    EXPECT_EQ(access.Card().keyIndex, 2);

    const auto saved = Saved();
    ASSERT_TRUE(saved);
    EXPECT_EQ(common::toHex(saved->block(8)), common::toHex(data));
    const auto* plus = dynamic_cast<const sim::PlusCard*>(saved.get());
    ASSERT_TRUE(plus);
    EXPECT_EQ(common::toHex(plus->keys().at(0x4004)), common::toHex(kSystemKey));
    EXPECT_EQ(common::toHex(plus->keys().at(0x4005)), common::toHex(kSystemKey));
    EXPECT_EQ(common::toHex(plus->keys().at(0x4006)),
              common::toHex(AesKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF}));
}

// The simulator's own faults: a card asking for more time is granted it; a spoilt answer MAC
// fails the read, and the next read authenticates again and succeeds.
TEST_F(PlusOnSimulatedReader, WaitingTimeAndSpoiltMacs)
{
    ASSERT_EQ(access.ActivateCard(), kCardOk);
    access.EnableKeys(KeyBit(4));
    Block read{};
    ASSERT_TRUE(Ctl("fault wtx 2").starts_with("ok"));
    ASSERT_EQ(access.ReadPlusBlock(4, read), kCardOk);
    ASSERT_TRUE(Ctl("fault badmac 1").starts_with("ok"));
    EXPECT_EQ(access.ReadPlusBlock(4, read), kBadAnswerMac);
    EXPECT_FALSE(access.Card().authenticated);
    EXPECT_EQ(access.ReadPlusBlock(4, read), kCardOk);
}

}  // namespace
}  // namespace zelk::issuer::test
