#include "zelk/platform/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace zelk::platform {

namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool sameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool loadLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return true;
}

// "[Name]" -> Name; otherwise nothing.
std::optional<std::string> sectionName(const std::string& line)
{
    const std::string t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

bool keyMatches(const std::string& line, const std::string& key, std::string* value)
{
    const auto eq = line.find('=');
    if (eq == std::string::npos || !sameName(trim(line.substr(0, eq)), key))
        return false;
    if (value)
        *value = trim(line.substr(eq + 1));
    return true;
}

}  // namespace

std::optional<std::string> IniFile::read(const std::string& section, const std::string& key) const
{
    std::vector<std::string> lines;
    if (!loadLines(path_, lines))
        return std::nullopt;
    bool inSection = false;
    for (const auto& line : lines) {
        if (auto name = sectionName(line)) {
            inSection = sameName(*name, section);
            continue;
        }
        std::string value;
        if (inSection && keyMatches(line, key, &value))
            return value;
    }
    return std::nullopt;
}

bool IniFile::write(const std::string& section, const std::string& key, const std::string& rawValue) const
{
    std::string value = rawValue;
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::vector<std::string> lines;
    loadLines(path_, lines);

    std::size_t insertAt = lines.size();
    bool found = false, sectionSeen = false, inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i])) {
            if (inSection)
                break;
            inSection = sameName(*name, section);
            if (inSection) {
                sectionSeen = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (keyMatches(lines[i], key, nullptr)) {
            lines[i] = key + "=" + value;
            found = true;
            break;
        }
        if (!trim(lines[i]).empty())
            insertAt = i + 1;
    }
    if (!found) {
        if (!sectionSeen) {
            if (!lines.empty() && !trim(lines.back()).empty())
                lines.emplace_back();
            lines.push_back("[" + section + "]");
            insertAt = lines.size();
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), key + "=" + value);
    }

    // Written beside and renamed over the file, so a reader never sees half a file.
    const std::string tmp = path_ + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        for (const auto& l : lines)
            out << l << "\r\n";
        if (!out.flush())
            return false;
    }
    if (std::rename(tmp.c_str(), path_.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

std::string IniFile::readString(const std::string& section, const std::string& key, const std::string& def) const
{
    return read(section, key).value_or(def);
}

long long IniFile::readInt(const std::string& section, const std::string& key, long long def) const
{
    const auto v = read(section, key);
    if (!v || v->empty())
        return def;
    long long n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    return ec == std::errc() && end == v->data() + v->size() ? n : def;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool def) const
{
    return readInt(section, key, def ? 1 : 0) != 0;
}

bool IniFile::writeInt(const std::string& section, const std::string& key, long long value) const
{
    return write(section, key, std::to_string(value));
}

bool IniFile::writeBool(const std::string& section, const std::string& key, bool value) const
{
    return write(section, key, value ? "1" : "0");
}

}  // namespace zelk::platform
