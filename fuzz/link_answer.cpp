// A reader's answer frame as the link library checks it against its request: the frame
// finder and the scan from the end over what arrived, then the answer check with every check
// mode and address mode.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/link/frame.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    link::FrameSettings s;
    s.disableAddress = in.ConsumeBool();
    s.check = static_cast<link::CheckMode>(in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
    const auto sequence = in.ConsumeIntegral<std::uint8_t>();
    const auto command = in.ConsumeIntegral<std::uint8_t>();
    const Bytes received = in.ConsumeRemainingBytes<std::uint8_t>();

    link::FrameFinder finder(s.disableAddress);
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (finder.push(received[i], i)) {
            const ByteView frame(received.data() + finder.start(), i + 1 - finder.start());
            link::checkAnswer(frame, s, sequence, command);
            break;
        }
    }
    const link::FrameScan scan = link::scanFromEnd(received, s.disableAddress);
    if (scan.complete()) {
        const ByteView frame(received.data() + *scan.start, *scan.end + 1 - *scan.start);
        const link::AnswerCheck check = link::checkAnswer(frame, s, sequence, command);
        // An answer's data are at most what came between its start and end bytes.
        if (check.data.size() > frame.size())
            __builtin_trap();
    }
    link::checkAnswer(received, s, sequence, command);
    return 0;
}
