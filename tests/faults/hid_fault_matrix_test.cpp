// Every fault the simulated HID reader can show, under each operation of lvd_um-cli that talks
// to it: the exit status, how long it took (never a hang), and the record the reader holds
// afterwards: a write the reader refused leaves the old record, and no write the program could
// not confirm ends with status 0. One table.
#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk {
namespace {

using Clock = std::chrono::steady_clock;

enum class HidOp { Read, Write };
enum class Record { Kept, Written };

struct HidFaultRow {
    const char* control;  // the simulator's control line before the run, or "" for none
    HidOp op;
    int status;  // lvd_um-cli's exit status
    Record record = Record::Kept;
};

// 1: no reader found; 5: the system refused (the device's report exchange failed); 6: another
// program holds the reader (the count's open and the search's open both find it held).
const HidFaultRow kRows[] = {
    {"", HidOp::Read, 0},
    {"", HidOp::Write, 0, Record::Written},
    {"fault getfeature", HidOp::Read, 5},
    // The search's read fails, the write and the read-back that confirms it do not.
    {"fault getfeature", HidOp::Write, 0, Record::Written},
    // Written, but the read-back fails: not confirmed, so not a success.
    {"fault getfeature 2", HidOp::Write, 5, Record::Written},
    {"fault setfeature", HidOp::Read, 0},
    {"fault setfeature", HidOp::Write, 5},
    {"fault open 2", HidOp::Read, 6},
    {"fault open 2", HidOp::Write, 6},
    // A feature answer cut short is no record: not shown, and nothing written back.
    {"fault short-feature", HidOp::Read, 5},
    {"fault short-feature", HidOp::Write, 0, Record::Written},
    {"fault short-feature 2", HidOp::Write, 5, Record::Written},
    {"fault getinput", HidOp::Read, 0},
    {"fault getinput", HidOp::Write, 0, Record::Written},
    {"unplug", HidOp::Read, 1},
    {"unplug", HidOp::Write, 1},
};

void PrintTo(const HidFaultRow& row, std::ostream* os)
{
    *os << (*row.control ? row.control : "no fault") << (row.op == HidOp::Read ? ", read" : ", write");
}

// A record file whose identifier and template differ from the reader's factory record.
constexpr const char* kSiteFile = "identifier \"GATE-7\"\nautorepeat 9\ntemplate \"%33fc.D\"\n";
// The site's identifier as record bytes from offset 3.
constexpr const char* kSiteIdentifier = "474154452D37";
// Enough for a program's start and every answer of a simulator that answers at once.
constexpr auto kBound = std::chrono::seconds(10);

class HidFaultMatrix : public ::testing::TestWithParam<HidFaultRow> {
protected:
    void SetUp() override
    {
        dir.mkdir("ports");
        dir.write("site.lvd", kSiteFile);
        // A keyboard first, as on a desk, then the reader.
        server.addDevice(hidsim::makeKeyboardModel(hidsim::kReaderManufacturer));
        server.addDevice(hidsim::makeReaderModel());
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }

    // The reader's record as hexadecimal text.
    std::string ReaderRecord() { return server.control("device 1 get record").substr(3); }

    int Cli(const std::vector<std::string>& args)
    {
        std::vector<std::string> all{"--hid-only"};
        all.insert(all.end(), args.begin(), args.end());
        // stdout and stderr both land in the output.
        testsupport::Process p;
        EXPECT_TRUE(p.start(testsupport::programPath("lvd_um-cli"), all));
        const int status = p.wait(60000);
        output = p.output();
        return status;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.file("ports").c_str()};
    testsupport::ScopedEnv hid{"ZELK_HID_SIM", dir.file("hid").c_str()};
    hidsim::HidSimServer server{dir.file("hid")};
    std::string output;
};

TEST_P(HidFaultMatrix, StatusTimeAndRecord)
{
    const HidFaultRow& row = GetParam();
    const std::string before = ReaderRecord();
    ASSERT_EQ(before.size(), 256u);
    if (*row.control) {
        ASSERT_EQ(server.control(std::string("device 1 ") + row.control), "ok");
    }

    const auto t0 = Clock::now();
    const int status = Cli(row.op == HidOp::Read ? std::vector<std::string>{"read"}
                                                 : std::vector<std::string>{"write", dir.file("site.lvd")});
    const auto took = Clock::now() - t0;

    EXPECT_EQ(status, row.status) << output;
    EXPECT_LT(took, kBound);
    // The record is printed by a read that succeeded, and only by one.
    if (row.op == HidOp::Read) {
        EXPECT_EQ(output.find("template \"") != std::string::npos, status == 0) << output;
    }
    const std::string after = ReaderRecord();
    if (row.record == Record::Kept) {
        EXPECT_EQ(after, before);
    } else {
        EXPECT_EQ(after.substr(6, 12), kSiteIdentifier) << after;
    }
}

// "getfeature_2_Write": the control line's words without "fault", then the operation.
std::string Name(const ::testing::TestParamInfo<HidFaultRow>& info)
{
    std::string name = *info.param.control ? info.param.control : "none";
    if (name.starts_with("fault "))
        name.erase(0, 6);
    std::replace_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
    return name + (info.param.op == HidOp::Read ? "_Read" : "_Write");
}

INSTANTIATE_TEST_SUITE_P(EveryFault, HidFaultMatrix, ::testing::ValuesIn(kRows), Name);

}  // namespace
}  // namespace zelk
