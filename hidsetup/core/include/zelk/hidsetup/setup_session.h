#pragma once
// One reader being set up: found on USB through its HID vendor collection, else on a serial
// port through the reader link with command 0x7A; its record read and written by the way it
// was found; its test reports received on a listener thread. The window and the command-line
// program both work through this class.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "zelk/hidsetup/config_record.h"
#include "zelk/hidsetup/hid_device.h"
#include "zelk/readerlink/reader_link.h"

namespace zelk::hidsetup {

// The serial command that reads (no data) and writes (128 data bytes) the record.
inline constexpr std::uint8_t kCmdConfigRecord = 0x7A;
// Test reports and the current input report come in a buffer of this size.
inline constexpr std::size_t kReportBuffer = 256;
// The maker's manufacturer string that every reader reports.
inline constexpr const char* kReaderManufacturer = "ZELK (www.zelk.ru)";
// The serial readers' rules on the shared link: no pause before a frame, silence does not end an
// attempt before its deadline, each speed is probed once with its own time-out factor (20 + 4 x
// its place) and any 40-byte information answer is a reader, and the reader is left at the
// speed it answered at (no field reset, no speed change).
inline constexpr readerlink::LinkPolicy kSerialLinkPolicy{.pauseBeforeFrame = false,
                                                          .silenceEndsAttempt = false,
                                                          .probeFactor = 20,
                                                          .probeFactorStep = 4,
                                                          .checkFamily = false,
                                                          .resetFieldAndRaiseSpeed = false,
                                                          .foundLabel = "Reader N"};
// A result for "no reader was found, so nothing was tried".
inline constexpr std::uint8_t kNoReaderFound = 0xFF;

enum class ReaderPath { None, Hid, Serial };

struct SearchOutcome {
    ReaderPath path = ReaderPath::None;
    int hidDevices = 0;         // matching HID readers present
    bool hidBusy = false;       // the first of them is held by another program: nothing else tried
    std::uint32_t comPort = 0;  // the serial reader's port
    bool recordRead = false;    // false: found, but its record could not be read
    std::uint8_t readCode = 0;  // the HID result or the link result of the read
    ConfigRecord record{};
};

class SetupSession {
public:
    SetupSession(platform::HidSystem& hid, readerlink::ReaderLink& link);
    // Stops the listener, then closes the HID device.
    ~SetupSession();
    SetupSession(const SetupSession&) = delete;
    SetupSession& operator=(const SetupSession&) = delete;

    // Which ways the search may take (the command line may rule one out).
    void setWays(bool hid, bool serial)
    {
        useHid_ = hid;
        useSerial_ = serial;
    }

    // Starts from "nothing found": stops the listener and closes the HID device, then looks on
    // USB (first matching reader) and then, when there is no HID reader at all, on the serial
    // ports.
    SearchOutcome search();
    // Writes the record to the reader the last search found, by the way it was found: the same
    // HID device, or the same serial reader (port and serial number) on the open port; nothing
    // else is tried. 0 on success, else the HID result, the link result, or kNoReaderFound.
    std::uint8_t write(const ConfigRecord& record);
    // The reader's current test report (HID only); its text, or nothing with `code` set.
    std::optional<std::string> manualReport(std::uint8_t& code);

    // Starts the listener: each test report's text (UTF-8) goes to `onReport` on the listener's
    // thread. The run flag is set before the thread starts.
    void startListener(std::function<void(std::string)> onReport);
    // Clears the run flag, wakes the waiting read, and joins the thread.
    void stopListener();
    // False once the listener has ended, by a stop or by itself (device gone, buffer error).
    bool listenerRunning() const { return listening_; }

    ReaderPath path() const { return path_; }
    CHIDDevice& hid() { return device_; }
    readerlink::ReaderLink& link() { return link_; }
    // The reader match profile of the setup tool.
    void setReaderProfile();

    // After a failed read the listener waits this long before the next.
    static constexpr unsigned kRetryPauseMs = 250;

private:
    void listen(std::function<void(std::string)> onReport);

    CHIDDevice device_;
    readerlink::ReaderLink& link_;
    ReaderPath path_ = ReaderPath::None;
    // The serial reader the search found.
    std::uint32_t serialPort_ = 0;
    std::array<std::uint8_t, 4> serialNumber_{};
    bool useHid_ = true;
    bool useSerial_ = true;
    std::atomic<bool> run_{false};
    std::atomic<bool> listening_{false};
    std::thread thread_;
    std::mutex pauseMutex_;
    std::condition_variable pause_;
};

// The text of a test report: bytes 1 to 127 up to the first NUL, windows-1251 to UTF-8.
std::string reportText(const std::uint8_t* report, std::size_t length);

}  // namespace zelk::hidsetup
