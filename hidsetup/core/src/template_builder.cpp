#include "zelk/hidsetup/template_builder.h"

#include <algorithm>

#include "zelk/common/code_page.h"
#include "zelk/hidsetup/config_record.h"
#include "zelk/platform/ini_store.h"

namespace zelk::hidsetup {

const std::array<const char*, kRepresentations> kRepresentationNames = {
    "Шестнадцатиричный",
    "Десятичный",
    "Восьмеричный",
    "Текст",
    "Не преобразовывать (нетекстовый формат)",
    "Не выводить (для расчета контрольных сумм)",
};

namespace {

// The letter of each representation; hexadecimal has none.
constexpr std::array<const char*, kRepresentations> kLetters = {"", "f", "i", "g", "h", "l"};

// Values are UTF-8; one that is not comes from the Windows program's INI file, which keeps
// them in windows-1251.
std::string savedText(const std::string& value)
{
    const std::u32string cps = common::decodeUtf8(value);
    const bool broken =
        std::find(cps.begin(), cps.end(), U'\uFFFD') != cps.end() && value.find("\xEF\xBF\xBD") == std::string::npos;
    return broken ? common::cp1251ToUtf8(value) : value;
}

// A template goes into the INI as it stands, unless the profile file would change it on its
// way back (line ends, blanks or tabs at either end) or it stands in double quotes itself; such
// a one is written in double quotes, with CR, LF and the backslash escaped.
bool needsQuotes(std::string_view t)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return t.find_first_of("\r\n") != std::string_view::npos ||
           (!t.empty() && (blank(t.front()) || blank(t.back()))) ||
           (t.size() >= 2 && t.front() == '"' && t.back() == '"');
}

std::string iniValue(const std::string& text)
{
    if (!needsQuotes(text))
        return text;
    std::string out = "\"";
    for (const char c : text)
        out += c == '\r' ? "\\r" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    return out + "\"";
}

std::string templateOf(const std::string& value)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return value;
    std::string out;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        const char next = i + 2 < value.size() ? value[i + 1] : '\0';
        if (value[i] == '\\' && (next == 'r' || next == 'n' || next == '\\')) {
            out += next == 'r' ? '\r' : next == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

}  // namespace

std::string BuildTemplateItem(const TemplateItem& item)
{
    std::string s = "%";
    s += static_cast<char>('0' + std::clamp(item.startByte, 0, 9));
    s += static_cast<char>('0' + std::clamp(item.byteCount, 1, 10) - 1);
    const int rep = std::clamp(static_cast<int>(item.representation), 0, kRepresentations - 1);
    s += kLetters[static_cast<std::size_t>(rep)];
    if (item.bitReverse || item.byteReverse)
        s += static_cast<char>(0x61 + (item.bitReverse ? 1 : 0) + (item.byteReverse ? 2 : 0));
    // "." fixes the width the other way round for the two numeric forms: hexadecimal keeps its
    // leading zeros unless marked, decimal only when marked.
    const auto r = static_cast<Representation>(rep);
    if ((r == Representation::Hex && !item.keepZeros) || (r == Representation::Decimal && item.keepZeros))
        s += '.';
    s += 'D';
    return s;
}

std::optional<std::string> AppendTemplateItem(const std::string& templ, const std::string& item)
{
    std::string out = templ + item;
    const auto n = recordBytes(out);
    if (!n || *n > kTemplateLength)
        return std::nullopt;
    return out;
}

std::vector<std::string> LoadSavedTemplates(const platform::IniStore& ini)
{
    std::vector<std::string> out;
    for (int i = 0;; ++i) {
        const auto v = ini.read(kTemplatesSection, std::to_string(i));
        if (!v)
            break;
        out.push_back(templateOf(savedText(*v)));
    }
    if (out.empty())
        out.emplace_back();
    return out;
}

std::optional<int> SaveTemplate(const platform::IniStore& ini, const std::string& text)
{
    return ini.writeNextNumbered(kTemplatesSection, iniValue(text));
}

}  // namespace zelk::hidsetup
