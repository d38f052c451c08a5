// The terminal's ticket soak loop through its window (offscreen) against the simulated reader on
// a virtual COM port, first until the traffic memo is full, then for 10 000 card cycles more.
// Two ratios: resident memory after those cycles against when the memo had filled (target at
// most 1.05), so that it measures growth and not the memo filling up, and the steps per second
// between the two against the 1000 a second that the 1 ms tick allows (target at least 0.9).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include <benchmark/benchmark.h>

#include <QApplication>

#include "terminal/ui/debug_panel.h"
#include "terminal/ui/main_window.h"
#include "zelk/bench/bench_support.h"
#include "zelk/readersim/simulator.h"
#include "zelk/testsupport/scripted_prompter.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

constexpr int kCom = 47;
constexpr std::uint64_t kCycles = 10000;
double memoryRatio = 0, speedRatio = 0;

// The second field of statm is resident pages: 5000 pages × 4096 bytes / 1024 = 20 000 KiB.
double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_SoakLoop(benchmark::State& state)
{
    bench::ScratchDir dir;
    if (!dir.publishPorts()) {
        state.SkipWithError("scratch folder");
        return;
    }
    // Written before the window reads it; the port and speed must match the simulator's options
    // below.
    std::ofstream(dir.file("rfterm.ini")) << "[Port]\r\nComPort=" << kCom
                                          << "\r\nBaudRate=115200\r\nReadTotalTimeout=300\r\n"
                                             "ReadNextByteTimeout=100\r\nWaitPortTimeout=300\r\n"
                                             "[Main]\r\nAccess=52 46 49 43 44 42 47 4D\r\n"
                                             "EEPAutoUpdate=01 02 03 04 05 06 07 08\r\n";

    sim::SimulatorOptions options;
    options.comPort = kCom;
    options.baud = 115200;
    // The chip pass is the same eight bytes as EEPAutoUpdate in the ini above.
    options.rfChip = sim::RfChipType::Clrc632;
    options.rfChipPass = std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8};
    // One new Classic 1K card.
    options.newCards.emplace_back(sim::CardType::Classic1K, Bytes{0x04, 0xA1, 0xB2, 0xC3});
    sim::Simulator reader(options);
    std::string error;
    if (!reader.start(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    bench::Serving serving([&](const platform::StopSignal& stop) { reader.run(stop); });

    for (auto _ : state) {
        // A fresh link and window for each iteration; with one iteration this runs once.
        terminal::LibraryLink link;
        terminal::ui::TMainWindow window(dir.file("rfterm.ini"), link);
        window.show();
        terminal::TicketLoop& loop = window.ticketLoop();
        // Pressed once before any wait; each wait below ends early when the loop is not running.
        window.debugPanel->Button11Click();
        auto lastShown = Clock::now();
        const auto started = Clock::now();
        // Runs events for up to 50 ms at a time until done() holds or the loop stops, and every 5
        // s prints the cycle, the memo's line count and the steps per second since the start.
        auto runUntil = [&](auto done) {
            while (loop.running() && !done()) {
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                if (Clock::now() - lastShown > std::chrono::seconds(5)) {
                    lastShown = Clock::now();
                    const double s = std::chrono::duration<double>(lastShown - started).count();
                    std::fprintf(stderr, "cycle %llu, memo %d lines, %.0f steps/s\n",
                                 static_cast<unsigned long long>(loop.cycles()), window.Comms->blockCount(),
                                 static_cast<double>(loop.steps()) / s);
                }
            }
        };
        // Memory is compared once the memo holds all it keeps.
        const QPlainTextEdit& memo = *window.Comms;
        // Once the memo holds its maximum it drops old lines as new ones come, so its size stops
        // growing and the later memory reading measures other growth.
        runUntil([&] { return memo.blockCount() >= memo.maximumBlockCount(); });
        const double fullKiB = residentKiB();
        const std::uint64_t fullCycles = loop.cycles();
        const std::uint64_t fullSteps = loop.steps();
        // Steps and time are counted from the moment the memo is full, so the filling phase is
        // left out of the speed.
        const auto t0 = Clock::now();
        runUntil([&] { return loop.cycles() >= fullCycles + kCycles; });
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        const double endKiB = residentKiB();
        // The wait also ends when the loop stops, so fewer cycles than asked means it stopped
        // early.
        if (loop.cycles() < fullCycles + kCycles) {
            state.SkipWithError("the loop stopped");
            break;
        }
        // With kCycleIntervalMs at 1, 9 500 steps in 10 s give 950 per second and a speed ratio of
        // 0.95.
        const double stepsPerSecond = static_cast<double>(loop.steps() - fullSteps) / seconds;
        // 61 000 KiB at the end over 60 000 KiB when the memo filled gives 1.0167.
        memoryRatio = endKiB / fullKiB;
        speedRatio = stepsPerSecond / (1000.0 / terminal::TicketLoop::kCycleIntervalMs);
        state.counters["memo_full_at_cycle"] = static_cast<double>(fullCycles);
        state.counters["rss_memo_full_kib"] = fullKiB;
        state.counters["rss_10000_later_kib"] = endKiB;
        state.counters["steps_per_s"] = stepsPerSecond;
        state.counters["failed_cycles"] = window.debugPanel->Edit48->text().toDouble();
        state.SetIterationTime(seconds);
        // The loop is stopped before the window and link go out of scope.
        loop.stop();
    }
}

BENCHMARK(BM_SoakLoop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    testsupport::DecliningPrompter prompter;
    widgets::setPrompter(&prompter);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Both lines are printed even after a skip, with 0 for a ratio that was never measured.
    std::printf(
        "soak loop, resident memory 10000 cycles after the memo filled / when it filled: %.4f "
        "(target <= 1.05)\n",
        memoryRatio);
    std::printf("soak loop, steps per second / the 1 ms tick's 1000: %.4f (target >= 0.9)\n", speedRatio);
    return 0;
}
