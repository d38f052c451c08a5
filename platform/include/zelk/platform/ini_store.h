#pragma once
// Settings kept as sections of "key=value" pairs, with the typed reads and writes every tool
// uses. IniFile keeps them in a profile file; tests use an in-memory store with the same rules.
#include <optional>
#include <string>

namespace zelk::platform {

class IniStore {
public:
    virtual ~IniStore() = default;

    // The value, or nothing when the section or the key is missing. Section and key names
    // compare without regard to case.
    virtual std::optional<std::string> read(const std::string& section, const std::string& key) const = 0;
    // Sets the value, creating the section or the key as needed. Values are single lines: CR
    // and LF are stored as blanks. False when the store cannot be written.
    virtual bool write(const std::string& section, const std::string& key, const std::string& value) const = 0;

    std::string readString(const std::string& section, const std::string& key, const std::string& def) const;
    // Decimal integer (leading '-' allowed); the default when missing or not a number.
    long long readInt(const std::string& section, const std::string& key, long long def) const;
    bool readBool(const std::string& section, const std::string& key, bool def) const;
    bool writeInt(const std::string& section, const std::string& key, long long value) const;
    bool writeBool(const std::string& section, const std::string& key, bool value) const;

    // Writes `value` under the first of the keys "0", "1", ... that the section lacks and gives
    // that number; nothing when the store cannot be read or written. A file store looks and
    // writes under one lock, so two programs adding at once never take the same key.
    virtual std::optional<int> writeNextNumbered(const std::string& section, const std::string& value) const;
};

}  // namespace zelk::platform
