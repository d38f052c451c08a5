// Request frames as the simulated boot-loader device decodes them (unescaped first, as it
// receives them), with the device's options taken from the input: sector size, check kinds,
// authorisation, segments. Frames built by the loader's own encoder go deeper than raw bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/loader/frame.h"
#include "zelk/sim/boot_device.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    sim::BootDeviceConfig config;
    config.sectorExp = in.ConsumeIntegralInRange<std::uint8_t>(0, 16);
    config.fullWrite = in.ConsumeBool();
    config.checkKinds = in.ConsumeIntegral<std::uint8_t>();
    config.wantsAuth = in.ConsumeBool();
    config.authMode = in.ConsumeIntegral<std::uint8_t>();
    config.segments = in.ConsumeIntegral<std::uint8_t>();
    config.memorySize = in.ConsumeIntegralInRange<std::uint32_t>(0x400, 0x20000);
    sim::BootDevice device(config);
    while (in.remaining_bytes() > 0) {
        if (in.ConsumeBool()) {
            const auto command = in.ConsumeIntegral<std::uint8_t>();
            const auto address = in.ConsumeIntegral<std::uint16_t>();
            const auto body = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 1100));
            const Bytes frame = loader::buildRequest(command, address, body.data(), body.size());
            device.handle(frame.data(), frame.size());
        } else {
            const auto raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300));
            const Bytes frame = sim::unescape(raw.data(), raw.size());
            device.handle(frame.data(), frame.size());
        }
    }
    return 0;
}
