#pragma once
// The framing layer of the simulated reader: one request frame in, the bytes to send back out.
// It knows nothing of ports or sockets; the transports feed it frames and send its chunks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelk/link/frame.h"
#include "zelk/readersim/fault_plan.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {

struct FrameOptions {
    link::FrameSettings frame{true, link::CheckMode::Fcs};
    std::optional<std::uint8_t> address;  // with address bytes: answer only this address
};

class RequestHandler {
public:
    struct Reply {
        std::vector<Chunk> chunks;                // empty: nothing goes out (a silent fault)
        std::optional<std::uint32_t> switchBaud;  // once the chunks have left
    };

    RequestHandler(Reader& reader, FaultPlan& faults, const FrameOptions& options)
        : reader_(reader), faults_(faults), options_(options)
    {
    }

    // Nothing for frames a reader would not answer: too short to hold a sequence and a
    // command, or meant for another address. A bad check is answered with NACK1.
    std::optional<Reply> onFrame(const Bytes& frame, const std::string& from);

    void setLogger(std::function<void(const std::string&)> log) { log_ = std::move(log); }

private:
    void log(const std::string& line) const
    {
        if (log_)
            log_(line);
    }

    Reader& reader_;
    FaultPlan& faults_;
    const FrameOptions& options_;
    Bytes previous_;  // the last answer frame, for the stale fault
    std::function<void(const std::string&)> log_;
};

}  // namespace zelk::sim
