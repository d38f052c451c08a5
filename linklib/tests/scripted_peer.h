#pragma once
// A reader stand-in for link tests: reads request frames from a virtual COM port or a socket
// and answers each with whatever the test scripts.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zelk/link/frame.h"
#include "zelk/platform/socket.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"

namespace zelk::link::test {

// What to send back: chunks written one after another with a pause before each.
struct Reply {
    struct Chunk {
        unsigned delayMs;
        Bytes bytes;
    };
    std::vector<Chunk> chunks;
    Reply& then(Bytes b, unsigned delayMs = 0)
    {
        chunks.push_back({delayMs, std::move(b)});
        return *this;
    }
};

// The request as received: raw frame and its parsed fields (no address, FCS unless set).
using Script = std::function<Reply(const Bytes& frame, const ParsedRequest& request)>;

class ScriptedPeer {
public:
    enum Transport { Serial, Udp, Tcp };
    // Serial: publishes COM<port>. Udp/Tcp: listens on 127.0.0.2:<port> (0 picks one).
    ScriptedPeer(Transport t, int port, Script script, FrameSettings settings = {true, CheckMode::Fcs});
    ~ScriptedPeer();
    bool ready() const { return ready_; }
    std::uint16_t netPort() const { return netPort_; }
    int requests() const { return requests_; }
    // Serial: requests that came in while an earlier one was still unanswered.
    int overlaps() const { return overlaps_; }

private:
    void run();
    void serve(const Bytes& frame, const std::function<void(const Bytes&)>& send);

    Transport transport_;
    Script script_;
    FrameSettings settings_;
    platform::VirtualPort vport_;
    platform::Socket sock_;
    std::uint16_t netPort_ = 0;
    bool ready_ = false;
    std::atomic<int> requests_{0};
    std::atomic<int> overlaps_{0};
    platform::StopSignal stop_;
    std::thread thread_;
};

}  // namespace zelk::link::test
