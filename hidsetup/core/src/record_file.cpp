/*
 * Converts a configuration record to and from a line-based text of "key value" settings, and saves
 * that text to a file. formatRecordFile writes one line per field between a fixed first and
 * closing line, with texts quoted by quote(). parseRecordFile reads such text into a fresh record,
 * turning quoted texts back into windows-1251 bytes with unquote(), and on the first bad line
 * reports that line and a reason. saveRecordFile writes formatRecordFile's output through the
 * platform's atomic file write.
 */
#include "zelk/hidsetup/record_file.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "zelk/common/code_page.h"
#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/quoted.h"
#include "zelk/platform/file_write.h"

namespace zelk::hidsetup {

namespace {

// Writes the bytes from at up to at+length as a double-quoted text, stopping at the first zero
// byte. Control bytes, 0x7F and bytes with no windows-1251 character become \xHH, a quote or
// backslash gets a backslash, and everything else becomes UTF-8; for example C4 22 5C 01 gives
// "Д\"\\\x01".
std::string quote(const ConfigRecord& r, std::size_t at, std::size_t length)
{
    std::string out = "\"";
    for (std::size_t i = at; i < at + length && r[i] != 0; ++i) {
        const std::uint8_t b = r[i];
        const char16_t u = common::cp1251ToUnicode(b);
        if (b < 0x20 || b == 0x7F || u == 0xFFFD) {
            out += "\\x";
            common::appendHex(out, b);
        } else if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else {
            common::appendUtf8(out, u);
        }
    }
    return out + "\"";
}

// The record bytes of a quoted text; nothing with a reason.
std::optional<std::string> unquote(std::string_view v, std::string& why)
{
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') {
        why = "a text is written in double quotes";
        return std::nullopt;
    }
    v = v.substr(1, v.size() - 2);
    std::string out;
    std::string plain;
    // Plain characters are gathered and converted as one run before each escape and at the end, so
    // an escape never splits a multi-byte UTF-8 character, and escaped bytes skip the code-page
    // conversion.
    auto flush = [&]() {
        const auto b = common::utf8ToCp1251(plain);
        if (!b) {
            why = "a character has no windows-1251 form (write it as \\xHH)";
            return false;
        }
        out += *b;
        plain.clear();
        return true;
    };
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '\\') {
            if (v[i] == '"') {
                why = "a double quote inside a text is written \\\"";
                return std::nullopt;
            }
            if (v[i] == '\0') {
                why = "a NUL character would end the text";
                return std::nullopt;
            }
            plain += v[i];
            continue;
        }
        if (!flush())
            return std::nullopt;
        if (i + 1 < v.size() && (v[i + 1] == '"' || v[i + 1] == '\\')) {
            out += v[++i];
        } else if (i + 3 < v.size() && v[i + 1] == 'x' && common::hexValue(v[i + 2]) >= 0 &&
                   common::hexValue(v[i + 3]) >= 0) {
            const auto b = static_cast<char>(common::hexValue(v[i + 2]) * 16 + common::hexValue(v[i + 3]));
            if (b == 0) {
                why = "\\x00 would end the text";
                return std::nullopt;
            }
            out += b;
            i += 3;
        } else {
            why = "unknown escape (use \\\", \\\\ or \\xHH)";
            return std::nullopt;
        }
    }
    if (!flush())
        return std::nullopt;
    return out;
}

const char* yesNo(bool v)
{
    return v ? "yes" : "no";
}

}  // namespace

// Fields go out in a fixed order. Version and jumpers are written as hex bytes, and the flags byte
// is split into the time-out bits under kWakeMask plus four yes/no bits; flags 0x46 gives
// wakeup-timeout 6 and no-wakeup yes.
std::string formatRecordFile(const ConfigRecord& r)
{
    std::ostringstream o;
    o << kRecordFileFirstLine << "\n";
    o << "version " << hexByte(r[kVersionAt]) << "\n";
    o << "jumpers " << hexByte(r[kJumpersAt]) << "\n";
    o << "identifier " << quote(r, kIdentifierAt, kIdentifierLength) << "\n";
    o << "autorepeat " << static_cast<unsigned>(r[kAutorepeatAt]) << "\n";
    o << "wakeup-timeout " << (r[kFlagsAt] & kWakeMask) << "\n";
    o << "no-rs232 " << yesNo(r[kFlagsAt] & kNoRs232) << "\n";
    o << "no-keyboard " << yesNo(r[kFlagsAt] & kNoKeyboard) << "\n";
    o << "no-wakeup " << yesNo(r[kFlagsAt] & kNoWakeup) << "\n";
    o << "low-power " << yesNo(r[kFlagsAt] & kLowPower) << "\n";
    o << "template " << quote(r, kTemplateAt, kTemplateLength) << "\n";
    o << kRecordFileClosingLine << "\n";
    return o.str();
}

// Starts from a zeroed record holding the report id and the default wake time-out, so any key the
// file leaves out keeps its default. The first fault ends parsing with nullopt and fills error.
std::optional<ConfigRecord> parseRecordFile(std::string_view text, RecordFileError& error)
{
    ConfigRecord r{};
    r[0] = kRecordReportId;
    r[kFlagsAt] = kDefaultWakeTimeout;
    std::map<std::string, int> seen;
    int lineNo = 0;
    // Set when the first line is the writer's own first line; such a file must also end with the
    // closing line.
    bool ours = false;
    std::string_view lastLine;
    auto fail = [&](std::string why) -> std::optional<ConfigRecord> {
        error = {lineNo, std::move(why)};
        return std::nullopt;
    };
    std::size_t pos = 0;
    // The <= lets the last line be read even without a final newline. When the text does end in
    // '\n', one extra empty line is counted, which the code after the loop takes back.
    while (pos <= text.size()) {
        const std::size_t nl = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        if (lineNo == 1)
            ours = line == kRecordFileFirstLine;
        if (!line.empty())
            lastLine = line;
        // A comment starts at '#' outside a text.
        if (line.empty() || line.front() == '#')
            continue;
        // The key runs up to the first blank; a line with no blank has an empty value.
        const std::size_t sp = line.find_first_of(" \t");
        const std::string key(line.substr(0, sp));
        std::string_view value = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        // A comment may follow a value; inside a text, '#' is a character.
        std::size_t valueEnd = value.find('#');
        // For a quoted value, the scan skips escaped characters to find the closing quote, so a
        // '#' inside the text is not taken as a comment. If the quote is never closed, nothing is
        // cut and unquote refuses the value.
        if (!value.empty() && value.front() == '"') {
            std::size_t i = 1;
            while (i < value.size() && value[i] != '"')
                i += value[i] == '\\' ? 2 : 1;
            valueEnd = i < value.size() ? value.find('#', i) : std::string_view::npos;
        }
        if (valueEnd != std::string_view::npos) {
            value = value.substr(0, valueEnd);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
        }
        // A repeated key is refused even when it gives the same value, and the reason names the
        // line where it first appeared. The key is escaped because it can hold any bytes.
        if (seen.contains(key))
            return fail("'" + common::escapedText(key) + "' is given twice (first on line " +
                        std::to_string(seen[key]) + ")");
        seen[key] = lineNo;
        if (value.empty())
            return fail("'" + common::escapedText(key) + "' has no value");

        auto number = [&](unsigned max, std::uint8_t& out) {
            unsigned v = 0;
            if (!common::parseUnsignedInto(value, v) || v > max)
                return false;
            out = static_cast<std::uint8_t>(v);
            return true;
        };
        auto flag = [&](std::uint8_t bit) {
            if (value == "yes" || value == "1")
                r[kFlagsAt] |= bit;
            else if (value == "no" || value == "0")
                r[kFlagsAt] &= static_cast<std::uint8_t>(~bit);
            else
                return false;
            return true;
        };
        std::string why;
        // These values are only checked, never stored, so bytes 1 and 2 of the record stay 0.
        if (key == "version" || key == "jumpers") {
            unsigned v = 0;
            if (!common::parseUnsignedInto(value, v, 16) || v > 0xFF)
                return fail("'" + key + "' is one hexadecimal byte");
        } else if (key == "identifier" || key == "template") {
            const auto bytes = unquote(value, why);
            if (!bytes)
                return fail(why);
            const bool id = key == "identifier";
            const std::size_t limit = id ? kIdentifierLength : kTemplateLength;
            // The length is counted in windows-1251 bytes after unquoting, so 8 Cyrillic letters
            // fit an 8-byte identifier. The record starts zeroed, so a shorter text is followed by
            // zero bytes, and a full-length one has no terminator.
            if (bytes->size() > limit)
                return fail("'" + key + "' is " + std::to_string(bytes->size()) + " bytes in windows-1251; at most " +
                            std::to_string(limit) + " fit");
            std::copy(bytes->begin(), bytes->end(),
                      r.begin() + static_cast<std::ptrdiff_t>(id ? kIdentifierAt : kTemplateAt));
        } else if (key == "autorepeat") {
            if (!number(255, r[kAutorepeatAt]))
                return fail("'autorepeat' is 0..255");
        } else if (key == "wakeup-timeout") {
            std::uint8_t v = 0;
            if (!number(15, v))
                return fail("'wakeup-timeout' is 0..15");
            // Only the bits under kWakeMask are replaced, so flag bits set on earlier lines
            // survive whatever order the keys come in.
            r[kFlagsAt] = static_cast<std::uint8_t>((r[kFlagsAt] & ~kWakeMask) | v);
        } else if (key == "no-rs232" || key == "no-keyboard" || key == "no-wakeup" || key == "low-power") {
            const std::uint8_t bit = key == "no-rs232"      ? kNoRs232
                                     : key == "no-keyboard" ? kNoKeyboard
                                     : key == "no-wakeup"   ? kNoWakeup
                                                            : kLowPower;
            if (!flag(bit))
                return fail("'" + key + "' is yes or no");
        } else {
            return fail("unknown key '" + common::escapedText(key) + "'");
        }
    }
    // Points end-of-file errors at the last counted line, never below 1. For "# a comment\n\n",
    // lineNo is 3 after the loop and becomes 2.
    lineNo = std::max(lineNo - 1, 1);
    // lastLine is the last non-empty line after trimming, so blank lines after the closing line
    // are accepted, but a comment there is not.
    if (ours && lastLine != kRecordFileClosingLine)
        return fail("the file ends before its closing line \"" + std::string(kRecordFileClosingLine) +
                    "\": it was cut, and nothing of it is taken");
    // A file with no settings is refused, since writing it would reset the identifier and template
    // to zeros.
    if (seen.empty())
        return fail("the file gives no setting at all");
    return r;
}

// Returns false and puts the platform's description of the failure into why.
bool saveRecordFile(const std::string& path, const ConfigRecord& record, std::string& why)
{
    platform::FileWriteFailure failure;
    if (platform::writeFileAtomically(path, formatRecordFile(record), &failure))
        return true;
    why = platform::describe(failure);
    return false;
}

}  // namespace zelk::hidsetup
