// Loading a 1 MB image through the loader's window (offscreen) into the simulator paced at
// 115200 bit/s over a virtual COM port, once with the exchange monitor shown and once with it
// hidden. Every byte's monitor line and every session text then crosses from the worker to the
// window thread and waits there. Target: shown / hidden at most 1.05.
#include <chrono>
#include <cstdio>
#include <memory>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include "loader/ui/bootloader_dlg.h"
#include "loader/ui/io_monitor_dlg.h"
#include "loader_bench_util.h"
#include "zelk/loader/settings_file.h"
#include "zelk/sim/boot_sim_server.h"
#include "zelk/testsupport/scripted_prompter.h"

namespace {

using namespace zelk;
using Clock = std::chrono::steady_clock;

constexpr int kCom = 43;
constexpr std::uint32_t kBaud = 115200;

// Rig owns everything one window run needs; members are destroyed in reverse order, so the scratch
// folder goes last, after everything that used its files.
struct Rig {
    bench::ScratchDir dir;
    std::vector<std::uint8_t> image;
    std::unique_ptr<sim::BootSimServer> server;
    std::unique_ptr<bench::Serving> serving;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<loader::SettingsFile> store;
    std::unique_ptr<loader::ui::CBootloaderDlg> window;
    std::string error;

    bool start()
    {
        // Ports are published first, so the server's port and its lock go to this run's folder.
        if (!dir.publishPorts()) {
            error = "no scratch folder for the ports";
            return false;
        }
        if (!bench::makeImage(dir, image)) {
            error = "srec_cat is needed to write the image";
            return false;
        }
        sim::BootSimOptions options;
        options.comPort = kCom;
        options.baud = kBaud;
        options.pace = true;
        server = std::make_unique<sim::BootSimServer>(sim::BootDeviceConfig{}, options);
        if (!server->start(error))
            return false;
        serving =
            std::make_unique<bench::Serving>([this](const platform::StopSignal& stop) { server->run(stop.fd()); });

        // The settings are written and synced to disk before SettingsFile reads the same file, so
        // the window starts on kCom at kBaud.
        settings =
            std::make_unique<QSettings>(QString::fromStdString(dir.file("bootloader.conf")), QSettings::IniFormat);
        settings->setValue(QStringLiteral("Settings/CommNum"), kCom);
        settings->setValue(QStringLiteral("Settings/DefaultBaudRate"), kBaud);
        settings->sync();
        store = std::make_unique<loader::SettingsFile>(dir.file("bootloader.conf"));
        loader::ui::CBootloaderDlg::Options o;
        // The image is given on the command line, so the window reads it at startup; fileRead()
        // below checks that.
        o.commandLinePath = dir.file("image.hex");
        o.programDir = dir.path();
        window = std::make_unique<loader::ui::CBootloaderDlg>(*store, o);
        window->show();
        // Events are pumped until the window's startup is done; a timeout or an unread image makes
        // start() fail.
        if (!runUntil([this] { return window->startupDone(); }) || !window->engine().fileRead()) {
            error = "the window did not read the image";
            return false;
        }
        return true;
    }

    ~Rig()
    {
        // The window goes first, then the serving thread is stopped and joined while the server it
        // uses still exists.
        window.reset();
        serving.reset();
    }

    template <class Done>
    static bool runUntil(Done done)
    {
        // Checks done() about every 5 ms and gives up after 5 minutes, returning false.
        const auto deadline = Clock::now() + std::chrono::minutes(5);
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            // A nested event loop that quits after 5 ms lets queued signals from the worker reach
            // the window between checks.
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    // One load through the start button; its seconds, or a negative number on failure.
    double load()
    {
        // A load counts only if the success count rose by exactly one and the device memory equals
        // the image.
        const int before = window->engine().successCount();
        const auto start = Clock::now();
        window->IDC_START->click();
        // Waits until the engine stops and the start button's text differs from the one it has
        // during a load; a wait that times out shows up in the checks below.
        runUntil([this] { return !window->engine().running() && window->IDC_START->text() != u"СТОП!"; });
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (window->engine().successCount() != before + 1 || server->device().memory() != image)
            return -1;
        return seconds;
    }
};

// Set by main only while the benchmarks run.
Rig* rig = nullptr;
double hiddenSeconds = 0;
double shownSeconds = 0;
std::size_t monitorLines = 0;

// Registered first, so it runs before the shown case clicks the monitor button.
void BM_LoadMonitorHidden(benchmark::State& state)
{
    for (auto _ : state) {
        hiddenSeconds = rig->load();
        if (hiddenSeconds < 0)
            state.SkipWithError("load failed");
        // A failed load gives -1, so the manual time is clamped to 0.
        state.SetIterationTime(std::max(hiddenSeconds, 0.0));
    }
}

void BM_LoadMonitorShown(benchmark::State& state)
{
    // The click comes before the timed loop, so only the loads are timed.
    rig->window->IDC_MONITOR->click();
    for (auto _ : state) {
        shownSeconds = rig->load();
        if (shownSeconds < 0)
            state.SkipWithError("load failed");
        state.SetIterationTime(std::max(shownSeconds, 0.0));
        // Lines in the monitor's log after the load.
        monitorLines = rig->window->monitor()->log().lineCount();
        state.counters["monitor_lines"] = static_cast<double>(monitorLines);
    }
}

BENCHMARK(BM_LoadMonitorHidden)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LoadMonitorShown)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, so the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    testsupport::DecliningPrompter prompter;
    widgets::setPrompter(&prompter);
    {
        // The rig lives in this scope, so window and server thread are gone before Shutdown and
        // before the application object ends.
        Rig r;
        if (!r.start()) {
            std::fprintf(stderr, "%s\n", r.error.c_str());
            return 1;
        }
        rig = &r;
        benchmark::RunSpecifiedBenchmarks();
        // Cleared before r is destroyed, so rig never points at a dead rig.
        rig = nullptr;
    }
    benchmark::Shutdown();
    // Printed only when both loads succeeded; 110 s shown over 105 s hidden gives 1.0476.
    if (hiddenSeconds > 0 && shownSeconds > 0)
        std::printf("1 MB load at 115200 bit/s, monitor shown / hidden: %.4f (target <= 1.05; %zu monitor lines)\n",
                    shownSeconds / hiddenSeconds, monitorLines);
    return 0;
}
