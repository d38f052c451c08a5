// The RF chip's texts and answers: the EEPROM memo, preset memos and register fields as typed,
// the chip image file of the simulated reader, and reader answers to the chip commands fed to
// the chip tools and the configuration update.
#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "fuzzed_reader_link.h"
#include "zelk/readersim/rf_chip.h"
#include "zelk/terminal/rfic_model.h"

using namespace zelk;
using namespace zelk::terminal;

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

    fuzz::FuzzedReaderLink link(in);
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
