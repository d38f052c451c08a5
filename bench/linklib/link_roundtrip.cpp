// W_IO over a pseudo-terminal against a reader that answers at once, next to the raw round
// trip of the same bytes through the same pseudo-terminal with no library in between.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <benchmark/benchmark.h>

#include "zelk/bench/bench_support.h"
#include "zelk/link/frame.h"
#include "zelk/link/frame_splitter.h"
#include "zelk/platform/serial_port.h"
#include "zelk/platform/stop_signal.h"
#include "zelk/platform/virtual_port.h"
#include "zelk232.h"

namespace {

using namespace zelk;

// Each side gets its own port, served by its own InstantReader, so the raw round trip and the W_IO
// round trip never queue behind one another on one reader.
constexpr int kLibraryCom = 1;
constexpr int kRawCom = 2;
double ratio = 0;
// The raw request is built with these settings and the reader parses and answers with them too, so
// the raw side and the reader must agree on them for any answer to come back.
const link::FrameSettings kSettings{true, link::CheckMode::Fcs};
// The reader answers every request with these 16 bytes; each request carries only the first of
// them.
const link::Bytes kData(16, 0x5A);

// Answers every request frame with 16 data bytes.
class InstantReader {
public:
    // The port is created before the thread starts, so run() always finds a master descriptor to
    // read; without the port no benchmark can run, hence the abort.
    explicit InstantReader(int com)
    {
        if (!port_.create(com))
            std::abort();
        thread_ = std::thread([this] { run(); });
    }
    ~InstantReader()
    {
        // Raising the stop wakes the poll in run() through its descriptor, so the join returns
        // even while no request is pending.
        stop_.raise();
        thread_.join();
    }

private:
    void run()
    {
        // The splitter keeps an unfinished frame across reads, so a request that arrives in two
        // pieces is still answered once.
        link::FrameSplitter splitter;
        std::uint8_t buf[512];
        const int fd = port_.masterFd();
        for (;;) {
            // The poll waits with no timeout on the master and on the stop together; the stop is
            // checked first, so teardown wins even when request bytes are pending.
            pollfd p[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
            ::poll(p, 2, -1);
            if (p[1].revents)
                return;
            // A read that fails or returns nothing is fed as an empty view, which yields no frame,
            // and the loop polls again.
            const ssize_t n = ::read(fd, buf, sizeof buf);
            for (const auto& frame : splitter.feed(link::ByteView(buf, n > 0 ? static_cast<std::size_t>(n) : 0))) {
                const auto req = link::parseRequest(frame, kSettings);
                // The answer echoes the request's sequence number and command, so the requester
                // can match it to what it sent.
                const auto answer = link::buildAnswer(kSettings, req.sequence, req.command, kData);
                [[maybe_unused]] auto w = ::write(fd, answer.data(), answer.size());
            }
        }
    }

    platform::VirtualPort port_;
    platform::StopSignal stop_;
    std::thread thread_;
};

// Each iteration makes one raw round trip and one W_IO round trip, on two ports served
// alike, so both see the same machine load; the counters hold the mean of each and the ratio.
void BM_RoundTripPair(benchmark::State& state)
{
    TComInfo com{sizeof(TComInfo), kLibraryCom, {}, 115200, 1000, 1000, 100};
    TProtocolInfo proto{1, {}, 3};
    auto raw = platform::makeSerialPort();
    if (!W_SetPortParams(&com) || !raw->open(kRawCom, 115200)) {
        state.SkipWithError("ports");
        return;
    }
    W_SetProtocolParams(&proto);
    std::uint8_t answer[ZELK232_MAX_ANSWER];
    std::uint8_t buf[512];
    link::SequenceCounter seq;
    double rawNs = 0, libNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // The same command 0x51 and one data byte as the W_IO call below, with the next number
        // from this benchmark's own sequence counter.
        const auto req = link::buildRequest(kSettings, 0, seq.next(), 0x51, link::ByteView(kData.data(), 1));
        raw->writeAll(req.data(), req.size());
        // Reads until a chunk ends in the end byte; no answer within 1000 ms stops the benchmark.
        for (bool done = false; !done;) {
            const long n = raw->read(buf, sizeof buf, 1000);
            if (n <= 0) {
                state.SkipWithError("no raw answer");
                return;
            }
            done = buf[n - 1] == link::kEnd;
        }
        auto t1 = std::chrono::steady_clock::now();
        int32_t len = 0;
        // Sends 0x51 with the same one byte; any return other than 0 counts as failure, and len
        // receives the answer length.
        if (W_IO(0, 0x51, 1, kData.data(), &len, answer) != 0) {
            state.SkipWithError("W_IO failed");
            return;
        }
        auto t2 = std::chrono::steady_clock::now();
        // Ratio is total W_IO time over total raw time: raw 50 µs and W_IO 60 µs per iteration
        // give 1.20.
        rawNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        libNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["raw_ns"] = rawNs / n;
    state.counters["W_IO_ns"] = libNs / n;
    state.counters["ratio"] = libNs / rawNs;
    ratio = libNs / rawNs;
    com.Port = 0;
    W_SetPortParams(&com);
}

}  // namespace

int main(int argc, char** argv)
{
    bench::ScratchDir dir;
    if (!dir.publishPorts())
        return 1;
    int rc = 0;
    {
        // Both readers live in this scope, so their threads are stopped and joined after the ratio
        // is printed and before main returns.
        InstantReader libraryReader(kLibraryCom);
        InstantReader rawReader(kRawCom);
        benchmark::RegisterBenchmark("roundtrip_pair", BM_RoundTripPair)->MinTime(2.0);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        // printRatio returns false when ratio is still 0, as after a skipped run, so that also
        // sets rc to 1.
        if (!bench::printRatio("W_IO / raw round trip", ratio, 1.30))
            rc = 1;
    }
    return rc;
}
