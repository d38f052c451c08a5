// The reader link's answer receiver over bytes a reader sends one at a time: line noise,
// broken-off and spoilt frames, someone else's answers, and well-made answers among them. Every
// frame it accepts must carry the awaited sequence and pass the link library's own FCS check,
// and a well-made answer after the noise must be accepted whole.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/link/frame.h"
#include "zelk/readerlink/answer_receiver.h"

using namespace zelk;

namespace {

const link::FrameSettings kIssuerFrame{true, link::CheckMode::Fcs};

// Checks an accepted frame against the link library's reading of it.
void checkAccepted(ByteView frame, std::uint8_t sequence)
{
    if (frame.size() < 4 || frame[0] != sequence)
        __builtin_trap();
    Bytes body(frame.begin(), frame.end());
    if (!link::stripCheck(body, link::CheckMode::Fcs))
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const auto sequence = in.ConsumeIntegralInRange<std::uint8_t>(0, link::kLastSequence);
    const bool wellMadeAnswer = in.ConsumeBool();
    const auto kind = in.ConsumeIntegral<std::uint8_t>();
    const Bytes body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300));
    const Bytes noise = in.ConsumeRemainingBytes<std::uint8_t>();

    readerlink::AnswerReceiver rx;
    for (const std::uint8_t b : noise)
        if (rx.push(b, sequence))
            checkAccepted(rx.frame(), sequence);
    if (!wellMadeAnswer)
        return 0;

    // Whatever the noise left behind, a whole answer that follows it is taken as sent.
    const Bytes answer = link::buildAnswer(kIssuerFrame, sequence, kind, body);
    bool accepted = false;
    for (const std::uint8_t b : answer) {
        if (accepted)
            __builtin_trap();
        if (rx.push(b, sequence)) {
            checkAccepted(rx.frame(), sequence);
            accepted = true;
        }
    }
    const ByteView frame = rx.frame();
    if (!accepted || frame.size() != body.size() + 4 || frame[1] != kind ||
        !std::equal(body.begin(), body.end(), frame.begin() + 2))
        __builtin_trap();
    return 0;
}
