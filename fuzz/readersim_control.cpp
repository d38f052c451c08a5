// Lines on the simulator's control channel as it parses them: cards made, removed and listed,
// settings set and read, faults queued. The commands that name files (put, save) are left out:
// they would write wherever the fuzzer points them.
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "zelk/readersim/simulator.h"

using namespace zelk::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    Simulator simulator(SimulatorOptions{});
    while (in.remaining_bytes() > 0) {
        const std::string line = in.ConsumeRandomLengthString(120);
        const auto first = line.find_first_not_of(" \t\r");
        if (first != std::string::npos && (line.compare(first, 3, "put") == 0 || line.compare(first, 4, "save") == 0))
            continue;
        const std::string reply = simulator.control(line);
        if (!reply.starts_with("ok") && !reply.starts_with("error"))
            __builtin_trap();
    }
    return 0;
}
