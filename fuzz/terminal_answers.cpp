// Reader answers as the terminal's pages decode them: every exchange answered from the input
// (code, length, bytes), through the Level 4 page (RATS and the ATS, PPS, DESELECT, R-blocks,
// I-blocks and the block decoding), the ISO 15693 request and its answer fields, the HiTAG
// dialogue and answers, the timing read-outs and their typed values, the reader information
// record and the card identification, the ticket loop's steps; the decoders also on the raw
// bytes alone.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "fuzzed_reader_link.h"
#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/hitag_model.h"
#include "zelk/terminal/iso15693_model.h"
#include "zelk/terminal/level4_model.h"
#include "zelk/terminal/mifare_blocks.h"
#include "zelk/terminal/reader_link.h"
#include "zelk/terminal/ticket_loop.h"
#include "zelk/terminal/timings_model.h"

using namespace zelk;
using namespace zelk::terminal;

namespace {

// The loop's timer, fired by the target.
class StepTimer final : public platform::Timer {
public:
    void start(unsigned intervalMs) override { interval_ = intervalMs, active_ = true; }
    void stop() override { active_ = false; }
    bool active() const override { return active_; }
    unsigned intervalMs() const override { return interval_; }
    void tick() { fire(); }

private:
    unsigned interval_ = 0;
    bool active_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const int page = in.ConsumeIntegralInRange<int>(0, 6);
    fuzz::FuzzedReaderLink link(in);
    CommandExchange exchange(link);
    switch (page) {
    case 0: {
        Level4Model l4(exchange);
        l4.rats(in.ConsumeIntegralInRange<unsigned>(0, 15));
        l4.pps(in.ConsumeIntegralInRange<unsigned>(0, 3), in.ConsumeIntegralInRange<unsigned>(0, 3));
        l4.trx(in.ConsumeBool(), in.ConsumeBool(), in.ConsumeRandomLengthString(80));
        l4.rBlock(in.ConsumeBool(), in.ConsumeBool());
        l4.deselect();
        break;
    }
    case 1: {
        Iso15693Controls c;
        c.inventory = in.ConsumeBool();
        c.addressFlag = in.ConsumeBool();
        c.selectFlag = in.ConsumeBool();
        c.afiFlag = in.ConsumeBool();
        c.optionFlag = in.ConsumeBool();
        c.oneSlot = in.ConsumeBool();
        c.timeoutIndex = in.ConsumeIntegralInRange<int>(-1, 20);
        c.afi = in.ConsumeRandomLengthString(8);
        c.uid = in.ConsumeRandomLengthString(40);
        c.command = in.ConsumeRandomLengthString(8);
        c.txData = in.ConsumeRandomLengthString(80);
        Iso15693Model(exchange).send(c);
        break;
    }
    case 2: {
        HitagModel::Lines lines;
        lines.uidRequest = in.ConsumeRandomLengthString(40);
        lines.select = in.ConsumeRandomLengthString(40);
        lines.command = in.ConsumeRandomLengthString(40);
        lines.continuation = in.ConsumeRandomLengthString(40);
        lines.withContinuation = in.ConsumeBool();
        HitagModel(exchange).run(lines);
        break;
    }
    case 3: {
        TimingsModel timings(exchange);
        const auto parameter = static_cast<std::uint8_t>(in.ConsumeIntegralInRange<int>(0x24, 0x29));
        timings.readTiming(parameter);
        timings.writeTiming(parameter, in.ConsumeRandomLengthString(16));
        break;
    }
    case 4: {
        const auto bytes = in.ConsumeRemainingBytes<std::uint8_t>();
        decodeAts(bytes);
        const BlockText block = decodeBlock(bytes);
        togglesBlockNumber(block, true);
        decodeHitagAnswer(bytes);
        CardIdText id;
        decodeCardId(bytes.data(), static_cast<std::int32_t>(bytes.size()), id);
        if (bytes.size() >= 40)
            decodeReaderInfo(bytes.data());
        break;
    }
    case 5: {
        // The ticket loop from START through the reader search, the chip's identification and
        // update and the card cycles, every answer from the input, the test block changed on
        // the way. No write may ever go to block 0 or a sector trailer.
        RficModel rfic(exchange);
        StepTimer timer;
        TicketLoop loop(exchange, rfic, timer);
        TicketSettings settings{in.ConsumeBool() ? RficProtocol::Iso14443A : RficProtocol::Iso15693,
                                in.ConsumeIntegralInRange<int>(0, 40), in.ConsumeIntegralInRange<int>(0, 15)};
        loop.settings = [&settings] { return settings; };
        exchange.onTraffic = [](const std::string& line) {
            if (line.rfind("TX 52: ", 0) == 0) {
                const int block = std::stoi(line.substr(7, 2), nullptr, 16);
                if (block == 0 || isTrailer(static_cast<std::uint8_t>(block)))
                    __builtin_trap();
            }
        };
        loop.startOrStop();
        for (int i = 0; i < 200 && loop.running() && in.remaining_bytes() > 0; ++i) {
            if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
                settings.offset = in.ConsumeIntegralInRange<int>(0, 15);
            timer.tick();
        }
        break;
    }
    default: {
        const std::string text = in.ConsumeRemainingBytesAsString();
        for (HitagFrame kind : {HitagFrame::AsTyped, HitagFrame::Select, HitagFrame::WithCrc})
            buildHitagFrame(text, kind, Bytes{0x11, 0x22, 0x33, 0x44});
        break;
    }
    }
    return 0;
}
