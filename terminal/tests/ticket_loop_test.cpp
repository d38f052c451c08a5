#include "zelk/terminal/ticket_loop.h"

#include <gtest/gtest.h>

#include "fake_link.h"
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

TEST_F(TicketLoopTest, StopHaltsTheTimerAndKeepsTheStep)
{
    timer.start(100);
    loop.SimState = 22;
    EXPECT_TRUE(loop.running());
    EXPECT_TRUE(timer.tick());
    EXPECT_TRUE(timer.tick());
    loop.stop();
    EXPECT_FALSE(loop.running());
    EXPECT_FALSE(timer.tick()) << "a halted loop gets no more ticks";
    EXPECT_EQ(timer.ticks(), 2);
    EXPECT_EQ(loop.SimState, 22);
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

}  // namespace
}  // namespace zelk::terminal
