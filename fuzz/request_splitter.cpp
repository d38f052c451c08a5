// Request frames cut out of a byte stream as a reader (the simulator) receives them, in pieces
// of any size, each parsed with every check mode and address mode.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/link/frame_splitter.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    link::FrameSettings s;
    s.disableAddress = in.ConsumeBool();
    s.check = static_cast<link::CheckMode>(in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
    const std::size_t maxFrame = in.ConsumeIntegralInRange<std::size_t>(2, 2048);
    link::FrameSplitter splitter(maxFrame);
    while (in.remaining_bytes() > 0) {
        const auto piece = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(1, 300));
        for (const Bytes& frame : splitter.feed(piece)) {
            if (frame.size() > maxFrame || frame.size() < 2 || frame.front() != 0xFD || frame.back() != 0xFE)
                __builtin_trap();
            link::parseRequest(frame, s);
        }
    }
    return 0;
}
