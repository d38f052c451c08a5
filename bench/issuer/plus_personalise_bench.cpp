// A full Mifare Plus personalisation of a delivered card (every WritePerso, the commit, the
// switch to level 3 and the final check) through the issuer's link with its 20 ms pause before
// each frame, to the simulator in process on a virtual COM port at 115200 bit/s that answers
// at the line's pace. Measured against the time the line itself prescribes: the pauses plus
// every answer frame, as the simulator sent it (stuffing included), at 10 bits per byte. A
// virtual port carries the requests at once, so their wire time is not part of either side.
// Target: at most 1.15.
#include <atomic>
#include <chrono>
#include <string>

#include <benchmark/benchmark.h>

#include "zelk/bench/bench_support.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/issuer/plus_issuer.h"
#include "zelk/link/protocol.h"
#include "zelk/readersim/simulator.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

constexpr int kReaderCom = 1;
constexpr std::uint32_t kBaud = 115200;
constexpr double kBitsPerByte = 10;
constexpr unsigned kFramePauseMs = 20;
double ratio = 0;

// The issuer's front end with nothing to show; the outcome is checked by the caller.
class QuietView final : public issuer::IssuerView {
public:
    void ShowMessage(const std::string& text, issuer::MessageIcon) override { last = text; }
    bool AskOkCancel(const std::string&, issuer::MessageIcon) override { return false; }
    void SetCardStatus(const std::string&) override {}
    void ShowWorkCard(const issuer::ShownNumber&) override {}
    issuer::IssuerSettings ReadSettings() override { return settings; }
    void WriteSettings(const issuer::IssuerSettings& s) override { settings = s; }
    void SetChecksum(const std::string&) override {}
    void SetListing(const std::string&) override {}
    void AddListingLine(const std::string&) override {}

    issuer::IssuerSettings settings;
    std::string last;
};

void BM_PersonaliseDeliveredCard(benchmark::State& state)
{
    double wallMs = 0;
    double prescribedMs = 0;
    for (auto _ : state) {
        sim::SimulatorOptions options;
        options.comPort = kReaderCom;
        options.baud = kBaud;
        options.pace = true;
        options.verbose = true;  // its log gives the answer frames as sent
        options.newCards.push_back({sim::CardType::Plus4K, Bytes{0x04, 0xA1, 0xB2, 0xC3}});
        sim::Simulator reader(options);
        std::atomic<std::size_t> answerBytes = 0;
        reader.setLogger([&](const std::string& line) {
            // "<port> < FD 01 ... FE", perhaps followed by " [fault ...]".
            const auto at = line.find(" < ");
            if (at == std::string::npos)
                return;
            const std::string frame = line.substr(at + 3, line.find(" [", at) - (at + 3));
            answerBytes += (frame.size() + 1) / 3;
        });
        std::string error;
        if (!reader.start(&error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        bench::Serving serving([&](const platform::StopSignal& stop) { reader.run(stop); });
        {
            issuer::IssuerLink link;
            link.useOnlyPort(kReaderCom);
            link.setFramePause(kFramePauseMs);
            link.Start({});
            std::size_t frames = 0;
            link.setTrafficLog(
                {[&](const std::string& line) { frames += line.starts_with("TX "); }, issuer::PlusTrafficSecret});
            QuietView view;
            issuer::PlusIssuer plus(link, view);
            const auto t0 = Clock::now();
            const issuer::Outcome outcome = plus.Personalise();
            wallMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            prescribedMs += static_cast<double>(frames) * kFramePauseMs +
                            static_cast<double>(answerBytes.exchange(0)) * kBitsPerByte * 1000.0 / kBaud;
            state.counters["frames"] = static_cast<double>(frames);
            if (outcome != issuer::Outcome::Done || !link.IsOpen()) {
                state.SkipWithError(("personalisation failed: " + view.last).c_str());
                return;
            }
        }
    }
    state.counters["personalise_ms"] = wallMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = wallMs / prescribedMs;
    ratio = wallMs / prescribedMs;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::ScratchDir dir;
    if (!dir.publishPorts())
        return 1;
    benchmark::RegisterBenchmark("plus_personalise_delivered_card", BM_PersonaliseDeliveredCard)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return bench::printRatio("personalisation / (pauses + wire time)", ratio, 1.15) ? 0 : 1;
}
