// The link library's two receive loops over bytes arriving in pieces of any size: the serial
// rule (frames byte by byte, a two-wire echo passed over, the oldest bytes dropped for an endless
// peer) and the network rule (the last frame of what came). Each piece is at most what one read
// can return; the kept bytes must stay bounded whatever a peer sends.
#include <fuzzer/FuzzedDataProvider.h>

#include "transport.h"

using namespace zelk;

namespace {

void Feed(link::AnswerRule& rule, FuzzedDataProvider& in, std::size_t limit)
{
    Bytes rx;
    while (in.remaining_bytes() > 0 && !rule.done()) {
        const auto chunk = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 512));
        rule.take(chunk, rx);
        if (rx.size() > limit)
            __builtin_trap();
    }
    Bytes frame;
    if (rule.finish(rx, frame) == 0 && frame.size() > rx.size())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool disableAddress = in.ConsumeBool();
    const bool serial = in.ConsumeBool();
    // Bytes held: what a transaction keeps, plus the piece that is being taken.
    const std::size_t limit = link::kMaxReceived + 512;
    if (serial) {
        const Bytes request = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 16));
        link::SerialAnswerRule rule(disableAddress, request);
        Feed(rule, in, limit);
    } else {
        link::NetworkAnswerRule rule(disableAddress);
        Feed(rule, in, limit);
    }
    return 0;
}
