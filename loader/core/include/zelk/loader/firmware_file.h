#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelk/loader/loader_settings.h"

namespace zelk::loader {

inline constexpr int kMaxBlocks = 100;
inline constexpr int kMaxTags = 100;
inline constexpr std::size_t kMaxRecordChars = 10'000'000;
// More than any firmware file can hold: a full 1 MiB image written one byte a record is about
// 16 MB of text. A larger file is not read at all.
inline constexpr std::uint64_t kMaxFirmwareFileBytes = 64ull << 20;

// One firmware of a firmware file: its tag lines and the text of its record lines.
struct FirmwareBlock {
    std::vector<std::string> names;   // may hold one unfinished name past nameCount
    std::vector<std::string> values;  // the k-th value belongs to the k-th name
    int nameCount = 0;
    int valueCount = 0;
    // Record lines exactly as read, leading ':' and CR LF included (a bare CR or LF becomes CR LF).
    std::string records;
    bool hasRecords = false;

    // Position of the first tag of that name, or -1; `value` gets its value ("" when absent).
    int findTag(std::string_view name, std::string* value = nullptr) const;
    std::optional<std::string> tag(std::string_view name) const;
};

class FirmwareFile {
public:
    enum class Result { Ok, CannotOpen, TooManyBlocks };

    // Reads a regular file of at most kMaxFirmwareFileBytes; anything else cannot be opened,
    // and `why` then says why. Never waits on a FIFO or a device.
    Result read(const std::string& path, std::string* why = nullptr);
    Result parse(std::string_view bytes);

    const std::vector<FirmwareBlock>& blocks() const { return blocks_; }
    int blockCount() const { return static_cast<int>(blocks_.size()); }

    // "ПРОШИВКА №1\r\n  - Имя: ...\r\n" for every block.
    std::string listing() const;
    // A setting tag's value from the first block in file order that holds it.
    std::optional<std::string> settingTag(std::string_view name) const;
    // Applies DEFAULT_BAUD_RATE ... CONNECT_TYPE to the settings.
    void applySettingTags(LoaderSettings& settings, bool& autoMode) const;

private:
    std::vector<FirmwareBlock> blocks_;
};

}  // namespace zelk::loader
