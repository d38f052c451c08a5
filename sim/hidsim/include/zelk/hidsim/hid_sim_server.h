#pragma once
// Publishes simulated HID devices as Unix sequenced-packet sockets in one folder, the folder a
// host names with ZELK_HID_SIM, and serves them on a thread of its own. A device is opened by
// one host at a time; its input reports wait in a queue of 64 per open device, as the kernel
// keeps them, and the newest are dropped when it is full.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "zelk/hidsim/hid_device_model.h"

namespace zelk::hidsim {

class HidSimServer {
public:
    static constexpr std::size_t kQueueLength = 64;

    explicit HidSimServer(std::string folder);
    ~HidSimServer();
    HidSimServer(const HidSimServer&) = delete;
    HidSimServer& operator=(const HidSimServer&) = delete;

    // Adds a device published as "hidraw<index>" (its index is the return value); call before
    // start(). `recordFile`: a reader's configuration is loaded from there when the file
    // exists and written back after every change.
    int addDevice(HidDeviceModel model, std::string recordFile = {});
    // Creates the sockets (and the control socket when a path is given) and starts serving.
    bool start(std::string* error, const std::string& controlPath = {});
    void stop();
    const std::string& folder() const { return folder_; }

    // Runs `f` on a device's model under the server's lock.
    void withDevice(int index, const std::function<void(HidDeviceModel&)>& f);
    // Queues an input report for the host that holds the device open; false when none does.
    bool emitReport(int index, Bytes report);
    // The device leaves (its socket vanishes, an open host sees it gone) or comes back.
    void unplug(int index);
    void plug(int index);
    bool isOpen(int index);

    // One control line, one reply ("ok ..." or "error ...").
    std::string control(std::string_view line);

private:
    struct Impl;
    std::string controlDevice(int index, std::string_view line);
    std::string folder_;
    std::unique_ptr<Impl> impl_;
};

// Reader configuration files: 128 bytes as 8 lines of 16 hexadecimal bytes, '#' comments.
bool parseRecordText(std::string_view text, std::array<std::uint8_t, kReaderReportLength>& record, std::string* error);
bool loadRecordFile(const std::string& path, std::array<std::uint8_t, kReaderReportLength>& record, std::string* error);
// Saved atomically; false with the reason in `why` when the file could not be written.
bool saveRecordFile(const std::string& path, const std::array<std::uint8_t, kReaderReportLength>& record,
                    std::string* why = nullptr);

}  // namespace zelk::hidsim
