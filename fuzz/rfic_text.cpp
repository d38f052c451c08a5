// The RF chip's texts and answers: the EEPROM memo, preset memos and register fields as typed,
// the chip image file of the simulated reader, and reader answers to the chip commands fed to
// the chip tools and the configuration update.
#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "zelk/readersim/rf_chip.h"
#include "zelk/terminal/rfic_model.h"

using namespace zelk;
using namespace zelk::terminal;

namespace {

// Answers every command with the next piece of the input.
class FuzzLink : public ReaderLink {
public:
    explicit FuzzLink(FuzzedDataProvider& in) : in_(in) {}
    bool setPortParams(TComInfo) override { return true; }
    bool setIPParams(std::int32_t, const sockaddr_in&) override { return true; }
    void setProtocolParams(TProtocolInfo) override {}
    std::uint8_t io(std::uint8_t, std::uint8_t, std::int32_t, const std::uint8_t*, std::int32_t* answerLen,
                    std::uint8_t* answer) override
    {
        const std::uint8_t code = in_.ConsumeBool() ? 0 : in_.ConsumeIntegral<std::uint8_t>();
        const auto bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 40));
        std::copy(bytes.begin(), bytes.end(), answer);
        *answerLen = static_cast<std::int32_t>(bytes.size());
        return code;
    }

private:
    FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(1200);

    if (const auto image = parseEepromText(text)) {
        // What the memo shows again parses to the same image.
        if (parseEepromText(formatEeprom(*image)) != image)
            __builtin_trap();
    }
    if (const auto set = parseRegisterSet(text)) {
        if (parseRegisterSet(formatRegisterSet(*set)) != set)
            __builtin_trap();
    }
    RegisterFieldTexts fields;
    for (std::size_t i = 0; i < fields.size(); ++i)
        fields[i] = text.substr(std::min(text.size(), i * 3), 3);
    if (const auto set = parseRegisterFields(fields))
        if (parseRegisterFields(registerFieldTexts(*set)) != set)
            __builtin_trap();
    sim::RfChip::Eeprom eeprom{};
    sim::RfChip::parseImage(text, eeprom, nullptr);

    FuzzLink link(in);
    CommandExchange ex(link);
    RficModel model(ex);
    model.readEeprom();
    model.verifyEeprom(text);
    model.storeFields(text, fields, in.ConsumeIntegralInRange<std::size_t>(0, 3));
    model.readRegister(in.ConsumeIntegral<std::uint8_t>());
    model.identify();
    model.revision();
    RficUpdateSettings settings;
    settings.pass = text;
    settings.banks[1].on = true;
    settings.banks[2] = {true, RficProtocol::Iso15693, in.ConsumeIntegralInRange<int>(0, 63)};
    RficUpdate update;
    const RficChip chip = static_cast<RficChip>(in.ConsumeIntegralInRange<int>(0, 5));
    if (update.begin(model, ex, settings, chip) == RficUpdate::Result::Busy)
        for (int i = 0; i < 40 && update.step() == RficUpdate::Result::Busy; ++i) {
        }
    return 0;
}
