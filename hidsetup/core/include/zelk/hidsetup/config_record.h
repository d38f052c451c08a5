#pragma once
// The reader's 128-byte configuration record, the setup window's fields it maps to, and the
// checks that keep every value inside its field.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zelk::hidsetup {

inline constexpr std::size_t kRecordLength = 128;
inline constexpr std::uint8_t kRecordReportId = 3;
inline constexpr std::size_t kVersionAt = 1;
inline constexpr std::size_t kJumpersAt = 2;
inline constexpr std::size_t kIdentifierAt = 3;
inline constexpr std::size_t kIdentifierLength = 8;
inline constexpr std::size_t kAutorepeatAt = 11;
inline constexpr std::size_t kFlagsAt = 12;
inline constexpr std::size_t kTemplateAt = 16;
inline constexpr std::size_t kTemplateLength = 112;

// Byte 12: the wake-up time-out in its low four bits, the flags above.
inline constexpr std::uint8_t kWakeMask = 0x0F;
inline constexpr std::uint8_t kNoRs232 = 0x10;
inline constexpr std::uint8_t kNoKeyboard = 0x20;
inline constexpr std::uint8_t kNoWakeup = 0x40;
inline constexpr std::uint8_t kLowPower = 0x80;

// The defaults of the extra settings.
inline constexpr int kDefaultAutorepeat = 0;
inline constexpr int kDefaultWakeTimeout = 6;

using ConfigRecord = std::array<std::uint8_t, kRecordLength>;

// A text field of the record as the window shows it (UTF-8) beside the bytes it came from, so
// that bytes without a windows-1251 character go back to the reader exactly as read while the
// user leaves the text alone.
struct RecordText {
    std::string shown;  // UTF-8
    std::string bytes;  // windows-1251, as in the record

    static RecordText fromBytes(std::string bytes);
    // The windows-1251 bytes of `text`: the bytes read when it is the text shown, else its
    // conversion; nothing when a character has no windows-1251 form.
    std::optional<std::string> encode(const std::string& text) const;
};

struct ConfigFields {
    std::string identifier;  // UTF-8, at most 8 record bytes
    int autorepeat = kDefaultAutorepeat;
    int wakeTimeout = kDefaultWakeTimeout;
    bool noRs232 = false;
    bool noKeyboard = false;
    bool noWakeup = false;
    bool lowPower = false;
    std::string templateText;  // UTF-8, at most 112 record bytes
    // What the last record shown held, for RecordText::encode.
    RecordText identifierRead;
    RecordText templateRead;
    std::uint8_t version = 0;
    std::uint8_t jumpers = 0;

    // The extra settings back to their defaults.
    void resetExtras();
};

struct BuildResult {
    std::optional<ConfigRecord> record;
    std::string error;  // why there is no record, for the window
};

// Fields -> record (version and jumpers 0: the reader supplies them). Numbers are clamped to
// their fields; an identifier or template that does not fit, or holds a character the record
// cannot carry, gives no record and a message.
BuildResult BuildConfigRecord(const ConfigFields& fields);
// Record -> fields.
ConfigFields ShowConfigRecord(const ConfigRecord& record);
// The version and jumpers are the reader's own: a record built from fields or loaded from a
// file carries 0 there, and takes them from what the reader last gave (`reader`) wherever it
// stands for the reader's record (shown after a write, saved to a file, loaded from one).
ConfigRecord withReaderBytes(ConfigRecord record, const ConfigFields& reader);
// Any extra setting away from its default: the window opens its extras to show and keep them.
bool hasCustomExtras(const ConfigFields& fields);

// Record bytes of a text in windows-1251; nothing when a character has no windows-1251 form.
std::optional<std::size_t> recordBytes(const std::string& utf8);
// "%2.2X" of a byte, as the version and jumper fields show it.
std::string hexByte(std::uint8_t value);

}  // namespace zelk::hidsetup
