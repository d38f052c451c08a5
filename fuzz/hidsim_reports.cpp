// Reports as the simulated HID reader takes them from a host: feature reports written (the
// configuration record among them), feature and input reports asked for with any id and length.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/hidsim/hid_device_model.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    hidsim::HidDeviceModel model = in.ConsumeBool() ? hidsim::makeReaderModel() : hidsim::makeKeyboardModel("ZELK");
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: model.setFeature(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300))); break;
        case 1:
            model.getFeature(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegralInRange<std::size_t>(0, 400));
            break;
        default:
            model.getInput(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegralInRange<std::size_t>(0, 400));
            break;
        }
    }
    return 0;
}
