// Faulted answers judged by the host side's own frame rules (zelk::link), per transport: the
// serial rule takes the first complete frame, the network rule the last start before the last end.
#include <gtest/gtest.h>

#include "zelk/link/frame.h"
#include "zelk/link/frame_splitter.h"
#include "zelk/readersim/fault_plan.h"
#include "zelk/readersim/request_handler.h"

namespace zelk::sim {
namespace {

constexpr std::uint8_t kCommand = 0x51;
constexpr std::uint8_t kSequence = 0x10;
const Bytes kData = {0xFD, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xFF};

// Joins the chunks' bytes in order and drops their delays, so a shaped answer can be judged by
// content alone, whatever its timing.
Bytes wire(const std::vector<Chunk>& chunks)
{
    Bytes all;
    for (const auto& c : chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// Feeds bytes one by one with their index, and a push that returns true ends a complete frame at
// i; the frame is the inclusive slice from finder.start() to i, e.g. a start of 3 and i of 10 give
// 8 bytes. Later bytes are never looked at, so an older frame ahead of the answer is the one
// judged.
link::AnswerCheck serialHost(const Bytes& bytes, const link::FrameSettings& s)
{
    link::FrameFinder finder(s.disableAddress);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (finder.push(bytes[i], i))
            return link::checkAnswer(link::ByteView(bytes).subspan(finder.start(), i + 1 - finder.start()), s,
                                     kSequence, kCommand);
    return {};
}

link::AnswerCheck networkHost(const Bytes& bytes, const link::FrameSettings& s)
{
    // Scanning from the end picks the last start before the last end, so a trailing frame wins
    // over any earlier one; without both ends nothing is judged.
    const auto scan = link::scanFromEnd(bytes, s.disableAddress);
    if (!scan.complete())
        return {};
    return link::checkAnswer(link::ByteView(bytes).subspan(*scan.start, *scan.end + 1 - *scan.start), s, kSequence,
                             kCommand);
}

TEST(Faults, EachFaultGivesTheHostTheAnswerCodeItStandsFor)
{
    // With an address byte, so that an echoed request (address 5) is not taken for an answer.
    const link::FrameSettings settings{false, link::CheckMode::Fcs};
    AnswerFrame a;
    a.settings = settings;
    a.sequence = kSequence;
    a.kind = kCommand;
    a.body = kData;
    // Sent with address 5, so the Echo fault has a real request frame to put on the line.
    a.request = link::buildRequest(settings, 5, kSequence, kCommand, Bytes{0x04});
    // One sequence behind the answer, so the Stale fault's older frame is told apart by its
    // sequence.
    a.previous = link::buildAnswer(settings, kSequence - 1, 0x2A, Bytes{0x55});

    struct Case {
        std::optional<FaultKind> fault;
        std::uint8_t serial, network;  // answer codes: 0 data, 1 NACK1, F7 sequence, F8 check, FF none
    };
    const Case cases[] = {
        {std::nullopt, 0x00, 0x00},           {FaultKind::Silent, 0xFF, 0xFF}, {FaultKind::BadCheck, 0xF8, 0xF8},
        {FaultKind::BadSequence, 0xF7, 0xF7}, {FaultKind::Noise, 0x00, 0x00},  {FaultKind::Echo, 0x00, 0x00},
        {FaultKind::Dribble, 0x00, 0x00},     {FaultKind::Cut, 0xFF, 0xFF},    {FaultKind::Nack1, 0x01, 0x01},
        {FaultKind::Split, 0x00, 0x00},       {FaultKind::Stale, 0xF7, 0x00},  // serial stops at the older frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault ? faultName(*c.fault) : "none");
        std::optional<Fault> f;
        if (c.fault)
            f = Fault{*c.fault, 1, 3};
        const Bytes bytes = wire(shapeAnswer(a, f));
        const auto s = serialHost(bytes, settings);
        const auto n = networkHost(bytes, settings);
        EXPECT_EQ(s.code, c.serial);
        EXPECT_EQ(n.code, c.network);
        // Only a data answer carries a body worth comparing.
        if (n.code == 0) {
            EXPECT_EQ(n.data, kData);
        }
    }
}

TEST(Faults, DribbleAndSplitSpreadTheFrameOverTime)
{
    AnswerFrame a;
    // True disables the address byte, the same field the host helpers read as disableAddress.
    a.settings = {true, link::CheckMode::Sum};
    a.sequence = 1;
    a.kind = 0x2A;
    a.body = {0x55};
    const Bytes clean = buildAnswerFrame(a);
    // Dribble gives each byte its own chunk; the first goes at once and each later one after the
    // given delay.
    const auto dribble = shapeAnswer(a, Fault{FaultKind::Dribble, 1, 20});
    ASSERT_EQ(dribble.size(), clean.size());
    EXPECT_EQ(dribble[0].delayMs, 0u);
    EXPECT_EQ(dribble[1].delayMs, 20u);
    EXPECT_EQ(wire(dribble), clean);
    // Split gives exactly two chunks that together hold the whole clean frame.
    const auto split = shapeAnswer(a, Fault{FaultKind::Split, 1, 0});
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(wire(split), clean);
}

TEST(Faults, ShortKeepsAtqaAndSakOfADataAnswerAndLeavesStatusAnswersWhole)
{
    const link::FrameSettings settings{true, link::CheckMode::Fcs};
    struct Case {
        std::uint8_t kind;  // the command, or 0x2A for a status answer
        Bytes body;
        std::uint8_t code;  // as the host judges the frame
        Bytes data;
    };
    const Case cases[] = {
        {0x45, {0x04, 0x00, 0x08, 0x04, 0xA1, 0xB2, 0xC3}, 0x00, {0x04, 0x00, 0x08}},                    // 4-byte UID
        {0x45, {0x44, 0x00, 0x08, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, 0x00, {0x44, 0x00, 0x08}},  // 7-byte
        {0x51, Bytes(16, 0xFD), 0x00, {0xFD, 0xFD, 0xFD}},
        {0x46, {0x08}, 0x00, {0x08}},  // nothing to cut
        {0x2A, {0x0A}, 0x0A, {}},      // a status answer stays what it is
    };
    for (const auto& c : cases) {
        AnswerFrame a;
        a.settings = settings;
        a.sequence = 0xFE;
        a.kind = c.kind;
        a.body = c.body;
        // A status answer is checked as if it answered command 0x45, so its own status code comes
        // back in place of data.
        const auto check = link::checkAnswer(wire(shapeAnswer(a, Fault{FaultKind::Short, 1, 0})), settings, 0xFE,
                                             c.kind == 0x2A ? 0x45 : c.kind);
        EXPECT_EQ(check.code, c.code) << std::hex << int(c.kind);
        EXPECT_EQ(check.data, c.data) << std::hex << int(c.kind);
    }
}

TEST(Faults, KeepSpeedAnswersASpeedChangeAndLeavesTheLineWhereItWas)
{
    Reader reader;
    FaultPlan faults;
    const FrameOptions options;  // no address byte, the FCS check
    RequestHandler handler(reader, faults, options);
    // Reader parameter 2 (line speed) := 7, 115200 bit/s.
    const Bytes speed = link::buildRequest(options.frame, 0, 0x07, 0x01, Bytes{0x02, 0x07});

    // Counted once, so only the next answer is affected.
    faults.add({FaultKind::KeepSpeed, 1, 0});
    auto reply = handler.onFrame(speed, "host");
    ASSERT_TRUE(reply);
    // The answer is sent but no speed switch is asked of the line.
    EXPECT_FALSE(reply->switchBaud);
    // The 40-byte body is the same as for any other parameter write.
    EXPECT_EQ(link::checkAnswer(wire(reply->chunks), options.frame, 0x07, 0x01).data.size(), 40u)
        << "answered as any parameter write";
    EXPECT_EQ(reader.lineBaud(), 9600u);
    EXPECT_EQ(reader.handle(0x02, Bytes{0x02}).body, Bytes{3}) << "and it reports its old speed";

    // The same request again now asks for the switch, because the single use was spent.
    reply = handler.onFrame(speed, "host");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->switchBaud, 115200u) << "the fault is used up";

    // Spent on an answer that changes no speed, it changes nothing.
    faults.add({FaultKind::KeepSpeed, 1, 0});
    // Command 0x00 is not a speed change, yet taking the fault still uses it up, as the empty plan
    // shows.
    reply = handler.onFrame(link::buildRequest(options.frame, 0, 0x08, 0x00, {}), "host");
    ASSERT_TRUE(reply);
    EXPECT_EQ(link::checkAnswer(wire(reply->chunks), options.frame, 0x08, 0x00).data.size(), 40u);
    EXPECT_TRUE(faults.empty());
}

TEST(Faults, PlanUsesFaultsInOrderForTheirCounts)
{
    FaultPlan plan;
    plan.add({FaultKind::Nack1, 1, 0});
    plan.add({FaultKind::Silent, 2, 0});
    // Each fault is listed as its name and remaining count, in the order added.
    EXPECT_EQ(plan.describe(), "nack1*1 silent*2");
    EXPECT_EQ(plan.take()->kind, FaultKind::Nack1);
    // next only looks at the coming fault, since both Silent uses are still taken after it.
    EXPECT_EQ(plan.next(), FaultKind::Silent);
    EXPECT_EQ(plan.take()->kind, FaultKind::Silent);
    EXPECT_EQ(plan.take()->kind, FaultKind::Silent);
    // With every count spent, take yields nothing.
    EXPECT_FALSE(plan.take());
}

TEST(FrameSplitter, FindsRequestsInNoiseAndAcrossReads)
{
    const Bytes frame = link::buildRequest({true, link::CheckMode::Fcs}, 0, 0xFD, 0x51, Bytes{0x04});
    struct Case {
        const char* what;
        Bytes bytes;
        std::size_t frames;
    };
    // The 0xFE here comes before any start byte, so it ends no frame.
    Bytes noisy = {0x00, 0x11, 0xFE, 0x55};
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    // 0xFD opens a frame; the frame's own start byte discards these three bytes and begins again.
    Bytes restarted = {0xFD, 0x01, 0x02};
    restarted.insert(restarted.end(), frame.begin(), frame.end());
    Bytes twice = frame;
    twice.insert(twice.end(), frame.begin(), frame.end());
    const Case cases[] = {
        {"noise and a stray end byte before the frame", noisy, 1},
        {"a start byte begins the frame anew", restarted, 1},
        {"two frames in one read", twice, 2},
    };
    for (const auto& c : cases) {
        link::FrameSplitter sp;
        const auto frames = sp.feed(c.bytes);
        ASSERT_EQ(frames.size(), c.frames) << c.what;
        // In every case the last frame found must equal the clean request.
        EXPECT_EQ(frames.back(), frame) << c.what;
    }

    link::FrameSplitter sp;
    // Three bytes make no frame; the splitter keeps them until the rest arrives in the next feed.
    EXPECT_TRUE(sp.feed(link::ByteView(frame).first(3)).empty());
    const auto rest = sp.feed(link::ByteView(frame).subspan(3));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0], frame);
}

TEST(FrameSplitter, DropsOversizedFramesAndRecovers)
{
    // Frames longer than 64 bytes are not kept.
    link::FrameSplitter sp(64);
    Bytes flood(1000, 0x42);
    // A start byte, 1000 filler bytes and an end byte give one 1002-byte frame, well past the
    // limit, so it is dropped and counted once.
    flood.insert(flood.begin(), 0xFD);
    flood.push_back(0xFE);
    EXPECT_TRUE(sp.feed(flood).empty());
    EXPECT_EQ(sp.dropped(), 1u);
    const Bytes frame = link::buildRequest({true, link::CheckMode::Fcs}, 0, 1, 0x00, {});
    // After the drop the splitter still finds the next normal frame.
    EXPECT_EQ(sp.feed(frame).size(), 1u);
}

}  // namespace
}  // namespace zelk::sim
