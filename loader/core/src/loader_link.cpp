/*
 * Works out how long one exchange may wait for the device's answer, and maps a link's raw result
 * onto the outcome the loading steps act on. Off a serial line the wait is a fixed second. On a
 * serial line it grows with the escaped request length and the line speed, and the device card can
 * override it for sector and finish steps.
 */
#include "zelk/loader/loader_link.h"

#include <algorithm>

namespace zelk::loader {

unsigned exchangeTimeoutMs(Step step, bool comLink, std::size_t escapedLen, std::uint32_t speed, const DeviceCard& card,
                           std::uint32_t addTimeoutMs)
{
    if (!comLink)
        return 1000 + addTimeoutMs;
    // Twice the time the request needs on the line at 11 bits a byte.
    std::uint64_t ms = speed ? 2ull * escapedLen * 11 * 1000 / speed : 0;
    // At least a second however short the request: 100 escaped bytes at 9600 give
    // 2*100*11*1000/9600 = 229 ms, raised to 1000.
    ms = std::max<std::uint64_t>(ms, 1000);
    if (step == stepSector && card.sectorTimeoutExp() != 0)
        ms = 1ull << card.sectorTimeoutExp();
    if (step == stepFinish)
        ms = card.finishTimeoutExp() != 0 ? 10ull << card.finishTimeoutExp() : 7000;
    // The added time-out is summed in 64 bits and clamped, so the result cannot wrap around in 32
    // bits.
    return static_cast<unsigned>(std::min<std::uint64_t>(ms + addTimeoutMs, 0xFFFFFFFFu));
}

LoaderLink::Outcome LoaderLink::outcomeOf(LinkResult result, Outcome trouble)
{
    switch (result) {
    case LinkResult::Frame: return Outcome::Answer;
    case LinkResult::Nothing: return Outcome::NoAnswer;
    case LinkResult::Stopped: return Outcome::Stopped;
    case LinkResult::Incomplete:
    case LinkResult::Error: break;
    }
    return trouble;
}

}  // namespace zelk::loader
