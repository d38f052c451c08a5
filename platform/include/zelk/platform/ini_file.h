#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zelk::platform {

// Profile-file access in the manner of the INI files the tools keep their settings in:
// "[Section]" lines and "Key=Value" lines, section and key names compared without regard to
// case, values taken as they stand after the '='. The first line for a key wins.
//
// The file is parsed once and the result kept while the file stays as it was (same file,
// size and change times), so reading every key of a large file costs one pass over it, and
// a change made by another program is seen at the next read. Every write goes to the file
// at once, so several programs may share one file.
class IniFile {
public:
    explicit IniFile(std::string path);
    ~IniFile();
    // A copy names the same file and parses it afresh.
    IniFile(const IniFile& other);
    IniFile& operator=(const IniFile& other);

    const std::string& path() const { return path_; }

    // The value, or nothing when the file, the section or the key is missing.
    std::optional<std::string> read(const std::string& section, const std::string& key) const;
    // Sets the value, creating the file, the section or the key as needed and keeping every
    // other line as it was. Values are single lines: CR and LF are stored as blanks.
    bool write(const std::string& section, const std::string& key, const std::string& value) const;

    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal integer (leading '-' allowed); the default when missing or not a number.
    long long readInt(const std::string& section, const std::string& key, long long def) const;
    bool readBool(const std::string& section, const std::string& key, bool def) const;
    bool writeInt(const std::string& section, const std::string& key, long long value) const;
    bool writeBool(const std::string& section, const std::string& key, bool value) const;

    // How many times this object has read and parsed the file (reads served from an
    // earlier parse of the unchanged file do not count); for tests of the cache.
    std::size_t parseCount() const;

private:
    struct Cache;
    std::string path_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace zelk::platform
