// Every fault the simulated reader can put on its answers, under each operation of the tools
// that talk to a reader: zelkcmd (a program of its own, judged by its exit status) and the
// terminal's command routine (in this process, through the link library). For each: the code
// the tool ends with, how long it took (the answer time-out plus slack, never a hang), and what
// the card holds afterwards: a write the reader carried out is on the card even when its
// answer was lost, a write refused with NACK1 is not, and nothing that failed is reported as
// success. One table; each row runs with both tools.
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelk/common/hex.h"
#include "zelk/readersim/card.h"
#include "zelk/readersim/card_image.h"
#include "zelk/readersim/simulator.h"
#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/reader_link.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"
#include "zelk232.h"

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;

enum class Op {
    Info,    // 00: the reader's information record
    Read,    // 51 04: a block of the selected, authenticated card
    Write,   // 52 04: sixteen new bytes into that block
    Level4,  // 4A: an I-block to the selected Mifare Plus card after RATS
};
enum class Tool { Zelkcmd, Terminal };
// Block 4 of the Classic card afterwards.
enum class Block4 { Kept, Written };

struct FaultRow {
    const char* fault;  // control-channel arguments of "fault", or "" for none
    Op op;
    int code;  // the tool's final code (zelkcmd: its exit status)
    Block4 block4 = Block4::Kept;
};

constexpr int kNoAnswer = 0xFF, kBadCheck = 0xF8, kBadSequence = 0xF7, kWrongLength = 0xF1, kNack1 = 0x01,
              kNoCard = 0x0A;

// The link's answer rules decide these (the serial loop takes the first frame that ends, so a
// stale frame before the answer is a wrong sequence); short cuts a data answer to three bytes.
const FaultRow kRows[] = {
    {"", Op::Info, 0},
    {"", Op::Read, 0},
    {"", Op::Write, 0, Block4::Written},
    {"", Op::Level4, 0},
    {"silent", Op::Read, kNoAnswer},
    {"silent", Op::Write, kNoAnswer, Block4::Written},
    {"badcheck", Op::Read, kBadCheck},
    {"badcheck", Op::Write, kBadCheck, Block4::Written},
    {"badseq", Op::Info, kBadSequence},
    {"badseq", Op::Write, kBadSequence, Block4::Written},
    {"noise", Op::Read, 0},
    {"noise", Op::Write, 0, Block4::Written},
    {"echo", Op::Read, 0},
    {"echo", Op::Write, 0, Block4::Written},
    {"dribble 1 5", Op::Read, 0},
    {"dribble 1 5", Op::Write, 0, Block4::Written},
    {"cut", Op::Read, kNoAnswer},
    {"cut", Op::Write, kNoAnswer, Block4::Written},
    {"nack1", Op::Read, kNack1},
    {"nack1", Op::Write, kNack1, Block4::Kept},
    {"split 1 20", Op::Info, 0},
    {"split 1 20", Op::Write, 0, Block4::Written},
    {"stale", Op::Read, kBadSequence},
    {"stale", Op::Write, kBadSequence, Block4::Written},
    {"short", Op::Info, kWrongLength},
    {"short", Op::Read, kWrongLength},
    {"short", Op::Write, 0, Block4::Written},  // a status answer stays whole
    {"keepspeed", Op::Read, 0},                // only a speed change is kept from happening
    {"mute", Op::Level4, kNoCard},
    {"wtx", Op::Level4, 0},  // the card's S(WTX) request is the answer the host gets
};

void PrintTo(const FaultRow& row, std::ostream* os)
{
    *os << (*row.fault ? row.fault : "no fault") << ", operation " << static_cast<int>(row.op);
}

const Bytes kUid{0x04, 0xA1, 0xB2, 0xC3};
const Bytes kPlusUid{0x04, 0x77, 0x88, 0x99};
const Bytes kNewData{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00};
constexpr unsigned kTotalMs = 500, kNextByteMs = 50;
// Process start, the port's opening and a loaded machine: far more than any of them needs.
constexpr unsigned kSlackMs = 2500;

struct Command {
    std::uint8_t code;
    Bytes data;
};

Command commandOf(Op op)
{
    switch (op) {
    case Op::Info: return {0x00, {}};
    case Op::Read: return {0x51, {0x04}};
    case Op::Write: {
        Bytes data{0x04};
        data.insert(data.end(), kNewData.begin(), kNewData.end());
        return {0x52, data};
    }
    case Op::Level4: return {0x4A, {0x00, 0x02, 0xAA}};  // I-block 0: CommitPerso
    }
    return {};
}

class ReaderFaultMatrix : public ::testing::TestWithParam<std::tuple<FaultRow, Tool>> {
protected:
    static void SetUpTestSuite()
    {
        dir_ = std::make_unique<testsupport::TempDir>();
        ports_ = std::make_unique<testsupport::ScopedEnv>("ZELK_PORT_DIR", dir_->path().c_str());
        locks_ = std::make_unique<testsupport::ScopedEnv>("ZELK_LOCK_DIR", dir_->path().c_str());
        sim_ = std::make_unique<testsupport::Process>();
        ASSERT_TRUE(sim_->start(testsupport::programPath("readersim"), {"--com", "1", "--control", control()}));
        ASSERT_TRUE(sim_->waitForLine("readersim: ready", 10000)) << sim_->output();
    }
    static void TearDownTestSuite()
    {
        sim_.reset();
        locks_.reset();
        ports_.reset();
        dir_.reset();
    }

    static std::string control() { return dir_->file("ctl"); }
    static std::string Ctl(const std::string& line)
    {
        std::string error;
        const auto reply = sim::controlRequest(control(), line, 5000, &error);
        return reply ? *reply : "no reply: " + error;
    }

    // One command through the tool; its final code.
    int Run(Tool tool, const Command& c)
    {
        if (tool == Tool::Zelkcmd) {
            std::vector<std::string> args{"-p",
                                          "1",
                                          "--total",
                                          std::to_string(kTotalMs),
                                          "--next-byte",
                                          std::to_string(kNextByteMs),
                                          common::toHex(Bytes{c.code})};
            if (!c.data.empty())
                args.push_back(common::toHex(c.data, ""));
            testsupport::Process p;
            EXPECT_TRUE(p.start(testsupport::programPath("zelkcmd"), args));
            return p.wait(30000);
        }
        terminal::LibraryLink link;
        terminal::CommandExchange exchange(link);
        const TComInfo port{sizeof(TComInfo), 1, {}, 9600, 1000, kTotalMs, kNextByteMs};
        link.setPortParams(port);
        link.setProtocolParams(TProtocolInfo{1, {}, 3});
        exchange.configuredPort = [port] { return port; };
        const std::uint8_t code = exchange.run({c.code, c.data});
        // Another program (zelkcmd, the next row) takes the port.
        TComInfo none = port;
        none.Port = 0;
        link.setPortParams(none);
        return code;
    }

    static std::string Block4Hex()
    {
        std::string error;
        const std::string reply = Ctl("save " + common::toHex(kUid, "") + " " + dir_->file("saved.txt"));
        EXPECT_TRUE(reply.starts_with("ok")) << reply;
        const auto card = sim::loadCardImage(dir_->file("saved.txt"), &error);
        EXPECT_TRUE(card) << error;
        return card ? common::toHex(card->block(4)) : "";
    }

    static std::unique_ptr<testsupport::TempDir> dir_;
    static std::unique_ptr<testsupport::ScopedEnv> ports_, locks_;
    static std::unique_ptr<testsupport::Process> sim_;
};

std::unique_ptr<testsupport::TempDir> ReaderFaultMatrix::dir_;
std::unique_ptr<testsupport::ScopedEnv> ReaderFaultMatrix::ports_, ReaderFaultMatrix::locks_;
std::unique_ptr<testsupport::Process> ReaderFaultMatrix::sim_;

TEST_P(ReaderFaultMatrix, CodeTimeAndCard)
{
    const auto& [row, tool] = GetParam();
    // A fresh card alone in the field, selected (and for block operations authenticated with
    // the transport key) before the fault is queued.
    ASSERT_EQ(Ctl("remove all"), "ok");
    const bool plus = row.op == Op::Level4;
    ASSERT_TRUE(Ctl(std::string("new ") + (plus ? "plus4k " : "classic1k ") + common::toHex(plus ? kPlusUid : kUid, ""))
                    .starts_with("ok"));
    const std::string before = plus ? "" : Block4Hex();
    ASSERT_EQ(Run(tool, {0x45, {0x00}}), 0);
    if (plus) {
        ASSERT_EQ(Run(tool, {0x4A, {0x00, 0xE0, 0x70}}), 0);  // RATS
    } else {
        ASSERT_EQ(Run(tool, {0x50, {0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), 0);
    }
    if (*row.fault) {
        ASSERT_TRUE(Ctl(std::string("fault ") + row.fault).starts_with("ok"));
    }

    const auto start = Clock::now();
    const int code = Run(tool, commandOf(row.op));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_EQ(code, row.code);
    EXPECT_LT(ms, kTotalMs + kSlackMs);
    if (!plus) {
        EXPECT_EQ(Block4Hex(), row.block4 == Block4::Written ? common::toHex(kNewData) : before);
    }
    EXPECT_EQ(Ctl("faults"), "ok ") << "the fault was used up";
    ASSERT_TRUE(Ctl("fault clear").starts_with("ok"));
}

std::string Name(const ::testing::TestParamInfo<std::tuple<FaultRow, Tool>>& info)
{
    const auto& [row, tool] = info.param;
    static const char* const ops[] = {"Info", "Read", "Write", "Level4"};
    std::string fault = *row.fault ? row.fault : "none";
    fault = fault.substr(0, fault.find(' '));
    return fault + "_" + ops[static_cast<int>(row.op)] + (tool == Tool::Zelkcmd ? "_zelkcmd" : "_terminal");
}

INSTANTIATE_TEST_SUITE_P(EveryFault, ReaderFaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Tool::Zelkcmd, Tool::Terminal)),
                         Name);

}  // namespace
}  // namespace zelk
