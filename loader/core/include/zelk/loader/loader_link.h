#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "zelk/common/bytes.h"
#include "zelk/loader/device_card.h"
#include "zelk/loader/frame.h"
#include "zelk/loader/links.h"
#include "zelk/loader/loader_settings.h"
#include "zelk/platform/stop_signal.h"

namespace zelk::loader {

// Milliseconds one sending waits for its answer: on a COM line twice the request's time on the
// wire (at least a second) or the device card's step time-outs; on the network a flat second.
unsigned exchangeTimeoutMs(Step step, bool comLink, std::size_t escapedLen, std::uint32_t speed, const DeviceCard& card,
                           std::uint32_t addTimeoutMs);

// The line a load session speaks over. The engine picks one at the start of a session and
// from then on reaches the device through this interface only.
class LoaderLink {
public:
    enum class Opened {
        Yes,
        PortBusy,      // another program holds the port; it may be free for the next session
        NoConnection,  // the device's address cannot be bound or connected
    };

    // What one sending came to; the engine acts on it the same way whatever the link.
    enum class Outcome {
        Answer,     // an answer frame, unescaped, at the buffer's start
        NoAnswer,   // nothing usable within the time-out: counts against the tries without answer
        BadAnswer,  // bytes without a whole frame, or a read error: counts against the bad answers
        Failed,     // the link cannot carry this exchange: it ends at once
        Stopped,    // the stop signal was raised
    };

    enum class SpeedSwitch {
        Kept,  // the line has no speed of its own to change
        Switched,
        Closed,   // the line is no longer open
        Refused,  // the system refused the new speed; the link has said why
    };

    // The setting that holds the speed the device is to load at.
    using SpeedSetting = std::uint32_t LoaderSettings::*;

    virtual ~LoaderLink() = default;

    virtual Opened openSession(const LoaderSettings& s) = 0;
    virtual void close() = 0;
    // How a front end names the open connection: "COM 3   115200", "5001   192.168.0.7".
    virtual std::string connectionLabel() const = 0;

    virtual SpeedSetting loadSpeedSetting() const = 0;
    // Follows the device to the load speed it has just accepted.
    virtual SpeedSwitch switchSpeed(std::uint32_t speed) = 0;

    virtual unsigned answerTimeoutMs(Step step, std::size_t requestLen, const DeviceCard& card,
                                     std::uint32_t addTimeoutMs) const = 0;
    // A request goes out again after no answer; `attempt` is its text, "Попытка №n".
    virtual void repeating(const std::string& attempt) = 0;
    // Drops what is left of earlier sendings, sends the escaped `request` and waits for its
    // answer until the time-out or the stop signal.
    virtual Outcome sendAndAwait(const Bytes& request, AnswerBuffer& answer, std::size_t& answerLen, unsigned timeoutMs,
                                 const platform::StopSignal& stop) = 0;

protected:
    // A link's own wait result as the engine sees it; `trouble` is what an incomplete answer or
    // an error comes to on that link.
    static Outcome outcomeOf(LinkResult result, Outcome trouble);
};

}  // namespace zelk::loader
