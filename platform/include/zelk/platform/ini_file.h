#pragma once
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "zelk/platform/ini_store.h"

namespace zelk::platform {

// Profile-file access in the manner of the INI files the tools keep their settings in:
// "[Section]" lines and "Key=Value" lines, section and key names compared without regard to
// case, values taken as they stand after the '='. The first line for a key wins.
//
// The file is parsed once and the result kept while the file stays as it was (same file,
// size and change times), so reading every key of a large file costs one pass over it, and
// a change made by another program is seen at the next read. Every write goes to the file
// at once, whole (a new file renamed over the old one), under the file's lock, so several
// programs may share one file. A file that exists but cannot be read is never written over.
class IniFile final : public IniStore {
public:
    explicit IniFile(std::string path);
    ~IniFile() override;
    // A copy names the same file and parses it afresh.
    IniFile(const IniFile& other);
    IniFile& operator=(const IniFile& other);

    const std::string& path() const { return path_; }

    // Nothing also when the file is missing.
    std::optional<std::string> read(const std::string& section, const std::string& key) const override;
    // Creates the file as needed and keeps every other line as it was.
    bool write(const std::string& section, const std::string& key, const std::string& value) const override;
    std::optional<int> writeNextNumbered(const std::string& section, const std::string& value) const override;

    // How many times this object has read and parsed the file (reads served from an
    // earlier parse of the unchanged file do not count); for tests of the cache.
    std::size_t parseCount() const;

private:
    struct Cache;
    // The file's text with its lock held, or nothing when it exists and cannot be read.
    class Locked;
    bool writeLocked(const Locked& file, const std::string& section, const std::string& key,
                     const std::string& value) const;
    std::string path_;
    std::unique_ptr<Cache> cache_;
};

}  // namespace zelk::platform
