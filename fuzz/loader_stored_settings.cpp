// The loader window's stored settings as it reads them back (from the registry on Windows, a
// settings file here, which anyone can edit): every value checked as it is read, the monitor's
// window placement taken only when whole; the settings file's text as anyone may have edited
// it; and what is typed into its fields, filtered.
#include <fuzzer/FuzzedDataProvider.h>
#include <map>
#include <string>

#include "zelk/loader/loader_settings.h"
#include "zelk/loader/settings_file.h"
#include "zelk/loader/stored_settings.h"
#include "zelk/loader/window_logic.h"

using namespace zelk;
using namespace zelk::loader;

namespace {

// Every key answers with what the input gives: a number, a text or bytes, or nothing.
class FuzzedStore final : public SettingsStore {
public:
    explicit FuzzedStore(FuzzedDataProvider& in) : in_(in) {}
    std::optional<long long> number(const std::string&) const override
    {
        if (in_.ConsumeBool())
            return std::nullopt;
        return in_.ConsumeIntegral<long long>();
    }
    std::optional<std::string> text(const std::string&) const override
    {
        if (in_.ConsumeBool())
            return std::nullopt;
        return in_.ConsumeRandomLengthString(40);
    }
    std::optional<Bytes> binary(const std::string&) const override
    {
        if (in_.ConsumeBool())
            return std::nullopt;
        return in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 64));
    }
    bool setNumber(const std::string&, long long) override { return true; }
    bool setText(const std::string&, const std::string&) override { return true; }
    bool setBinary(const std::string&, const Bytes&) override { return true; }

private:
    FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    FuzzedStore store(in);
    StoredSettings stored(store);
    LoaderSettings settings;
    stored.load(settings);
    stored.addTimeout();
    if (const auto p = stored.monitorPosition()) {
        // A placement taken is one that encodes back to a whole record.
        if (!WindowPlacement::decode(p->encode()))
            __builtin_trap();
    }
    const std::string typed = in.ConsumeRandomLengthString(64);
    const int caret = in.ConsumeIntegralInRange<int>(-1, 70);
    for (bool (*allowed)(char) : {isDigit, isHexDigit, isAddressChar}) {
        const FilteredText f = filterText(typed, caret, 15, allowed);
        if (f.text.size() > 15 || f.caret < 0 || f.caret > static_cast<int>(f.text.size()))
            __builtin_trap();
        for (char c : f.text)
            if (!allowed(c))
                __builtin_trap();
    }
    ipPortFromField(typed);

    // The settings file as anyone may have edited it: read every way, and what is set in it
    // reads back as set, whatever stood around it.
    SettingsText file(in.ConsumeRandomLengthString(2048));
    const std::string key = in.ConsumeBool() ? "Settings/StrIp" : "Settings/Screen/IoMonitor/Position";
    file.value(key);
    file.number(key);
    file.binary(key);
    // Texts of seven-bit characters, controls, quotes and escapes among them; what is no UTF-8
    // has no text to come back as.
    std::string text = in.ConsumeRandomLengthString(32);
    for (char& c : text)
        c &= 0x7F;
    const Bytes bytes = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 48));
    file.setText("Settings/StrIp", text);
    file.setBinary("Settings/Screen/IoMonitor/Position", bytes);
    const SettingsText back(file.text());
    if (back.value("Settings/StrIp") != text || back.binary("Settings/Screen/IoMonitor/Position") != bytes)
        __builtin_trap();
    commandLineFirmware({"bootloader", typed, in.ConsumeRemainingBytesAsString()});
    return 0;
}
