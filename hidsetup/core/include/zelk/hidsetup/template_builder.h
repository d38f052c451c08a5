#pragma once
// The output template's items ("%01.D": the reader types bytes of the card's identifier in
// place of an item) as the string constructor builds them, and the saved templates.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zelk::platform {
class IniStore;
}

namespace zelk::hidsetup {

// In the order of the list "Показывать как:".
enum class Representation { Hex, Decimal, Octal, Text, Raw, Hidden };
inline constexpr int kRepresentations = 6;
// The list's texts, UTF-8.
extern const std::array<const char*, kRepresentations> kRepresentationNames;

struct TemplateItem {
    int startByte = 0;  // 0..9, 0 the least significant byte
    int byteCount = 2;  // 1..10
    Representation representation = Representation::Hex;
    bool bitReverse = false;
    bool byteReverse = false;
    bool keepZeros = false;  // "Сохранять лидирующие нули"
};

// The item text; numbers outside their ranges are clamped so that each stays one digit.
std::string BuildTemplateItem(const TemplateItem& item);
// The template with the item appended; nothing when the result would not fit the record's
// 112 bytes (or holds a character the record cannot carry).
std::optional<std::string> AppendTemplateItem(const std::string& templ, const std::string& item);

// The INI section of the saved templates: keys "0", "1", ... without gaps.
inline constexpr const char* kTemplatesSection = "FStrings";
// Keys 0, 1, ... up to the first missing one; one empty entry when there is none.
std::vector<std::string> LoadSavedTemplates(const platform::IniStore& ini);
// Writes under the first missing key, which the INI's lock keeps from a second program saving
// at once; its number, or nothing when the file cannot be read or written. A template comes
// back from LoadSavedTemplates() byte for byte, blanks at its ends and line ends included.
std::optional<int> SaveTemplate(const platform::IniStore& ini, const std::string& text);

}  // namespace zelk::hidsetup
