// Requests as the simulated reader decodes them, with cards of every kind in its field: whole
// frames through the request handler (framing, check, address, faults queued by the input),
// or commands straight to the reader so that sequences (select, authenticate, read, write,
// level-4 blocks, ISO 15693 inventories, HiTAG selects, the setup record) go deep. The simulator is the oracle of every
// tool: it must not fall over on what a tool under test, or a fuzzer, sends.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/link/frame.h"
#include "zelk/readersim/card.h"
#include "zelk/readersim/fault_plan.h"
#include "zelk/readersim/reader.h"
#include "zelk/readersim/request_handler.h"

using namespace zelk;
using namespace zelk::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Reader reader;
    reader.putCard(makeCard(CardType::Classic1K, Bytes{0x04, 0xA1, 0xB2, 0xC3}));
    reader.putCard(makeCard(CardType::Classic4K, Bytes{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    reader.putCard(makeCard(CardType::Ultralight, Bytes{0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    reader.putCard(makeCard(CardType::Plus4K, Bytes{0x04, 0x77, 0x66, 0x55}));
    reader.putCard(makeCard(CardType::Iso14443_4, Bytes{0x08, 0x12, 0x34, 0x56}));
    reader.putCard(makeCard(CardType::Iso15693, Bytes{0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    reader.putCard(makeCard(CardType::Iso15693, Bytes{0xE0, 0x04, 0x01, 0x02, 0x03, 0x04, 0x05, 0x07}));
    reader.putCard(makeCard(CardType::HitagS, Bytes{0x11, 0x22, 0x33, 0x44}));

    if (in.ConsumeBool()) {
        FaultPlan faults;
        FrameOptions options;
        options.frame.disableAddress = in.ConsumeBool();
        options.frame.check = static_cast<link::CheckMode>(in.ConsumeIntegralInRange<std::uint32_t>(0, 3));
        RequestHandler handler(reader, faults, options);
        while (in.remaining_bytes() > 0) {
            if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
                Fault f;
                f.kind =
                    static_cast<FaultKind>(in.ConsumeIntegralInRange<int>(0, static_cast<int>(FaultKind::KeepSpeed)));
                f.count = in.ConsumeIntegralInRange<unsigned>(0, 3);
                faults.add(f);
            }
            // Most requests framed by the link's own encoder, so they pass the check.
            if (in.ConsumeBool()) {
                const auto command = in.ConsumeIntegral<std::uint8_t>();
                const auto body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 40));
                handler.onFrame(link::buildRequest(options.frame, options.address.value_or(0),
                                                   in.ConsumeIntegral<std::uint8_t>(), command, body),
                                "fuzz");
            } else {
                handler.onFrame(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64)), "fuzz");
            }
        }
        return 0;
    }
    while (in.remaining_bytes() > 0) {
        const auto command = in.ConsumeIntegral<std::uint8_t>();
        const auto body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 64));
        reader.handle(command, body);
    }
    return 0;
}
