#include "zelk/hidsetup/setup_session.h"

#include <algorithm>
#include <array>

#include "zelk/common/code_page.h"

namespace zelk::hidsetup {

namespace {

constexpr std::size_t kReportTextMax = 127;
// The reader's vendor collection.
constexpr std::uint16_t kVendorUsagePage = 0xFF00;
constexpr std::uint16_t kVendorUsage = 1;

}  // namespace

std::string reportText(const std::uint8_t* report, std::size_t length)
{
    const std::size_t end = std::min(length, kReportTextMax + 1);
    std::string bytes;
    for (std::size_t i = 1; i < end && report[i] != 0; ++i)
        bytes += static_cast<char>(report[i]);
    return common::cp1251ToUtf8(bytes);
}

SetupSession::SetupSession(platform::HidSystem& hid, readerlink::ReaderLink& link) : device_(hid), link_(link)
{
    setReaderProfile();
}

SetupSession::~SetupSession()
{
    stopListener();
    device_.Close();
}

void SetupSession::setReaderProfile()
{
    device_.VendorProductTest = 0;
    device_.ProductCount = 0;
    device_.ProductTemplate = "RFID reader";
    device_.ManufacturerCount = kWholeString;
    device_.ManufacturerTemplate = kReaderManufacturer;
    device_.SerialCount = 0;
    device_.SerialTemplate.clear();
    device_.UsageTest = 1;
    device_.UsagePage = kVendorUsagePage;
    device_.Usage = kVendorUsage;
}

SearchOutcome SetupSession::search()
{
    SearchOutcome out;
    if (device_.IsOpen()) {
        stopListener();
        device_.Close();
    }
    path_ = ReaderPath::None;
    setReaderProfile();

    if (useHid_) {
        out.hidDevices = device_.CountDevices();
        const std::uint8_t opened = out.hidDevices > 0 ? device_.Open(0, 0) : std::uint8_t{kHidNoDevice};
        // A reader in use elsewhere is still the reader: a serial one found in its place would
        // get what was meant for it.
        if (opened == kHidBusy) {
            out.hidBusy = true;
            out.readCode = kHidBusy;
            return out;
        }
        if (opened == kHidOk) {
            path_ = out.path = ReaderPath::Hid;
            std::array<std::uint8_t, kRecordLength> buf{};
            buf[0] = kRecordReportId;
            out.readCode = device_.GetFeature(buf, buf.size());
            // A record is the reader's only when the read succeeded and it is report 3; an
            // empty one written back would blank the reader's template.
            out.recordRead = out.readCode == kHidOk && buf[0] == kRecordReportId;
            if (out.recordRead)
                out.record = buf;
            return out;
        }
    }
    if (!useSerial_)
        return out;
    const bool portWasOpen = link_.IsOpen();
    const std::uint8_t r = link_.Transact(kCmdConfigRecord, 0);
    if (r != 0)
        return out;
    // Only a data answer of the whole record: an ACK or a short answer would leave stale bytes.
    out.readCode = r;
    out.recordRead = link_.RxLength == kRecordLength;
    if (out.recordRead)
        std::copy_n(link_.RxData.begin(), kRecordLength, out.record.begin());
    // A port kept open since an earlier search may have another reader on it by now, and the
    // write must know the one read.
    if (portWasOpen && !link_.renewReaderSerial())
        return SearchOutcome{};
    path_ = out.path = ReaderPath::Serial;
    out.comPort = serialPort_ = link_.PortNumber();
    serialNumber_ = link_.ReaderSerial();
    return out;
}

std::uint8_t SetupSession::write(const ConfigRecord& record)
{
    switch (path_) {
    case ReaderPath::Hid: return device_.SetFeature(record, record.size());
    case ReaderPath::Serial: {
        // Never a search: after failures the link would look on every port and write to
        // whatever reader answers there. A reader put in the other's place is no better.
        if (!link_.IsOpen() || link_.PortNumber() != serialPort_ || link_.ReaderSerial() != serialNumber_ ||
            !link_.confirmReader())
            return readerlink::kLinkFailure;
        std::copy(record.begin(), record.end(), link_.TxData.begin());
        link_.setStayOnReader(true);
        const std::uint8_t r = link_.Transact(kCmdConfigRecord, record.size());
        link_.setStayOnReader(false);
        return r;
    }
    case ReaderPath::None: break;
    }
    return kNoReaderFound;
}

std::optional<std::string> SetupSession::manualReport(std::uint8_t& code)
{
    std::array<std::uint8_t, kReportBuffer> buf{};
    buf[0] = kRecordReportId;
    code = device_.GetInputReport(buf, buf.size());
    if (code != kHidOk)
        return std::nullopt;
    return reportText(buf.data(), buf.size());
}

void SetupSession::startListener(std::function<void(std::string)> onReport)
{
    stopListener();
    run_ = true;
    listening_ = true;
    thread_ = std::thread([this, cb = std::move(onReport)]() mutable { listen(std::move(cb)); });
}

void SetupSession::stopListener()
{
    {
        std::lock_guard lock(pauseMutex_);
        run_ = false;
    }
    pause_.notify_all();
    device_.cancelRead();
    if (thread_.joinable())
        thread_.join();
}

void SetupSession::listen(std::function<void(std::string)> onReport)
{
    std::array<std::uint8_t, kReportBuffer> buf{};
    while (run_) {
        std::size_t got = 0;
        const std::uint8_t r = device_.ReadInput(buf, buf.size(), 1, got);
        if (!run_)
            break;
        if (r == kHidOk) {
            if (got > 0 && buf[0] == kRecordReportId)
                onReport(reportText(buf.data(), got));
            continue;
        }
        if (r == kHidTimeout)
            continue;
        // A device that is gone or a buffer that can never fit will not get better.
        if (r == kHidBufferCheck || r == kHidNotOpen || device_.deviceGone())
            break;
        std::unique_lock lock(pauseMutex_);
        pause_.wait_for(lock, std::chrono::milliseconds(kRetryPauseMs), [this] { return !run_; });
    }
    listening_ = false;
}

}  // namespace zelk::hidsetup
