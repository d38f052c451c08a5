// The issuer's reader search over eight COM ports that open and never answer, with a reader
// (the simulator, in process) on the ninth, against the time the silent probes must take:
// 100 ms of silence for each of five speeds on each silent port. Target: at most 1.10.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "zelk/issuer/issuer_link.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/stop_signal.h"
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
    platform::StopSignal stop;
    std::thread serving([&] { reader.run(stop); });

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
    stop.raise();
    serving.join();

    const double prescribedMs = kSilentPorts * kSpeeds * kSilenceMs * static_cast<double>(state.iterations());
    state.counters["search_ms"] = wallMs / static_cast<double>(state.iterations());
    state.counters["ratio"] = wallMs / prescribedMs;
    ratio = wallMs / prescribedMs;
}

}  // namespace

int main(int argc, char** argv)
{
    char dir[] = "/tmp/zelk-bench-XXXXXX";
    if (!::mkdtemp(dir))
        return 1;
    ::setenv("ZELK_PORT_DIR", dir, 1);
    ::setenv("ZELK_LOCK_DIR", dir, 1);
    benchmark::RegisterBenchmark("issuer_search_past_8_silent_ports", BM_SearchPastSilentPorts)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    int rc = 0;
    if (ratio > 0)
        std::printf("search / prescribed silences: %.3f (target <= 1.10) %s\n", ratio, ratio <= 1.10 ? "OK" : "OVER");
    else
        rc = 1;
    std::filesystem::remove_all(dir);
    return rc;
}
