#include "zelk/terminal/ticket_loop.h"

#include <gtest/gtest.h>

#include "fake_link.h"
#include "sim_link.h"
#include "zelk/readersim/card.h"
#include "zelk/terminal/requests.h"
#include "zelk/testsupport/fakes.h"

namespace zelk::terminal {
namespace {

class TicketLoopTest : public ::testing::Test {
protected:
    fakes::FakeLink link;
    CommandExchange ex{link};
    testsupport::FakeClock clock;
    testsupport::FakeTimer timer{&clock};
    RficModel rfic{ex};
    TicketLoop loop{ex, rfic, timer};
};

// The step after one final code, at the edges of each rule: link failures are 0xF0..0xFF, a
// card's refusal 6..127 counts only during the card cycle (above 20), NACK3 only at 13.
TEST_F(TicketLoopTest, FinalCodeMovesTheStep)
{
    struct Case {
        std::uint8_t before, code, after;
    };
    const Case cases[] = {
        {32, 0xF0, 0},  {11, 0xFF, 0},  {0, 0xFE, 0},                    // link failures
        {0, 0x00, 10},  {10, 0x00, 10}, {22, 0x00, 22},                  // success starts the loop only at 0
        {21, 0x06, 19}, {32, 0x7F, 19}, {20, 0x06, 20}, {25, 0x80, 25},  // refusals in the card cycle
        {25, 0x05, 25}, {25, 0x01, 25},                                  // NACK1..NACK5 repeat the step
        {25, 0xF1, 19}, {25, 0xF2, 19}, {11, 0xF1, 11},                  // a wrong answer length is the card's
        {13, 0x03, 12}, {14, 0x03, 14},
    };
    for (const auto& c : cases) {
        loop.SimState = c.before;
        loop.commandDone(c.code);
        EXPECT_EQ(loop.SimState, c.after) << int(c.before) << " " << int(c.code);
    }
}

// An unknown chip is asked again every 100 ms; the chip page's memo is rewritten only when its
// page 0 changed, so an engineer can type there meanwhile.
TEST_F(TicketLoopTest, UnknownChipShowsTheImageOnlyWhenItChanges)
{
    int shown = 0;
    loop.onImage = [&] { ++shown; };
    ASSERT_TRUE(loop.startOrStop());
    loop.SimState = 10;
    link.answerData = Bytes(16, 0x11);
    for (int i = 0; i < 5; ++i)
        timer.tick();
    EXPECT_EQ(loop.view().status, "Unknown RFIC type!!");
    EXPECT_EQ(shown, 1);
    link.answerData = Bytes(16, 0x22);
    timer.tick();
    EXPECT_EQ(shown, 2);
}

// The chip resets after its update: a reader that refuses the reset is asked again at the
// search's pace, not every millisecond.
TEST_F(TicketLoopTest, RefusedChipResetIsRepeatedAtTheSearchPace)
{
    ASSERT_TRUE(loop.startOrStop());
    loop.SimState = 14;
    timer.start(TicketLoop::kCycleIntervalMs);
    link.code = 0x02;
    timer.tick();
    EXPECT_EQ(loop.SimState, 14);
    EXPECT_EQ(loop.view().status, "Reconnect Device!");
    EXPECT_EQ(timer.intervalMs(), TicketLoop::kSearchIntervalMs);
    link.code = 0x55;
    timer.tick();
    EXPECT_EQ(loop.SimState, 0);
}

TEST_F(TicketLoopTest, FollowsTheExchangeUntilItEnds)
{
    link.code = 0xFF;
    loop.SimState = 30;
    ex.run(requests::halt());
    EXPECT_EQ(loop.SimState, 0);
    {
        // A loop that ended no longer listens; the one still there does.
        testsupport::FakeTimer other(&clock);
        TicketLoop shortLived(ex, rfic, other);
    }
    link.code = 0x00;
    ex.run(requests::halt());
    EXPECT_EQ(loop.SimState, 10);
}

// The loop against the simulated reader in process: a CLRC632 whose EEPROM needs an update,
// a Classic 1K card, the test block 4.
class SoakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.reader.rfChip().setPass({1, 2, 3, 4, 5, 6, 7, 8});
        ASSERT_TRUE(link.reader.putCard(sim::makeCard(sim::CardType::Classic1K, kUid)));
        u.pass = "0102030405060708";
        u.today = {13, 12, 2026};
        loop.settings = [this] { return s; };
        loop.updateSettings = [this] { return u; };
        loop.onWarning = [this](const std::string& w) {
            warnings.push_back(w);
            EXPECT_FALSE(timer.active()) << "the timer stops before the box";
        };
    }
    // Ticks until `done` or `limit` ticks; every tick sends at most one command.
    template <class Done>
    bool tickUntil(Done done, int limit = 200)
    {
        for (int i = 0; i < limit && timer.active(); ++i) {
            const unsigned before = link.requests;
            timer.tick();
            EXPECT_LE(link.requests, before + 1) << "state " << int(loop.SimState);
            if (done())
                return true;
        }
        return done();
    }
    bool inCycle()
    {
        return tickUntil([&] { return loop.SimState >= 22; });
    }

    const Bytes kUid = {0x04, 0xA1, 0xB2, 0xC3};
    fakes::SimLink link;
    CommandExchange ex{link};
    testsupport::FakeTimer timer;
    RficModel rfic{ex};
    TicketLoop loop{ex, rfic, timer};
    TicketSettings s;
    RficUpdateSettings u;
    std::vector<std::string> warnings;
};

TEST_F(SoakTest, FromNoDeviceThroughTheUpdateToCardCycles)
{
    link.silent = true;
    ASSERT_TRUE(loop.startOrStop());
    EXPECT_EQ(timer.intervalMs(), 100u);
    for (int i = 0; i < 3; ++i)
        timer.tick();
    EXPECT_EQ(loop.SimState, 0);
    EXPECT_EQ(loop.view().status, "No Device");
    EXPECT_EQ(timer.intervalMs(), 100u) << "no reader: a try every 100 ms";

    link.silent = false;
    timer.tick();  // Get Info
    EXPECT_EQ(loop.SimState, 10);
    timer.tick();  // chip identification
    EXPECT_EQ(loop.view().status, "Device Found");
    EXPECT_EQ(loop.view().chipName, "CLRC632");
    EXPECT_EQ(loop.view().chipRevision, "a");
    EXPECT_EQ(timer.intervalMs(), 1u);

    // The chip's defaults differ from the preset: pages written, the chip reset, and a second
    // round finds nothing to write.
    ASSERT_TRUE(tickUntil([&] { return loop.SimState == 14; }));
    EXPECT_EQ(link.reader.rfChip().eeprom()[16 + 2], 4);
    timer.tick();
    EXPECT_EQ(loop.SimState, 0) << loop.view().status;
    ASSERT_TRUE(tickUntil([&] { return loop.SimState == 20; }));
    ASSERT_TRUE(inCycle());
    ASSERT_TRUE(tickUntil([&] { return loop.cycles() == 2; }));
    EXPECT_EQ(loop.view().status, "OK card");
    EXPECT_EQ(loop.view().goodCycles, 2u);
    EXPECT_EQ(loop.view().failedCycles, 0u);
    EXPECT_EQ(loop.pattern(), TicketLoop::kInitialPattern) << "two writes: the complement, then the pattern";
    EXPECT_TRUE(warnings.empty());

    loop.startOrStop();
    EXPECT_FALSE(loop.running());
    EXPECT_EQ(loop.view().status, "Stopped");
}

TEST_F(SoakTest, CardTakenAwayAndReaderSilencedAreCountedAndRecovered)
{
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(inCycle());
    ASSERT_TRUE(tickUntil([&] { return loop.cycles() == 1; }));

    link.reader.removeAllCards();
    ASSERT_TRUE(tickUntil([&] { return loop.SimState == 20; }));
    timer.tick();
    EXPECT_EQ(loop.view().failedCycles, 1u);
    EXPECT_EQ(loop.view().goodCycles, 0u);
    EXPECT_EQ(loop.view().status, "Search card...");
    for (int i = 0; i < 5; ++i)
        timer.tick();
    EXPECT_EQ(loop.view().failedCycles, 1u) << "an empty field is no failed cycle";

    ASSERT_TRUE(link.reader.putCard(sim::makeCard(sim::CardType::Classic1K, kUid)));
    ASSERT_TRUE(inCycle());
    link.silent = true;
    timer.tick();
    EXPECT_EQ(loop.SimState, 0);
    EXPECT_EQ(loop.view().failedCycles, 2u) << "the reader lost in a cycle fails that cycle";
    timer.tick();
    EXPECT_EQ(timer.intervalMs(), 100u);
    EXPECT_EQ(loop.view().failedCycles, 2u) << "once, not every search";
    link.silent = false;
    ASSERT_TRUE(tickUntil([&] { return loop.cycles() == 2; }));
    EXPECT_EQ(loop.view().failedCycles, 2u) << "counts survive the lost reader";
    EXPECT_EQ(loop.view().goodCycles, 1u);
}

// The test block is checked before every write: one changed to a trailer (or to no Mifare block
// at all) while the loop runs stops it before the write, and the trailer stays as it was.
TEST_F(SoakTest, TestBlockIsCheckedBeforeEveryWrite)
{
    struct Case {
        int offset;
        RficProtocol protocol;
        const char* warning;
    };
    const Case cases[] = {{3, RficProtocol::Iso14443A, TicketLoop::kNoTestBlock},
                          {0, RficProtocol::Iso15693, TicketLoop::kTestBlockChanged}};
    for (const auto& c : cases) {
        s = {};
        warnings.clear();
        ASSERT_TRUE(loop.startOrStop());
        ASSERT_TRUE(inCycle());
        const sim::Card& card = *link.reader.cards().front();
        const Bytes trailer(card.block(7).begin(), card.block(7).end());
        s.offset = c.offset;
        s.cardProtocol = c.protocol;
        ASSERT_TRUE(tickUntil([&] { return !loop.running(); }));
        EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
        EXPECT_EQ(loop.view().status, "Stopped");
        EXPECT_EQ(Bytes(card.block(7).begin(), card.block(7).end()), trailer);
    }
    // A change told while the loop runs stops it at once; a stopped loop has nothing to stop.
    warnings.clear();
    s = {};
    ASSERT_TRUE(loop.startOrStop());
    loop.targetChanged();
    EXPECT_FALSE(loop.running());
    loop.targetChanged();
    EXPECT_EQ(warnings, std::vector<std::string>{TicketLoop::kTestBlockChanged});
}

TEST_F(SoakTest, ARepeatedRefusalBecomesAFailedCycle)
{
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(inCycle());
    // A reader that keeps answering NACK5 to every read.
    fakes::FakeLink nacking;
    nacking.code = 0x05;
    CommandExchange other{nacking};
    link.reader.removeAllCards();
    const int failedBefore = static_cast<int>(loop.view().failedCycles);
    // Removing the card gives 0A at once; what matters is that the loop never sticks.
    ASSERT_TRUE(tickUntil([&] { return loop.view().failedCycles > static_cast<std::uint32_t>(failedBefore); }));

    // Now the NACK: the same step refused over and over.
    RficModel rfic2{other};
    testsupport::FakeTimer timer2;
    TicketLoop nackLoop{other, rfic2, timer2};
    nackLoop.SimState = 25;
    timer2.start(1);
    for (unsigned i = 0; i + 1 < TicketLoop::kMaxRepeats; ++i) {
        timer2.tick();
        EXPECT_EQ(nackLoop.SimState, 25);
    }
    timer2.tick();
    EXPECT_EQ(nackLoop.SimState, 19);
    timer2.tick();
    EXPECT_EQ(nackLoop.view().failedCycles, 1u);
}

TEST_F(SoakTest, UpdateFailuresStopTheLoopWithAWarning)
{
    link.reader.rfChip().keepWrites(1);
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(tickUntil([&] { return !warnings.empty(); }));
    EXPECT_EQ(warnings, std::vector<std::string>{"Write Error!"});
    EXPECT_FALSE(loop.running());

    warnings.clear();
    u.pass = "12";
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(tickUntil([&] { return !warnings.empty(); }));
    EXPECT_EQ(warnings, std::vector<std::string>{"Retype data!"});

    warnings.clear();
    u.presets[0][1] = "00 11";
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(tickUntil([&] { return !warnings.empty(); }));
    EXPECT_EQ(warnings, std::vector<std::string>{"Retype data!"});
    EXPECT_EQ(link.reader.rfChip().eeprom()[16 + 2], 0x3F) << "nothing written";
}

TEST_F(SoakTest, StartRefusesBlock0AndSectorTrailers)
{
    struct Case {
        int sector, offset;
        bool starts;
    };
    const Case cases[] = {{0, 0, false}, {0, 3, false}, {1, 3, false}, {32, 15, false}, {1, 0, true}, {35, 1, true}};
    for (const auto& c : cases) {
        s.sector = c.sector;
        s.offset = c.offset;
        EXPECT_EQ(loop.startOrStop(), c.starts) << c.sector << "/" << c.offset;
        if (loop.running())
            loop.startOrStop();
    }
    EXPECT_EQ(warnings.size(), 4u);
    s.cardProtocol = RficProtocol::Iso15693;
    s.sector = 0;
    EXPECT_TRUE(loop.startOrStop()) << "no block is written in ISO 15693 mode";
}

TEST_F(SoakTest, Sector35Offset1IsBlock177)
{
    link.reader.removeAllCards();
    ASSERT_TRUE(link.reader.putCard(sim::makeCard(sim::CardType::Classic4K, kUid)));
    s.sector = 35;
    s.offset = 1;
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(tickUntil([&] { return loop.cycles() == 1; }));
    const Bytes read = link.reader.handle(0x51, Bytes{177}).body;
    Bytes complement(TicketLoop::kInitialPattern.begin(), TicketLoop::kInitialPattern.end());
    for (auto& b : complement)
        b = static_cast<std::uint8_t>(~b);
    EXPECT_EQ(read, complement);
}

TEST_F(SoakTest, Iso15693CountsEveryInventoryWithATag)
{
    link.reader.removeAllCards();
    s.cardProtocol = RficProtocol::Iso15693;
    u.banks[0].protocol = RficProtocol::Iso15693;
    ASSERT_TRUE(link.reader.putCard(sim::makeCard(sim::CardType::Iso15693, Bytes{0xE0, 4, 1, 2, 3, 4, 5, 6})));
    ASSERT_TRUE(loop.startOrStop());
    ASSERT_TRUE(tickUntil([&] { return loop.view().goodCycles == 3; }));
    EXPECT_EQ(loop.SimState, 20);
    EXPECT_EQ(loop.view().status, "Found card");

    // No tag: nothing counted.
    link.reader.removeAllCards();
    const auto good = loop.view().goodCycles;
    for (int i = 0; i < 5; ++i)
        timer.tick();
    EXPECT_EQ(loop.view().goodCycles, good);
}

// An inventory answer that carries the error flag, or only one byte, is no good cycle.
TEST(TicketLoopIso15693, AnswersWithoutATagAreNotCounted)
{
    fakes::FakeLink link;
    CommandExchange ex{link};
    testsupport::FakeTimer timer;
    RficModel rfic{ex};
    TicketLoop loop{ex, rfic, timer};
    TicketSettings s;
    s.cardProtocol = RficProtocol::Iso15693;
    loop.settings = [&] { return s; };
    loop.startOrStop();
    loop.SimState = 20;
    const Bytes answers[] = {{0x00}, {0x00, 0x01, 0x0F}, {0x00, 0x01}};
    for (const auto& a : answers) {
        link.answerData = a;
        timer.tick();
    }
    EXPECT_EQ(loop.view().goodCycles, 0u);
    link.answerData = {0x00, 0x00, 0x00, 0xE0};
    timer.tick();
    EXPECT_EQ(loop.view().goodCycles, 1u);
}

}  // namespace
}  // namespace zelk::terminal
