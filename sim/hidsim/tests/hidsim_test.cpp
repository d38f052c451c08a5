// hidsim's own behaviour: the reader's reports and record, its control lines, and its record
// file kept across runs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::hidsim {
namespace {

TEST(HidReaderModel, FeatureAndInputReports)
{
    HidDeviceModel m = makeReaderModel();
    const auto record = m.getFeature(3, 128);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[0], 3);
    EXPECT_EQ(std::string(record->begin() + 16, record->begin() + 21), "%01.D");
    // The reader has no feature report with id 2.
    EXPECT_FALSE(m.getFeature(2, 128));
    Bytes write(128, 0x11);
    write[0] = 3;
    EXPECT_TRUE(m.setFeature(write));
    EXPECT_EQ(m.record[1], 0x12);  // the version stays
    EXPECT_EQ(m.record[3], 0x11);
    // A feature write shorter than 128 bytes is refused.
    EXPECT_FALSE(m.setFeature(Bytes(127, 3)));
    // One pending fault refuses exactly one write, and the next write goes through.
    m.faults.setFeature = 1;
    EXPECT_FALSE(m.setFeature(write));
    EXPECT_TRUE(m.setFeature(write));
    // A report is cut to 127 characters of text.
    const Bytes r = HidDeviceModel::testReport(3, std::string(200, 'x'));
    // One id byte plus 127 characters of text.
    EXPECT_EQ(r.size(), 128u);
    EXPECT_EQ(r[127], 'x');
    // A keyboard model has no feature report 3.
    EXPECT_FALSE(makeKeyboardModel("x").getFeature(3, 128));
}

TEST(HidSimServer, ControlLinesAndTheRecordFile)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("record.txt");
    {
        HidSimServer server(dir.file("hid"));
        // Because the keyboard comes first, the reader is device 1, and unprefixed lines go to the
        // keyboard.
        server.addDevice(makeKeyboardModel(kReaderManufacturer));
        server.addDevice(makeReaderModel(), file);
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
        EXPECT_EQ(server.control("device 1 report 1234"), "ok not open");
        EXPECT_EQ(server.control("device 1 state"), "ok closed");
        EXPECT_EQ(server.control("device 1 fault nonsense"), "error faults: getfeature setfeature getinput open short-feature");
        EXPECT_EQ(server.control("device 7 state"), "error no such device");
        EXPECT_EQ(server.control("device 1 \n"), "error empty command");
        // Checked before any device is touched, so it fails the same way on the keyboard.
        EXPECT_EQ(server.control("set record 03"), "error a record is 128 hexadecimal bytes starting with 03");
        // 256 hex digits, which is 128 bytes starting with 03.
        const std::string rec = "03" + std::string(254, 'A');
        EXPECT_EQ(server.control("device 1 set record " + rec), "ok");
        EXPECT_EQ(server.control("device 1 get record"), "ok " + rec);
        EXPECT_EQ(server.control("device 1 set record 03" + std::string(254, '2')), "ok");
    }
    // A fresh server on the same record file starts from the last record saved above.
    HidSimServer again(dir.file("hid"));
    again.addDevice(makeReaderModel(), file);
    std::string error;
    ASSERT_TRUE(again.start(&error)) << error;
    EXPECT_EQ(again.control("get record").substr(0, 9), "ok 032222");
    // Two bytes are too few, so start fails while loading the record.
    dir.write("bad.txt", "03 01\n");
    HidSimServer bad(dir.file("hid2"));
    bad.addDevice(makeReaderModel(), dir.file("bad.txt"));
    EXPECT_FALSE(bad.start(&error));
    EXPECT_NE(error.find("128 bytes"), std::string::npos);
}

TEST(HidSimServer, ARecordThatCannotBeSavedIsAFailedWrite)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("record.txt");
    HidSimServer server(dir.file("hid"));
    server.addDevice(makeReaderModel(), file);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    const std::string first = "03" + std::string(254, '1');
    ASSERT_EQ(server.control("set record " + first), "ok");
    const std::string saved = dir.read("record.txt");
    {
        // While the disk is full the save fails, so the record in memory and the file must both
        // keep the first value.
        testsupport::ScopedFullDisk full;
        const std::string reply = server.control("set record 03" + std::string(254, '2'));
        EXPECT_EQ(reply.rfind("error " + file + ": cannot write", 0), 0u) << reply;
    }
    EXPECT_EQ(server.control("get record"), "ok " + first) << "the reader keeps what it could keep";
    EXPECT_EQ(dir.read("record.txt"), saved);
}

TEST(HidSimServer, ALiveSimulatorsFolderIsNotTakenOver)
{
    testsupport::TempDir dir;
    HidSimServer live(dir.file("hid"));
    live.addDevice(makeReaderModel());
    std::string error;
    ASSERT_TRUE(live.start(&error, dir.file("control"))) << error;
    // A second server on the live folder fails whether or not it also asks for a control socket.
    for (const std::string control : {"", "control"}) {
        HidSimServer second(dir.file("hid"));
        second.addDevice(makeReaderModel());
        EXPECT_FALSE(second.start(&error, control.empty() ? "" : dir.file(control)));
        EXPECT_NE(error.find("another simulator answers there"), std::string::npos) << error;
    }
    HidSimServer otherFolder(dir.file("hid2"));
    otherFolder.addDevice(makeReaderModel());
    // Even in a new folder, the live server's control socket is not taken over.
    EXPECT_FALSE(otherFolder.start(&error, dir.file("control"))) << "nor its control socket";
    struct stat st {};
    EXPECT_EQ(::lstat(dir.file("hid/hidraw0").c_str(), &st), 0) << "still published after the others gave up";
    EXPECT_EQ(::lstat(dir.file("control").c_str(), &st), 0);
    EXPECT_EQ(live.control("get record").substr(0, 5), "ok 03");
}

}  // namespace
}  // namespace zelk::hidsim
