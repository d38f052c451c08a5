#pragma once
// A scripted reader for the reader link tests, on a virtual COM port: cuts the request
// frames out of the line and answers each with what the script returns for it. Unlike the
// reader simulator it can answer anything at all, spoilt frames included.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zelk/link/frame.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"

namespace zelk::readerlink::test {

// One request as it arrived, with the speed the host had set on its side of the line.
struct PeerRequest {
    Bytes frame;
    link::ParsedRequest parsed;
    std::uint32_t hostBaud = 0;
};

// Written in order, each piece after its pause.
struct Piece {
    unsigned delayMs = 0;
    Bytes bytes;
};
using Reply = std::vector<Piece>;

// `index` counts the requests the peer has seen, from 0.
using PeerScript = std::function<Reply(const PeerRequest& request, int index)>;

class ReaderPeer {
public:
    // Publishes COM<com> in ZELK_PORT_DIR.
    ReaderPeer(int com, PeerScript script);
    ~ReaderPeer();
    ReaderPeer(const ReaderPeer&) = delete;
    ReaderPeer& operator=(const ReaderPeer&) = delete;

    bool ready() const { return ready_; }
    void setScript(PeerScript script);
    // The requests so far; clear() starts the log and the index afresh.
    std::vector<PeerRequest> requests() const;
    void clear();

private:
    void run();
    void serve(const Bytes& frame);
    bool send(const Piece& piece);

    platform::VirtualPort port_;
    bool ready_ = false;
    mutable std::mutex mutex_;
    PeerScript script_;
    std::vector<PeerRequest> requests_;
    platform::StopSignal stop_;
    std::thread thread_;
};

// Frames as the reader sends them: no address, FCS.
Bytes dataAnswer(std::uint8_t sequence, std::uint8_t command, ByteView data = {});
Bytes statusAnswer(std::uint8_t sequence, std::uint8_t status);
// The 40-byte information record of a reader of the family the search looks for.
Bytes readerInfo(std::uint32_t serial);

}  // namespace zelk::readerlink::test
