// Reading and parsing the HEX file of a 1 MB image, next to srec_cat turning the same file
// into a binary. Target: ours takes at most a quarter of srec_cat's time.
#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>

#include "loader_bench_util.h"
#include "zelk/loader/firmware_file.h"
#include "zelk/loader/hex_image.h"

namespace {

using Clock = std::chrono::steady_clock;

// Filled by main before any benchmark runs; both benchmarks read the same image.hex from this
// folder.
zelk::bench::ScratchDir dir;
std::vector<std::uint8_t> image;
double oursSeconds = 0;
double srecSeconds = 0;

void BM_ReadAndParseHex(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        zelk::loader::FirmwareFile file;
        zelk::loader::CHexImage parsed;
        std::string message;
        // The && means parse never runs after a failed read; only the first block's records are
        // parsed.
        const bool ok = file.read(dir.file("image.hex")) == zelk::loader::FirmwareFile::Result::Ok &&
                        parsed.parse(file.blocks()[0].records, nullptr, message);
        // With one iteration and manual time, this one pass is both the reported time and the
        // value main divides.
        oursSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(oursSeconds);
        // The parsed data is checked byte for byte against the random image that makeImage wrote.
        if (!ok || !std::equal(image.begin(), image.end(), parsed.data()))
            state.SkipWithError("image differs");
    }
}

void BM_SrecCatToBinary(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool ok = zelk::bench::runProgram(
            {"srec_cat", dir.file("image.hex"), "-intel", "-o", dir.file("back.bin"), "-binary"});
        // Includes starting srec_cat as a process and waiting for it, as runProgram spawns and
        // waits.
        srecSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(srecSeconds);
        if (!ok)
            state.SkipWithError("srec_cat failed");
    }
}

BENCHMARK(BM_ReadAndParseHex)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SrecCatToBinary)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!zelk::bench::makeImage(dir, image)) {
        std::fprintf(stderr, "srec_cat is needed to write the image\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed only when both benchmarks measured something; the exit code is 0 either way.
    if (oursSeconds > 0 && srecSeconds > 0)
        std::printf("hex read+parse / srec_cat: %.3f (target <= 0.25)\n", oursSeconds / srecSeconds);
    return 0;
}
