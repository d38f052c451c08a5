// The simulated HID reader's inputs: reports as it takes them from a host (feature reports
// written, the configuration record among them; feature and input reports asked for with any
// id and length), lines of its control channel, and the record file it starts from.
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/hidsim/hid_device_model.h"
#include "zelk/hidsim/hid_sim_server.h"

using namespace zelk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
        hidsim::HidDeviceModel model = in.ConsumeBool() ? hidsim::makeReaderModel() : hidsim::makeKeyboardModel("ZELK");
        while (in.remaining_bytes() > 0) {
            switch (in.ConsumeIntegralInRange<int>(0, 2)) {
            case 0:
                model.setFeature(in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 300)));
                break;
            case 1:
                model.getFeature(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegralInRange<std::size_t>(0, 400));
                break;
            default:
                model.getInput(in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegralInRange<std::size_t>(0, 400));
                break;
            }
        }
        break;
    }
    case 1: {
        // Never started: no socket is made, so plug and unplug change only the server's state.
        hidsim::HidSimServer server("");
        server.addDevice(hidsim::makeReaderModel());
        server.addDevice(hidsim::makeKeyboardModel("ZELK"));
        while (in.remaining_bytes() > 0)
            server.control(in.ConsumeRandomLengthString(300));
        break;
    }
    default: {
        std::array<std::uint8_t, hidsim::kReaderReportLength> record{};
        std::string error;
        hidsim::parseRecordText(in.ConsumeRemainingBytesAsString(), record, &error);
        break;
    }
    }
    return 0;
}
