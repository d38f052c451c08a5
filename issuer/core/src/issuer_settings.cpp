/*
 * Helpers for the issuer's settings. They resolve the interface format, filter and parse hex key
 * and mask text, format keys and masks back as dotted hex, and decide which controls are enabled.
 * InterfaceOf returns either a table entry or the custom bit length with its parity flags.
 * ParseHex is the parser under ParseKey and ParseMask. WithNumberModeRules and ControlEnabled both
 * follow RulesForNumberMode, so a mode without number fields both disables those fields and turns
 * counting off.
 */
#include "zelk/issuer/issuer_settings.h"

#include <algorithm>

#include "text_format.h"
#include "zelk/common/hex.h"

namespace zelk::issuer {

std::optional<int> FindStandardFormat(int bitLength, std::uint8_t flags)
{
    // This is a linear search: the first entry matching both bit length and flags wins, and no
    // match gives nullopt.
    for (std::size_t i = 0; i < kStandardFormats.size(); ++i)
        if (kStandardFormats[i].bitLength == bitLength && kStandardFormats[i].flags == flags)
            return static_cast<int>(i);
    return std::nullopt;
}

InterfaceFormat InterfaceOf(const IssuerSettings& s)
{
    // An index outside the table falls back to the custom fields, as if no standard format were
    // chosen.
    if (s.standardFormat && s.standardFormatIndex >= 0 &&
        s.standardFormatIndex < static_cast<int>(kStandardFormats.size())) {
        const StandardFormat& f = kStandardFormats[static_cast<std::size_t>(s.standardFormatIndex)];
        return {f.bitLength, f.flags};
    }
    // Only the parity bits of interfaceFlags are kept.
    return {s.bitLength, static_cast<std::uint8_t>(s.interfaceFlags & kParityFlags)};
}

char KeyBoxCharacter(char typed)
{
    // Lower-case letters are raised first, so 'a'..'f' pass as hex digits; backspace and the
    // separators are kept too.
    const char c = typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed;
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ' ' || c == '\b' || c == '.' || c == '-';
    return kept ? c : '\0';
}

std::size_t ParseHex(std::string_view text, std::uint8_t* out, std::size_t maxCount)
{
    static constexpr std::string_view kSeparators = "\n\r ,-.";
    // The output is zeroed first, so bytes past those parsed read 0; for example, a mask text "ff"
    // gives ff followed by zeros.
    std::fill_n(out, maxCount, std::uint8_t{0});
    // Whatever is neither a digit nor a separator ends the text, a lone digit before it still
    // counting as a byte: cut the text there and let the shared scanner do the rest.
    const std::size_t end =
        std::find_if(text.begin(), text.end(),
                     [](char c) { return common::hexValue(c) < 0 && kSeparators.find(c) == std::string_view::npos; }) -
        text.begin();
    common::HexSyntax syntax;
    syntax.separators = kSeparators;
    syntax.loneDigit = common::HexSyntax::LoneDigit::Byte;
    const common::HexScan scan = common::scanHex(text.substr(0, end), syntax, maxCount);
    std::copy(scan.bytes.begin(), scan.bytes.end(), out);
    return scan.bytes.size();
}

std::optional<Key> ParseKey(std::string_view text)
{
    Key key{};
    // A text with fewer bytes than the key holds is refused.
    if (ParseHex(text, key.data(), key.size()) < key.size())
        return std::nullopt;
    return key;
}

Mask ParseMask(std::string_view text)
{
    Mask mask{};
    // A short mask is accepted, with its missing bytes left 0.
    ParseHex(text, mask.data(), mask.size());
    return mask;
}

namespace {

std::string Dotted(const std::uint8_t* bytes, std::size_t count)
{
    std::string s;
    for (std::size_t i = 0; i < count; ++i) {
        // A dot goes between bytes only, so bytes 01 AB print as "01.ab".
        if (i)
            s += '.';
        s += Format("%2.2x", bytes[i]);
    }
    return s;
}

}  // namespace

std::string FormatKey(const Key& key)
{
    return Dotted(key.data(), key.size());
}

std::string FormatMask(const Mask& mask)
{
    return Dotted(mask.data(), mask.size());
}

IssuerSettings WithNumberModeRules(IssuerSettings settings)
{
    if (!RulesForNumberMode(settings.numberMode).numberFields)
        settings.increment = false;
    return settings;
}

bool ControlEnabled(IssuerControl control, const IssuerSettings& s, bool locked)
{
    // When locked, a listed control and the three format-group controls are disabled before the
    // mode rules are consulted.
    if (locked && std::find(kLockedControls.begin(), kLockedControls.end(), control) != kLockedControls.end())
        return false;
    const bool insideFormatGroup = control == IssuerControl::StandardFormatList ||
                                   control == IssuerControl::CustomBitLength || control == IssuerControl::ParityBoxes;
    if (locked && insideFormatGroup)
        return false;
    const NumberModeRules rules = RulesForNumberMode(s.numberMode);
    switch (control) {
    case IssuerControl::WorkCardButton: return rules.workCardButton;
    case IssuerControl::Facility:
    case IssuerControl::Code:
    case IssuerControl::Mask:
    case IssuerControl::Increment: return rules.numberFields;
    // The standard list and the custom bit length and parity boxes exclude each other through
    // standardFormat.
    case IssuerControl::StandardFormatList: return s.standardFormat;
    case IssuerControl::CustomBitLength:
    case IssuerControl::ParityBoxes: return !s.standardFormat;
    default: return true;
    }
}

}  // namespace zelk::issuer
