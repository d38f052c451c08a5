#pragma once
#include <optional>
#include <string>

namespace zelk::platform {

// Profile-file access in the manner of the INI files the tools keep their settings in:
// "[Section]" lines and "Key=Value" lines, section and key names compared without regard to
// case, values taken as they stand after the '='. Every call opens the file, does its one
// read or write and closes it again, so several programs may share one file.
class IniFile {
public:
    explicit IniFile(std::string path) : path_(std::move(path)) {}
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

private:
    std::string path_;
};

}  // namespace zelk::platform
