/*
 * Keeps settings in a map keyed by folded section and key names, so a read finds a value whatever
 * the case or outer blanks of the names it was written with.
 */
#include "zelk/testsupport/fakes.h"

#include <algorithm>
#include <cctype>

namespace zelk::testsupport {

std::string MemoryIni::fold(std::string s)
{
    // Outer blanks do not count, as in a profile file's "  Key  =".
    const auto first = s.find_first_not_of(' ');
    // From the first to the last non-blank, e.g. "  Key  " gives first 2, last 4, length 3, so
    // "Key"; an all-blank name folds to empty.
    s = first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') - first + 1);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::optional<std::string> MemoryIni::read(const std::string& section, const std::string& key) const
{
    const auto it = values_.find({fold(section), fold(key)});
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

bool MemoryIni::write(const std::string& section, const std::string& key, const std::string& value) const
{
    if (readOnly_)
        return false;
    std::string line = value;
    // Line breaks become blanks, so "a\r\nb" is kept as "a  b".
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    values_[{fold(section), fold(key)}] = line;
    return true;
}

}  // namespace zelk::testsupport
