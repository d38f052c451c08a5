// Loading a 1 MB image into the simulator paced at 115200 bit/s over a virtual COM port,
// against the time its bytes need on the wire. Target: at most 1.05.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include <benchmark/benchmark.h>

#include "loader_bench_util.h"
#include "zelk/loader/bootloader_class.h"
#include "zelk/sim/boot_sim_server.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

constexpr int kCom = 41;
constexpr std::uint32_t kBaud = 115200;
double ratio = 0;

// Shows nothing; tells when the session has ended.
class SilentView : public loader::LoaderView {
public:
    void setText(loader::ViewText, const std::string&) override {}
    // Collects the engine's log text, which becomes the error message when a load fails.
    void appendLog(const std::string& text, loader::LogColour) override { log += text; }
    void clearLog() override {}
    void monitorLine(const std::string&) override {}
    void clearMonitor() override {}
    bool monitorWanted() const override { return false; }
    void setProgressRange(int) override {}
    void setProgress(int) override {}
    void setPicture(loader::StatusPicture) override {}
    loader::MsgAnswer messageBox(const std::string& text, const std::string&, loader::MsgIcon,
                                 loader::MsgButtons) override
    {
        // Each message is printed and answered No, so no question ever blocks the session.
        std::fprintf(stderr, "%s\n", text.c_str());
        return loader::MsgAnswer::No;
    }
    // Always picks the first row offered.
    std::optional<int> chooseFirmware(const std::vector<loader::FirmwareRow>&) override { return 0; }
    loader::AuthReply authorisationDialog(const loader::AuthPrompt&) override { return {}; }
    std::string firmwarePath() override { return {}; }
    void fileRead(const std::string&, const std::string&) override {}
    void runningChanged(bool) override {}
    void sessionFinished(bool ok) override
    {
        // Both fields change under the mutex before the notify, so waitDone sees done and success
        // together.
        std::lock_guard lock(m);
        success = ok;
        done = true;
        cv.notify_all();
    }
    bool waitDone()
    {
        std::unique_lock lock(m);
        // Waits until sessionFinished has set done; done is never cleared, and the single
        // iteration waits here once.
        cv.wait(lock, [this] { return done; });
        return success;
    }

    std::string log;

private:
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool success = false;
};

void BM_LoadOneMegabyteAt115200(benchmark::State& state)
{
    // The folder is published before the server creates its port, so the port lands in this run's
    // own folder.
    bench::ScratchDir dir;
    std::vector<std::uint8_t> image;
    if (!dir.publishPorts()) {
        state.SkipWithError("no scratch folder for the ports");
        return;
    }
    if (!bench::makeImage(dir, image)) {
        state.SkipWithError("srec_cat is needed to write the image");
        return;
    }

    sim::BootSimOptions options;
    options.comPort = kCom;
    options.baud = kBaud;
    options.pace = true;
    sim::BootSimServer server(sim::BootDeviceConfig{}, options);
    std::string error;
    if (!server.start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // The server runs on its own thread until this scope ends.
    bench::Serving serving([&](const platform::StopSignal& stop) { server.run(stop.fd()); });

    SilentView view;
    {
        loader::CBootloaderClass engine(view);
        loader::LoaderSettings s;
        s.comPort = kCom;
        s.defaultBaud = s.loadBaud = kBaud;
        engine.setSettings(s);
        // A skip here makes the loop below run no iteration.
        if (!engine.AnalizeOneHexFile(dir.file("image.hex")))
            state.SkipWithError("cannot read the image");
        for (auto _ : state) {
            const auto start = Clock::now();
            // The clock starts before the request, so the time covers the whole session up to
            // sessionFinished.
            engine.startRequest();
            const bool ok = view.waitDone();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            state.SetIterationTime(seconds);
            // Bytes in both directions at 10 bits each: 1 200 000 bytes × 10 / 115200 ≈ 104.2 s,
            // and a load of 109 s then gives a ratio of about 1.046.
            const double wire = static_cast<double>(server.comBytesIn() + server.comBytesOut()) * 10 / kBaud;
            ratio = seconds / wire;
            state.counters["wire_s"] = wire;
            state.counters["ratio"] = ratio;
            // The simulated device's memory must equal the image exactly.
            if (!ok || server.device().memory() != image)
                state.SkipWithError(("load failed: " + view.log).c_str());
        }
    }
}

BENCHMARK(BM_LoadOneMegabyteAt115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // ratio stays 0 unless the loop ran, so nothing is printed after a skip.
    if (ratio > 0)
        std::printf("load time / wire time at 115200 bit/s: %.4f (target <= 1.05)\n", ratio);
    return 0;
}
