#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/platform/socket.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/sim/boot_device.h"
#include "zelk/simcontrol/control_server.h"

namespace zelk::sim {

struct BootSimOptions {
    int comPort = 0;            // publish COM<n>; 0: no serial line
    std::uint32_t baud = 9600;  // the device's speed until parameters change it
    int udpPort = -1;           // -1: none, 0: any free port
    int tcpPort = -1;
    std::string host = "127.0.0.1";
    // Line and transport faults.
    bool echo = false;      // the line returns every request before the answer
    int garbage = 0;        // bytes of noise before every answer
    int tcpSplit = 0;       // first k TCP answers come in two writes
    std::string spoofFrom;  // UDP: a forged success answer from this address precedes each answer
    bool pace = false;      // answer no sooner than the bytes would take on the line
    // Answers to this command (0: none) come this many milliseconds late, on every link.
    std::uint8_t slowCommand = 0;
    unsigned slowMs = 0;
    // Serve control lines here (switch faults at run time); empty: no control socket.
    std::string controlPath;
};

// Serves one simulated device on a virtual COM port, UDP and TCP until stopped, and its control
// socket when it has one.
class BootSimServer {
public:
    BootSimServer(BootDeviceConfig device, BootSimOptions options);
    ~BootSimServer();

    bool start(std::string& error);
    // "bootsim ready com=COM5 udp=40001 tcp=40002 control=/tmp/x"
    std::string readyLine() const;
    // Serves until `stopFd` becomes readable.
    void run(int stopFd);

    BootDevice& device() { return device_; }
    // One control line in, one reply line out ("ok ..." or "error ...").
    std::string control(std::string_view line);
    // Saves the whole memory to `path` atomically, so a reader never sees half of it; `why`
    // says what failed.
    bool saveMemory(const std::string& path, std::string* why = nullptr) const;
    std::uint32_t lineSpeed() const { return speed_; }
    std::uint64_t comBytesIn() const { return comIn_; }
    std::uint64_t comBytesOut() const { return comOut_; }

private:
    struct Client {
        platform::Socket socket;
        Bytes rx;
    };

    void serveCom();
    void serveUdp();
    void serveTcp(Client& c);
    // Takes every complete frame from `rx` and returns the answers to send, each with its request.
    std::vector<std::pair<Bytes, Bytes>> takeFrames(Bytes& rx);
    Bytes decorate(const Bytes& request, const Bytes& answer) const;
    using Clock = std::chrono::steady_clock;
    void paceUntil(Clock::time_point requestStart, std::size_t wireBytes) const;
    void delayIfSlow(const Bytes& request) const;

    BootDevice device_;
    BootSimOptions opt_;
    platform::VirtualPort port_;
    platform::Socket udp_;
    platform::Socket spoof_;
    platform::Socket listener_;
    simcontrol::ControlServer control_{[this](std::string_view line) { return control(line); }};
    std::vector<std::unique_ptr<Client>> clients_;
    Bytes comRx_;
    Clock::time_point comRxStart_{};
    std::uint32_t speed_;
    std::uint64_t comIn_ = 0;
    std::uint64_t comOut_ = 0;
    int loadsSeen_ = 0;
};

}  // namespace zelk::sim
