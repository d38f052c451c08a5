// What HID devices tell the setup tool, as the reader class and the setup session take it:
// identities, strings, report descriptors, feature and input reports of up to four devices,
// every answer from the input. Runs the reader search by its match profile, the record read,
// the manual test report, a record write and queued input reads.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/hidsetup/setup_session.h"
#include "zelk/hidsim/hid_device_model.h"

using namespace zelk;
using namespace zelk::hidsetup;

namespace {

// A device whose every answer is taken from the input; a call made after the input ran out
// fails, as a device that has gone.
class FuzzedHandle final : public platform::HidHandle {
public:
    // Keeps only a reference to the provider, so the provider must outlive every handle made from
    // it; the handles and the system all draw from the same input in call order.
    explicit FuzzedHandle(FuzzedDataProvider& in) : in_(in) {}

    std::optional<platform::HidAttributes> attributes() override
    {
        // Every call first spends input on answers(), so a handle with no input left gives no
        // attributes.
        if (!answers())
            return std::nullopt;
        // The two 16-bit values are drawn in argument order, first field first.
        return platform::HidAttributes{in_.ConsumeIntegral<std::uint16_t>(), in_.ConsumeIntegral<std::uint16_t>()};
    }
    std::optional<std::u16string> string(platform::HidString) override
    {
        if (!answers())
            return std::nullopt;
        // Often the maker's string, so that the search goes on to the descriptor and reports.
        if (in_.ConsumeBool())
            return std::u16string(u"ZELK (www.zelk.ru)");
        // A length from 0 to 127 code units, each drawn from the input; once the input runs out,
        // each unit drawn is 0.
        std::u16string s(in_.ConsumeIntegralInRange<std::size_t>(0, 127), u'\0');
        for (auto& c : s)
            c = in_.ConsumeIntegral<char16_t>();
        return s;
    }
    std::optional<Bytes> reportDescriptor() override
    {
        if (!answers())
            return std::nullopt;
        // Half the time the simulated reader's own descriptor, so that parsing succeeds and the
        // report calls are reached; otherwise up to 400 raw bytes.
        if (in_.ConsumeBool())
            return readerDescriptor();
        return in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 400));
    }
    bool setFeature(const std::uint8_t*, std::size_t) override { return answers(); }
    bool getFeature(std::uint8_t* report, std::size_t length) override { return fill(report, length); }
    bool getInputReport(std::uint8_t* report, std::size_t length) override { return fill(report, length); }
    platform::HidRead readInput(std::uint8_t* buffer, std::size_t length, int, std::size_t* received) override
    {
        *received = 0;
        if (in_.remaining_bytes() == 0)
            return platform::HidRead::Gone;
        // A value from 0 to 4 is cast to a read result; bytes are copied only when it equals Ok,
        // and every other result leaves received at 0.
        const auto result = static_cast<platform::HidRead>(in_.ConsumeIntegralInRange<int>(0, 4));
        if (result == platform::HidRead::Ok) {
            // At most length bytes, so the copy never runs past the caller's buffer.
            const auto bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, length));
            std::copy(bytes.begin(), bytes.end(), buffer);
            *received = bytes.size();
        }
        return result;
    }
    void cancelRead() override {}
    std::size_t inputQueueLength() const override { return 64; }
    bool setInputQueueLength(std::size_t) override { return answers(); }

private:
    // Built once on first use and shared by every run and every handle.
    static const Bytes& readerDescriptor()
    {
        static const Bytes d = hidsim::makeReaderModel().descriptor;
        return d;
    }
    // False with no input left; otherwise one value in 0..7 is drawn, and only 0 fails, so with
    // even input about one call in eight fails.
    bool answers() { return in_.remaining_bytes() > 0 && in_.ConsumeIntegralInRange<int>(0, 7) != 0; }
    bool fill(std::uint8_t* report, std::size_t length)
    {
        if (!answers())
            return false;
        // A short answer fills only the front of the report and leaves the rest as the caller set
        // it.
        const auto bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, length));
        std::copy(bytes.begin(), bytes.end(), report);
        return true;
    }

    FuzzedDataProvider& in_;
};

class FuzzedSystem final : public platform::HidSystem {
public:
    explicit FuzzedSystem(FuzzedDataProvider& in) : in_(in) {}
    std::vector<std::string> devicePaths() override
    {
        // Zero to four paths, named hid0 to hid3 by index.
        std::vector<std::string> paths(in_.ConsumeIntegralInRange<std::size_t>(0, 4));
        for (std::size_t i = 0; i < paths.size(); ++i)
            paths[i] = "hid" + std::to_string(i);
        return paths;
    }
    std::unique_ptr<platform::HidHandle> peek(const std::string&) override
    {
        // When the input runs out there is no device to look at, and the search finds nothing.
        if (in_.remaining_bytes() == 0 || !in_.ConsumeBool())
            return nullptr;
        return std::make_unique<FuzzedHandle>(in_);
    }

protected:
    std::unique_ptr<platform::HidHandle> openDevice(const std::string&, platform::HidOpenFailure& why) override
    {
        if (in_.remaining_bytes() == 0 || !in_.ConsumeBool()) {
            // With no input left ConsumeBool gives false, so the failure reported is Failed.
            why = in_.ConsumeBool() ? platform::HidOpenFailure::Busy : platform::HidOpenFailure::Failed;
            return nullptr;
        }
        return std::make_unique<FuzzedHandle>(in_);
    }

private:
    FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzedSystem system(in);
    readerlink::ReaderLink link(hidsetup::kSerialLinkPolicy);
    {
        // The session lives only inside this block, so it ends before the reader class below opens
        // devices through the same system.
        SetupSession session(system, link);
        session.setWays(true, false);
        const SearchOutcome found = session.search();
        if (found.recordRead)
            ShowConfigRecord(found.record);
        std::uint8_t code = 0;
        session.manualReport(code);
        // Writes whatever record the search left, whether or not recordRead was set.
        session.write(found.record);
    }

    // The reader class on its own, with a profile from the input.
    CHIDDevice device(system);
    device.VendorProductTest = in.ConsumeBool();
    device.UsageTest = in.ConsumeBool();
    // Half the time the vendor page 0xFF00, otherwise any page.
    device.UsagePage = in.ConsumeBool() ? 0xFF00 : in.ConsumeIntegral<std::uint16_t>();
    device.Usage = in.ConsumeIntegralInRange<std::uint16_t>(0, 2);
    // A draw of 3 out of 0..3 gives kWholeString, one time in four; otherwise a count from 0 to
    // 255.
    device.ProductCount =
        in.ConsumeIntegralInRange<std::uint16_t>(0, 3) == 3 ? kWholeString : in.ConsumeIntegral<std::uint8_t>();
    device.ProductTemplate = in.ConsumeRandomLengthString(200);
    device.ReadTimeout = 0;
    // Without a kHidOk open, none of the reads or reports below are tried.
    if (device.Open(in.ConsumeIntegralInRange<int>(0, 3), in.ConsumeIntegralInRange<std::uint32_t>(0, 80)) != kHidOk)
        return 0;
    std::array<std::uint8_t, kReportBuffer> buffer{};
    const auto length = in.ConsumeIntegralInRange<std::size_t>(0, buffer.size());
    std::size_t received = 0;
    device.ReadInput(buffer, length, in.ConsumeIntegralInRange<std::uint32_t>(0, 70), received);
    // The first byte is set from the input before the feature calls, whatever the read left there.
    buffer[0] = in.ConsumeIntegral<std::uint8_t>();
    device.GetFeature(buffer, length);
    device.SetFeature(buffer, length);
    device.Close();
    return 0;
}
