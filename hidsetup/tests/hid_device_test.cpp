// CHIDDevice and the setup session against hidsim's devices, served in this process and
// reached through the platform's simulated-HID backend, as lvd_um reaches them.
#include "zelk/hidsetup/hid_device.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "zelk/hidsetup/setup_session.h"
#include "zelk/hidsim/hid_sim_server.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::hidsetup {
namespace {

using hidsim::HidDeviceModel;

// The manufacturer string the reader profile compares whole; it is 18 characters long, which is
// where the prefix count 18 in the string cases comes from.
constexpr const char* kMaker = "ZELK (www.zelk.ru)";

// Starts from the simulator's reader model and replaces only the manufacturer, so devices built
// this way differ from one another in that one string.
HidDeviceModel readerNamed(const std::string& manufacturer)
{
    HidDeviceModel m = hidsim::makeReaderModel();
    m.manufacturer = manufacturer;
    return m;
}

// Each test calls Serve first: ReaderProfile and Matching use `device`, which exists only once
// Serve has built it.
class HidFixture : public ::testing::Test {
protected:
    void Serve(std::vector<HidDeviceModel> models)
    {
        // The server and the simulated backend are both given dir.file("hid"), which is how the
        // backend reaches the devices served in this process; the two paths must agree.
        server = std::make_unique<hidsim::HidSimServer>(dir.file("hid"));
        for (auto& m : models)
            server->addDevice(std::move(m));
        std::string error;
        // The devices are added before start, and the backend and CHIDDevice are made only after
        // the server has started.
        ASSERT_TRUE(server->start(&error)) << error;
        system = platform::makeSimulatedHidSystem(dir.file("hid"));
        device = std::make_unique<CHIDDevice>(*system);
    }

    // The reader profile: the whole manufacturer string and the vendor collection.
    void ReaderProfile()
    {
        // kWholeString compares the whole string; a smaller count compares only that many leading
        // characters, and 0 turns the test off, as the string cases show.
        device->ManufacturerCount = kWholeString;
        device->ManufacturerTemplate = kMaker;
        // With the usage test on, only devices carrying a collection on page 0xFF00, usage 1,
        // pass, which drops keyboards and mice with the same manufacturer.
        device->UsageTest = 1;
        device->UsagePage = 0xFF00;
        device->Usage = 1;
    }

    // Indices of the devices that pass the profile.
    std::vector<int> Matching()
    {
        std::vector<int> out;
        std::string path;
        // Enumeration stops at the first index GetDevicePath refuses, so the result holds
        // enumeration indices and not positions among matching devices.
        for (int i = 0; device->GetDevicePath(i, path); ++i)
            if (device->OpenMatching(path))
                out.push_back(i);
        return out;
    }

    // Members are destroyed in reverse order, so `device` goes before the `system` it was built
    // on, and that goes before the server it reaches.
    testsupport::TempDir dir;
    std::unique_ptr<hidsim::HidSimServer> server;
    std::unique_ptr<platform::HidSystem> system;
    std::unique_ptr<CHIDDevice> device;
};

TEST_F(HidFixture, StringTestsCompareWholeStringsOrPrefixes)
{
    HidDeviceModel none = hidsim::makeReaderModel();
    none.manufacturer.reset();
    // The order fixes the indices: 0 exact, 1 longer, 2 the bare prefix "ZELK", 3 empty, 4 without
    // the string, 5 lower case.
    Serve({readerNamed(kMaker), readerNamed("ZELK (www.zelk.ru) Ltd"), readerNamed("ZELK"), readerNamed(""),
           std::move(none), readerNamed("zelk (www.zelk.ru)")});
    struct Case {
        const char* name;
        std::uint16_t count;
        const char* templ;
        std::vector<int> matching;
    };
    // Tracing count 18 with kMaker: devices 0 and 1 share those first 18 characters, device 5
    // differs in case, and device 4 has no string to compare, so only 0 and 1 match.
    const Case kCases[] = {
        {"whole string, exact and case-sensitive", kWholeString, kMaker, {0}},
        {"prefix of the template's length", 18, kMaker, {0, 1}},
        {"short prefix", 4, "ZELK", {0, 1, 2}},
        {"whole string of a proper prefix", kWholeString, "ZELK", {2}},
        {"empty template, whole string: only the empty string", kWholeString, "", {3}},
        {"test off: every device, also one without the string", 0, "nothing", {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : kCases) {
        device->ManufacturerCount = c.count;
        device->ManufacturerTemplate = c.templ;
        EXPECT_EQ(Matching(), c.matching) << c.name;
    }
    // The other strings and the ids the same way.
    device->ManufacturerCount = 0;
    device->ProductCount = kWholeString;
    device->ProductTemplate = "RFID reader";
    device->SerialCount = 3;
    device->SerialTemplate = "000";
    EXPECT_EQ(device->CountDevices(), 6);
    device->VendorProductTest = 1;
    device->VendorId = 0x16C0;
    device->ProductId = 0x27DC;
    EXPECT_EQ(device->CountDevices(), 0);
}

TEST_F(HidFixture, UsageTestPicksTheVendorCollection)
{
    // All three share kMaker, so only the usage test separates them; the reader comes third.
    Serve({hidsim::makeKeyboardModel(kMaker), hidsim::makeMouseModel(kMaker), hidsim::makeReaderModel()});
    ReaderProfile();
    EXPECT_EQ(Matching(), std::vector<int>{2});
    // Open's first argument counts among matching devices: the reader is enumeration index 2 but
    // opened as 0.
    EXPECT_EQ(device->Open(0, 0), kHidOk);
    // The reader's node also carries a keyboard; the vendor collection's lengths count.
    EXPECT_EQ(device->InputReportLength(), 128);
    EXPECT_EQ(device->featureReportLength(), 128);
    EXPECT_EQ(device->outputReportLength(), 0);
    device->Close();
    device->UsageTest = 0;
    // With the usage test off, the keyboard and mouse pass too.
    EXPECT_EQ(device->CountDevices(), 3);
}

TEST_F(HidFixture, InterfacesFromIndex64OnAreNeverSeen)
{
    // Sixty-four mice fill indices 0 to 63, putting the reader at 64, which enumeration never
    // reaches, so nothing matches and Open finds no device.
    std::vector<HidDeviceModel> models(64, hidsim::makeMouseModel(kMaker));
    models.push_back(hidsim::makeReaderModel());
    Serve(std::move(models));
    ReaderProfile();
    std::string path;
    EXPECT_TRUE(device->GetDevicePath(63, path));
    EXPECT_FALSE(device->GetDevicePath(64, path));
    EXPECT_EQ(device->CountDevices(), 0);
    EXPECT_EQ(device->Open(0, 0), kHidNoDevice);
}

TEST_F(HidFixture, OpenAndCloseCodes)
{
    HidDeviceModel second = hidsim::makeReaderModel();
    // The second reader differs in record byte 1, so a GetFeature shows which device is open.
    second.record[1] = 0x99;
    Serve({hidsim::makeReaderModel(), std::move(second)});
    ReaderProfile();
    std::array<std::uint8_t, 128> buf{};
    // Report id 3 is the feature report holding the record.
    buf[0] = 3;
    // Before any Open, each call answers kHidNotOpen.
    EXPECT_EQ(device->Close(), kHidNotOpen);
    EXPECT_EQ(device->SetFeature(buf, buf.size()), kHidNotOpen);
    EXPECT_EQ(device->GetFeature(buf, buf.size()), kHidNotOpen);
    std::size_t got = 0;
    EXPECT_EQ(device->ReadInput(buf, buf.size(), 1, got), kHidNotOpen);
    EXPECT_EQ(device->GetInputReport(buf, buf.size()), kHidNotOpen);
    EXPECT_FALSE(device->IsOpen());

    // Only two devices match, so matching index 2 does not exist.
    EXPECT_EQ(device->Open(2, 0), kHidNoDevice);
    EXPECT_EQ(device->Open(1, 0), kHidOk);
    EXPECT_TRUE(device->IsOpen());
    // A second Open is refused and the first device stays open, as the read of 0x99 below shows.
    EXPECT_EQ(device->Open(0, 0), kHidAlreadyOpen);
    // Still the second reader.
    buf[0] = 3;
    EXPECT_EQ(device->GetFeature(buf, buf.size()), kHidOk);
    EXPECT_EQ(buf[1], 0x99);
    // Held open here, it is still there for anyone else, but busy: it cannot be opened, and
    // a search does not pass over it to the next device.
    CHIDDevice other(*system);
    // Turning the manufacturer test off for `other`; the busy reader is still counted, and opening
    // it gives kHidBusy instead of moving on to another device.
    other.ManufacturerCount = 0;
    EXPECT_EQ(other.CountDevices(), 2);
    EXPECT_EQ(other.Open(1, 0), kHidBusy);
    EXPECT_FALSE(other.IsOpen());
    // Closing twice: the second Close reports kHidNotOpen; once released, `other` can open index
    // 1.
    EXPECT_EQ(device->Close(), kHidOk);
    EXPECT_EQ(device->Close(), kHidNotOpen);
    EXPECT_EQ(other.CountDevices(), 2);
    EXPECT_EQ(other.Open(1, 0), kHidOk);
}

TEST_F(HidFixture, BufferChecksComeBeforeTheDevice)
{
    Serve({hidsim::makeReaderModel()});
    ReaderProfile();
    ASSERT_EQ(device->Open(0, 0), kHidOk);
    // inputBufferCount caps how many reports one ReadInput may ask for: 64 is allowed, 65 is
    // refused.
    EXPECT_EQ(device->inputBufferCount(), 64u);
    std::array<std::uint8_t, 256> big{};
    std::array<std::uint8_t, 64> small{};
    std::size_t got = 0;
    // Lengths of 0 or beyond the buffer would clear memory that is not the caller's.
    EXPECT_EQ(device->GetFeature(big, 0), kHidBufferCheck);
    EXPECT_EQ(device->GetFeature(small, 65), kHidBufferCheck);
    EXPECT_EQ(device->SetFeature(small, 0), kHidBufferCheck);
    EXPECT_EQ(device->ReadInput(small, small.size(), 1, got), kHidBufferCheck);
    EXPECT_EQ(device->ReadInput(big, 255, 2, got), kHidBufferCheck);
    EXPECT_EQ(device->ReadInput(big, big.size(), 65, got), kHidBufferCheck);
    // A short buffer is refused without asking the device: the pending fault is still there.
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getInput = 1; });
    small[0] = 3;
    EXPECT_EQ(device->GetInputReport(small, small.size()), kHidBufferCheck);
    big[0] = 3;
    EXPECT_EQ(device->GetInputReport(big, big.size()), kHidSystemError);
    EXPECT_EQ(device->GetInputReport(big, big.size()), kHidOk);
}

TEST_F(HidFixture, AnInputReportLongerThanTheBufferIsRefusedUnasked)
{
    // A vendor device whose input report 3 holds 300 bytes.
    HidDeviceModel big = hidsim::makeReaderModel();
    big.descriptor = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x75, 0x08, 0x96, 0x2C,
                      0x01, 0x09, 0x02, 0x81, 0x02, 0x95, 0x7F, 0x09, 0x03, 0xB1, 0x02, 0xC0};
    Serve({std::move(big)});
    ReaderProfile();
    ASSERT_EQ(device->Open(0, 0), kHidOk);
    // The reader profile still matches through the vendor collection; 301 exceeds the 256-byte
    // buffer, so both calls below are refused before the device is asked and the fault count stays
    // 1.
    EXPECT_EQ(device->InputReportLength(), 301);
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getInput = 1; });
    std::array<std::uint8_t, 256> buf{};
    buf[0] = 3;
    EXPECT_EQ(device->GetInputReport(buf, buf.size()), kHidBufferCheck);
    unsigned left = 0;
    server->withDevice(0, [&](HidDeviceModel& m) { left = m.faults.getInput; });
    EXPECT_EQ(left, 1u);
    std::size_t got = 0;
    EXPECT_EQ(device->ReadInput(buf, buf.size(), 1, got), kHidBufferCheck);
}

TEST_F(HidFixture, ReportIdStaysAndTheRestIsCleared)
{
    Serve({hidsim::makeReaderModel()});
    ReaderProfile();
    ASSERT_EQ(device->Open(0, 0), kHidOk);
    std::array<std::uint8_t, 128> buf;
    // Filling with 0xAA shows which bytes a failed read clears.
    buf.fill(0xAA);
    buf[0] = 3;
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getFeature = 1; });
    // On failure byte 0 keeps the report id and bytes 1 to 127 become zero.
    EXPECT_EQ(device->GetFeature(buf, buf.size()), kHidSystemError);
    EXPECT_EQ(buf[0], 3);
    EXPECT_TRUE(std::all_of(buf.begin() + 1, buf.end(), [](std::uint8_t b) { return b == 0; }));
    buf[0] = 5;  // the reader has no feature report 5
    EXPECT_EQ(device->GetFeature(buf, buf.size()), kHidSystemError);
    buf[0] = 3;
    ASSERT_EQ(device->GetFeature(buf, buf.size()), kHidOk);
    // Byte 12 reads 6 before the write and 0 after it, because rec carries 0 there.
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(buf[12], 6);

    // A write stores the record; version and jumpers stay the reader's.
    std::array<std::uint8_t, 128> rec{};
    rec[0] = 3;
    rec[3] = 'Z';
    rec[16] = '%';
    EXPECT_EQ(device->SetFeature(rec, rec.size()), kHidOk);
    // A length of 100 passes the buffer check but is short of the 128-byte feature report, so the
    // device refuses it.
    EXPECT_EQ(device->SetFeature(rec, 100), kHidSystemError);
    ASSERT_EQ(device->GetFeature(buf, buf.size()), kHidOk);
    EXPECT_EQ(buf[1], 0x12);
    EXPECT_EQ(buf[3], 'Z');
    EXPECT_EQ(buf[12], 0);
}

TEST_F(HidFixture, ReadInputWaitsForItsTimeOut)
{
    Serve({hidsim::makeReaderModel()});
    ReaderProfile();
    ASSERT_EQ(device->Open(0, 0), kHidOk);
    device->ReadTimeout = 100;
    std::array<std::uint8_t, 128> buf{};
    std::size_t got = 0;
    // With no report queued, ReadInput ends with kHidTimeout once ReadTimeout has passed.
    EXPECT_EQ(device->ReadInput(buf, buf.size(), 1, got), kHidTimeout);
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(3, "1A2B3C")));
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(3, "second")));
    // One buffer exactly one report long; then two reports in one read.
    device->ReadTimeout = 5000;
    ASSERT_EQ(device->ReadInput(buf, buf.size(), 1, got), kHidOk);
    // `got` counts bytes: 128 for one report and 256 for two; reportText reads the text from one
    // report's bytes.
    EXPECT_EQ(got, 128u);
    EXPECT_EQ(reportText(buf.data(), got), "1A2B3C");
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(3, "third")));
    std::array<std::uint8_t, 256> two{};
    ASSERT_EQ(device->ReadInput(two, two.size(), 2, got), kHidOk);
    EXPECT_EQ(got, 256u);
    EXPECT_EQ(reportText(two.data(), 128), "second");
    EXPECT_EQ(reportText(two.data() + 128, 128), "third");
}

class SessionFixture : public HidFixture {
protected:
    // SetUp creates the ports directory before any test body, and Start points ZELK_PORT_DIR at it
    // before the ReaderLink is made.
    void SetUp() override { dir.mkdir("ports"); }
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", nullptr};
    std::unique_ptr<readerlink::ReaderLink> link;
    std::unique_ptr<SetupSession> session;

    void Start(std::vector<HidDeviceModel> models)
    {
        Serve(std::move(models));
        ::setenv("ZELK_PORT_DIR", dir.file("ports").c_str(), 1);
        link = std::make_unique<readerlink::ReaderLink>();
        link->setPolicy(kSerialLinkPolicy);
        session = std::make_unique<SetupSession>(*system, *link);
    }
};

using test::Eventually;

// Reports handed over by the listener, waited for without sleeping.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> texts;
    void push(std::string t)
    {
        {
            std::lock_guard lock(m);
            texts.push_back(std::move(t));
        }
        // Notifying after the lock is released lets the woken waiter take the mutex at once.
        cv.notify_all();
    }
    bool waitFor(std::size_t n)
    {
        std::unique_lock lock(m);
        // Returns false after ten seconds rather than blocking the test for ever.
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return texts.size() >= n; });
    }
};

TEST_F(SessionFixture, ListenerPassesTestReportsAndStopsDuringABlockedRead)
{
    Start({hidsim::makeReaderModel()});
    const SearchOutcome found = session->search();
    ASSERT_EQ(found.path, ReaderPath::Hid);
    ASSERT_TRUE(found.recordRead);
    Inbox inbox;
    // The callback runs on the listener's thread, hence the Inbox mutex.
    session->startListener([&](std::string t) { inbox.push(std::move(t)); });
    // Report id 4 is dropped; only id 3 counts as a test report, so one text arrives.
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(4, "not a test report")));
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(3, "\xCA\xE0\xF0\xF2\xE0 12")));
    ASSERT_TRUE(inbox.waitFor(1));
    // The reader sends windows-1251; the listener hands over UTF-8.
    EXPECT_EQ(inbox.texts, std::vector<std::string>{"Карта 12"});
    // The listener now waits in a read without time-out; the stop must end it.
    session->stopListener();
    // stopListener returns only after the listener has ended, so no wait is needed here.
    EXPECT_FALSE(session->listenerRunning());
    // A new search closes and reopens the device with a fresh listener.
    ASSERT_EQ(session->search().path, ReaderPath::Hid);
    session->startListener([&](std::string t) { inbox.push(std::move(t)); });
    ASSERT_TRUE(server->emitReport(0, HidDeviceModel::testReport(3, "again")));
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(inbox.texts.back(), "again");
    session.reset();  // stops the listener, then closes
    // The close reaches the server from the backend's side, so it is polled for, not checked once.
    EXPECT_TRUE(Eventually([&] { return !server->isOpen(0); }));
}

TEST_F(SessionFixture, ListenerEndsWhenTheDeviceIsGone)
{
    Start({hidsim::makeReaderModel()});
    ASSERT_EQ(session->search().path, ReaderPath::Hid);
    session->startListener([](std::string) {});
    // Unplugging ends the listener's read from the device side; stopListener afterwards still has
    // to be allowed.
    server->unplug(0);
    EXPECT_TRUE(Eventually([&] { return !session->listenerRunning(); }));
    session->stopListener();
}

TEST_F(SessionFixture, AFailedFeatureReadIsNoRecordAndAFailedWriteTriesNoPort)
{
    Start({hidsim::makeReaderModel()});
    // With the feature read failing, the search still takes the HID path but reports no record,
    // and readCode carries the failure.
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.getFeature = 1; });
    const SearchOutcome found = session->search();
    EXPECT_EQ(found.path, ReaderPath::Hid);
    EXPECT_FALSE(found.recordRead);
    EXPECT_EQ(found.readCode, kHidSystemError);

    ConfigRecord r{};
    r[0] = 3;
    server->withDevice(0, [](HidDeviceModel& m) { m.faults.setFeature = 1; });
    EXPECT_EQ(session->write(r), kHidSystemError);
    // A failed HID write does not fall back to the serial link.
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(link->PortNumber(), 1u);  // no port was searched
    // The fault was set for one call, so the retry succeeds.
    EXPECT_EQ(session->write(r), kHidOk);
}

TEST_F(SessionFixture, NothingFoundWritesNothing)
{
    // The keyboard fails the usage test, so no HID device is found; write then returns
    // kNoReaderFound and manualReport fails with kHidNotOpen.
    Start({hidsim::makeKeyboardModel(kMaker)});
    const SearchOutcome found = session->search();
    EXPECT_EQ(found.path, ReaderPath::None);
    EXPECT_EQ(found.hidDevices, 0);
    EXPECT_EQ(session->write(ConfigRecord{}), kNoReaderFound);
    std::uint8_t code = 0;
    EXPECT_FALSE(session->manualReport(code));
    EXPECT_EQ(code, kHidNotOpen);
}

}  // namespace
}  // namespace zelk::hidsetup
