// The issuer's reader search over eight COM ports that open and never answer, with a reader
// (the simulator, in process) on the ninth, against the time the silent probes must take:
// 100 ms of silence for each of five speeds on each silent port. Target: at most 1.10.
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "zelk/bench/bench_support.h"
#include "zelk/issuer/issuer_link.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/virtual_port.h"
#include "zelk/readersim/simulator.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

constexpr int kSilentPorts = 8;
constexpr int kReaderCom = kSilentPorts + 1;
constexpr int kSpeeds = 5;
constexpr double kSilenceMs = 100;
double ratio = 0;

void BM_SearchPastSilentPorts(benchmark::State& state)
{
    std::vector<std::unique_ptr<platform::VirtualPort>> silent;
    for (int com = 1; com <= kSilentPorts; ++com) {
        silent.push_back(std::make_unique<platform::VirtualPort>());
        if (!silent.back()->create(com)) {
            state.SkipWithError("silent ports");
            return;
        }
    }
    sim::SimulatorOptions options;
    options.comPort = kReaderCom;
    options.baud = 115200;
    sim::Simulator reader(options);
    std::string error;
    if (!reader.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bench::Serving serving([&](const platform::StopSignal& stop) { reader.run(stop); });

    double wallMs = 0;
    for (auto _ : state) {
        issuer::IssuerLink link;
        const auto t0 = Clock::now();
        const std::uint8_t r = link.Transact(link::protocol::cmdGetInfo, 0);
        wallMs += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (r != 0 || link.PortNumber() != kReaderCom) {
            state.SkipWithError("reader not found");
            break;
        }
    }

    const double prescribedMs = kSilentPorts * kSpeeds * kSilenceMs * static_cast<double>(state.iterations());
    state.counters["search_ms"] = wallMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = wallMs / prescribedMs;
    ratio = wallMs / prescribedMs;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::ScratchDir dir;
    if (!dir.publishPorts())
        return 1;
    benchmark::RegisterBenchmark("issuer_search_past_8_silent_ports", BM_SearchPastSilentPorts)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return bench::printRatio("search / prescribed silences", ratio, 1.10) ? 0 : 1;
}
