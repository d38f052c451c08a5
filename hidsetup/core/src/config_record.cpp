/*
 * Converts between the reader's 128-byte record and the window's fields. ShowConfigRecord unpacks
 * each byte range into ConfigFields and keeps each text's raw bytes in a RecordText.
 * BuildConfigRecord packs the fields back: it checks each text's encoding and length first, so a
 * bad text gives a message instead of a record, and it clamps the numbers. Because the RecordText
 * is kept, a text the user left alone goes back byte for byte. withReaderBytes then puts back the
 * version and jumpers of the last record read, which BuildConfigRecord leaves at 0.
 */
#include "zelk/hidsetup/config_record.h"

#include <algorithm>
#include <cstdio>

#include "zelk/common/code_page.h"

namespace zelk::hidsetup {

namespace {

// Takes up to `length` bytes from `at` and stops at the first NUL. A field filled to its full
// length has no NUL, so an 8-byte identifier comes back whole.
std::string textAt(const ConfigRecord& r, std::size_t at, std::size_t length)
{
    const auto begin = r.begin() + static_cast<std::ptrdiff_t>(at);
    const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(length), 0);
    return std::string(begin, end);
}

}  // namespace

RecordText RecordText::fromBytes(std::string bytes)
{
    RecordText t;
    t.shown = common::cp1251ToUtf8(bytes);
    t.bytes = std::move(bytes);
    return t;
}

std::optional<std::string> RecordText::encode(const std::string& text) const
{
    // Comparing with the shown text first returns the bytes as read even when they have no exact
    // UTF-8 round trip, such as control bytes or bytes without a windows-1251 character.
    if (text == shown)
        return bytes;
    return common::utf8ToCp1251(text);
}

void ConfigFields::resetExtras()
{
    // The identifier is cleared with the other extras, so hasCustomExtras counts any non-empty
    // identifier as a custom extra.
    identifier.clear();
    autorepeat = kDefaultAutorepeat;
    wakeTimeout = kDefaultWakeTimeout;
    noRs232 = noKeyboard = noWakeup = lowPower = false;
}

std::optional<std::size_t> recordBytes(const std::string& utf8)
{
    const auto b = common::utf8ToCp1251(utf8);
    if (!b)
        return std::nullopt;
    return b->size();
}

std::string hexByte(std::uint8_t value)
{
    char buf[4];
    // Gives exactly two upper-case digits, so 10 becomes "0A". Four bytes hold the two digits and
    // the NUL.
    std::snprintf(buf, sizeof buf, "%2.2X", static_cast<unsigned>(value));
    return buf;
}

BuildResult BuildConfigRecord(const ConfigFields& f)
{
    BuildResult out;
    const auto id = f.identifierRead.encode(f.identifier);
    if (!id) {
        out.error = "Идентификатор содержит символы, которых нет в кодировке Windows-1251";
        return out;
    }
    // The length is checked on the windows-1251 bytes, not the UTF-8 text. A Cyrillic letter takes
    // two UTF-8 bytes but one record byte, so eight Cyrillic letters fit.
    if (id->size() > kIdentifierLength) {
        out.error = "Идентификатор длиннее 8 байт";
        return out;
    }
    const auto tmpl = f.templateRead.encode(f.templateText);
    if (!tmpl) {
        out.error = "Строка содержит символы, которых нет в кодировке Windows-1251";
        return out;
    }
    if (tmpl->size() > kTemplateLength) {
        out.error = "Строка длиннее 112 байт (" + std::to_string(tmpl->size()) + "): сократите ее";
        return out;
    }
    // The record starts zeroed, so the bytes after each text serve as its NUL, and the version and
    // jumpers stay 0.
    ConfigRecord r{};
    r[0] = kRecordReportId;
    std::copy(id->begin(), id->end(), r.begin() + kIdentifierAt);
    r[kAutorepeatAt] = static_cast<std::uint8_t>(std::clamp(f.autorepeat, 0, 255));
    // The wake-up time-out fills the low four bits. For example, 20 clamps to 15 (0x0F), and with
    // lowPower set the byte becomes 0x8F.
    std::uint8_t flags = static_cast<std::uint8_t>(std::clamp(f.wakeTimeout, 0, 15));
    flags |= (f.noRs232 ? kNoRs232 : 0) | (f.noKeyboard ? kNoKeyboard : 0) | (f.noWakeup ? kNoWakeup : 0) |
             (f.lowPower ? kLowPower : 0);
    r[kFlagsAt] = flags;
    std::copy(tmpl->begin(), tmpl->end(), r.begin() + kTemplateAt);
    out.record = r;
    return out;
}

ConfigRecord withReaderBytes(ConfigRecord record, const ConfigFields& reader)
{
    record[kVersionAt] = reader.version;
    record[kJumpersAt] = reader.jumpers;
    return record;
}

bool hasCustomExtras(const ConfigFields& f)
{
    ConfigFields defaults;
    defaults.resetExtras();
    return f.identifier != defaults.identifier || f.autorepeat != defaults.autorepeat ||
           f.wakeTimeout != defaults.wakeTimeout || f.noRs232 != defaults.noRs232 ||
           f.noKeyboard != defaults.noKeyboard || f.noWakeup != defaults.noWakeup || f.lowPower != defaults.lowPower;
}

ConfigFields ShowConfigRecord(const ConfigRecord& r)
{
    ConfigFields f;
    f.identifierRead = RecordText::fromBytes(textAt(r, kIdentifierAt, kIdentifierLength));
    f.identifier = f.identifierRead.shown;
    f.autorepeat = r[kAutorepeatAt];
    f.wakeTimeout = r[kFlagsAt] & kWakeMask;
    f.noRs232 = r[kFlagsAt] & kNoRs232;
    f.noKeyboard = r[kFlagsAt] & kNoKeyboard;
    f.noWakeup = r[kFlagsAt] & kNoWakeup;
    f.lowPower = r[kFlagsAt] & kLowPower;
    f.templateRead = RecordText::fromBytes(textAt(r, kTemplateAt, kTemplateLength));
    f.templateText = f.templateRead.shown;
    f.version = r[kVersionAt];
    f.jumpers = r[kJumpersAt];
    return f;
}

}  // namespace zelk::hidsetup
