#pragma once
// The reader simulator as a whole: a Reader served over a virtual COM port, TCP and UDP, with
// fault injection and a control channel on a Unix socket. Runs on one thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelk/link/frame.h"
#include "zelk/readersim/fault_plan.h"
#include "zelk/readersim/reader.h"
#include "zelk/readersim/request_handler.h"
#include "zelk/simcontrol/control_server.h"

namespace zelk::platform {
class StopSignal;
}

namespace zelk::sim {

struct SimulatorOptions {
    int comPort = 0;                       // COM<n> published in ZELK_PORT_DIR; 0 = none
    std::optional<std::uint16_t> tcpPort;  // 0 = a free port, shown in endpoints()
    std::optional<std::uint16_t> udpPort;
    std::uint32_t bindAddress = 0x7F000002;  // 127.0.0.2: the link library binds 127.0.0.1:<port>
    std::string controlPath;
    std::vector<std::string> cardFiles;
    std::string readerImage;           // the reader's own memory (the 0x7A record), kept across runs
    std::optional<RfChipType> rfChip;  // the RF chip's type (page 0's signature)
    std::string rfChipImage;           // the RF chip's EEPROM, kept across runs
    std::optional<std::array<std::uint8_t, 8>> rfChipPass;  // opens the chip's EEPROM to writes
    std::vector<std::pair<CardType, Bytes>> newCards;
    std::uint32_t baud = 9600;
    bool pace = false;  // serial answers at 10 bits per byte
    FrameOptions framing;
    std::optional<std::string> name;
    std::optional<std::uint32_t> serial;
    bool verbose = false;
};

// "none", "sum", "crc16", "fcs".
std::optional<link::CheckMode> parseCheckMode(std::string_view text);

// The control client every simulator's socket is spoken to with.
using simcontrol::controlRequest;

class Simulator {
public:
    // Control clients served at once; a further one replaces the client idle longest.
    static constexpr std::size_t kMaxControlClients = simcontrol::ControlServer::kMaxClients;

    explicit Simulator(SimulatorOptions options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens every transport and the control channel and puts the cards; false with a reason.
    bool start(std::string* error);
    // "com=COM5 tcp=127.0.0.2:4001 udp=127.0.0.2:4002 control=/tmp/x" for the ready line.
    std::string endpoints() const;
    // Serves until `stop` is raised, then closes everything (the COM link is removed).
    void run(const platform::StopSignal& stop);

    Reader& reader() { return reader_; }
    FaultPlan& faults() { return faults_; }
    SimulatorOptions& options() { return options_; }

    // One control-channel line in, one reply line out ("ok ..." or "error ...").
    std::string control(std::string_view line);

    // Where -v logging goes; nothing is logged without it.
    void setLogger(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    struct Impl;

    void log(const std::string& line) const;
    std::string describeFaults() const;
    bool startRfChip(std::string* error);

    SimulatorOptions options_;
    Reader reader_;
    FaultPlan faults_;
    RequestHandler handler_{reader_, faults_, options_.framing};
    std::function<void(const std::string&)> log_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zelk::sim
