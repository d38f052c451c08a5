// Lines on bootsim's control channel: faults switched, cleared and listed, with values as its
// command line writes them.
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "zelk/sim/boot_sim_server.h"

using namespace zelk::sim;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    BootSimServer server(BootDeviceConfig{}, BootSimOptions{});
    while (in.remaining_bytes() > 0) {
        const std::string reply = server.control(in.ConsumeRandomLengthString(120));
        if (!reply.starts_with("ok") && !reply.starts_with("error"))
            __builtin_trap();
    }
    // Whatever was switched on, the listing reads back as faults.
    if (!server.control("faults").starts_with("ok "))
        __builtin_trap();
    return 0;
}
