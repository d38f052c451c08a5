/*
 * Reads and edits an INI-style settings file of groups and key lines, where a value beginning with
 * '@' is a typed value such as @ByteArray. SettingsText holds the file as lines, so setting a key
 * rewrites or inserts one line and keeps comments, order and unknown keys as they were.
 * SettingsFile reads the file anew for every get. For every set it reads the file, applies the
 * change to the lines and replaces the file atomically. It refuses to write when the read failed,
 * and keeps the reason in failure_.
 */
#include "zelk/loader/settings_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "zelk/common/hex.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/file_write.h"

namespace zelk::loader {

namespace {

// A settings file is a few hundred bytes; anything near this is no settings file of ours.
constexpr std::uint64_t kMaxSettingsFile = 1 << 20;

// Only a trailing '\r' is stripped, so files with CRLF line ends read like LF ones.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// "Group/Key/Sub" as the file names it: the group, and the rest with '\' between its parts.
std::pair<std::string, std::string> splitKey(const std::string& key)
{
    // "Settings/View/IoMonitor/Show" gives the group "Settings" and the name
    // "View\IoMonitor\Show". A key without '/' belongs to "General".
    const auto slash = key.find('/');
    if (slash == std::string::npos)
        return {"General", key};
    std::string rest = key.substr(slash + 1);
    for (char& c : rest)
        if (c == '/')
            c = '\\';
    return {key.substr(0, slash), rest};
}

// A key as a file line writes it; either separator is taken.
std::string lineKey(std::string_view line)
{
    // The key is everything before the first '=', trimmed: "View/IoMonitor/Show = 1" yields
    // "View\IoMonitor\Show", which compares equal to splitKey's name.
    std::string key(trim(line.substr(0, line.find('='))));
    for (char& c : key)
        if (c == '/')
            c = '\\';
    return key;
}

// Group headers and lines starting with ';' or '#' are never keys, and a line without '=' is not
// one either.
bool isKeyLine(std::string_view line)
{
    const std::string_view t = trim(line);
    return !t.empty() && t.front() != '[' && t.front() != ';' && t.front() != '#' &&
           t.find('=') != std::string_view::npos;
}

// "[Settings]" gives "Settings" with inner blanks kept; "[]" gives an empty name.
std::optional<std::string> groupOf(std::string_view line)
{
    const std::string_view t = trim(line);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']')
        return std::nullopt;
    return std::string(t.substr(1, t.size() - 2));
}

// Every character unescape yields is at most 0x10FFFF, so four bytes are enough.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of a whole, shortest UTF-8 sequence at `s`, and its length; nothing otherwise.
std::optional<std::pair<char32_t, std::size_t>> utf8At(std::string_view s)
{
    // `s` must not be empty: its first byte is read unchecked.
    const auto b = static_cast<unsigned char>(s[0]);
    // The lead byte sets the length: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx gives 4. ASCII
    // and stray continuation bytes give 0, and so no sequence.
    const std::size_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || s.size() < n)
        return std::nullopt;
    // The mask keeps the lead byte's payload: 0x7F>>2 = 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t c = b & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        const auto t = static_cast<unsigned char>(s[i]);
        if ((t & 0xC0) != 0x80)
            return std::nullopt;
        c = c << 6 | (t & 0x3F);
    }
    // Overlong forms are refused: C0 80 decodes to 0, below 0x80, so its bytes stand for
    // themselves.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kLeast[n] || c > 0x10FFFF)
        return std::nullopt;
    return std::pair{c, n};
}

// For base 8 the digits '8' and '9' give -1, as does any non-hex character.
int digitValue(char c, int base)
{
    const int v = common::hexValue(c);
    return v >= 0 && v < base ? v : -1;
}

// The characters of a value: quotes and escapes undone, UTF-8 decoded (a byte that starts no
// whole sequence stands for itself). Nothing for a list, which no value of ours is.
std::optional<std::u32string> unescape(std::string_view v)
{
    std::u32string out;
    bool quoted = false;
    for (std::size_t i = 0; i < v.size();) {
        const char c = v[i++];
        // Quotes only switch quoting and are dropped, so a value may mix quoted and bare parts. A
        // comma inside quotes is kept as text.
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted)
            return std::nullopt;
        if (c != '\\') {
            // The bytes C3 A9 become the one character U+00E9, while a lone A9 byte becomes
            // U+00A9.
            if (const auto u = utf8At(v.substr(i - 1))) {
                out += u->first;
                i += u->second - 1;
            } else {
                out += static_cast<char32_t>(static_cast<unsigned char>(c));
            }
            continue;
        }
        // A backslash as the last character is refused.
        if (i == v.size())
            return std::nullopt;
        const char e = v[i++];
        static constexpr std::string_view kFrom = "abfnrtv\\\"'?;,=", kTo = "\a\b\f\n\r\t\v\\\"'?;,=";
        if (const auto at = kFrom.find(e); at != std::string_view::npos) {
            out += static_cast<char32_t>(kTo[at]);
            continue;
        }
        // \x and hexadecimal digits, or octal digits; at most a 16-bit character.
        const int base = e == 'x' ? 16 : 8;
        // For octal the character after the backslash is already the first digit: "\101" reads up
        // to three digits and gives 65. "\x41" starts after the 'x'. Any other letter, such as
        // "\q", yields no digit and the value is refused.
        std::size_t start = e == 'x' ? i : i - 1;
        char32_t code = 0;
        std::size_t n = 0;
        // Hex reads at most four digits: "\x12345" gives U+1234 followed by '5'.
        for (std::size_t j = start; j < v.size() && n < (base == 16 ? 4u : 3u) && digitValue(v[j], base) >= 0; ++j, ++n)
            code = code * base + static_cast<char32_t>(digitValue(v[j], base));
        if (n == 0)
            return std::nullopt;
        out += code;
        i = start + n;
    }
    return out;
}

// A value may go out bare only when it has no space at either end and no leading '@', since a
// leading '@' would read as a typed value. It must also hold no control byte, DEL, quote,
// backslash, comma, ';' or '='. The empty string counts as bare, giving "key=".
bool plainText(std::string_view s)
{
    if (!s.empty() && (s.front() == ' ' || s.back() == ' ' || s.front() == '@'))
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == ',' || c == ';' ||
            c == '=')
            return false;
    return true;
}

std::string hexEscape(unsigned char c)
{
    std::string s = "\\x";
    common::appendHex(s, c);
    return s;
}

// Text that is not bare goes in double quotes. Control bytes and DEL become hex escapes, '"' and
// '\' get a backslash, and every other byte, UTF-8 included, is copied as it is. A leading '@'
// comes out doubled: "@home" is written "@@home", which value() reads back as "@home".
std::string encodeText(std::string_view s)
{
    if (plainText(s))
        return std::string(s);
    std::string out = "\"";
    if (!s.empty() && s.front() == '@')
        out += '@';  // a leading '@' marks a typed value; doubled it is one '@'
    bool afterHex = false;
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        // A hexadecimal escape takes every digit after it: a digit that follows one is escaped too.
        if (b < 0x20 || b == 0x7F || (afterHex && common::hexValue(c) >= 0)) {
            out += hexEscape(b);
            afterHex = true;
            continue;
        }
        afterHex = false;
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Lines are split on '\n' only, each keeping any '\r'. A final newline makes no empty last line,
// because the loop ends when the text runs out, so text() returns the same bytes.
SettingsText::SettingsText(std::string_view text)
{
    while (!text.empty()) {
        const auto nl = text.find('\n');
        lines_.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
}

// Scans every line, tracking whether it lies inside the key's group, which may appear more than
// once; the first matching key line wins. Without the key, `line` is the last key line of the
// group's sections, or the group's first header if it holds no keys, and hasGroup says whether the
// group exists. Without the group, `line` is the line count. set() inserts after `line`.
SettingsText::Found SettingsText::find(const std::string& key) const
{
    const auto [group, name] = splitKey(key);
    Found f{lines_.size(), false, false};
    bool inGroup = false;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (const auto g = groupOf(lines_[i])) {
            inGroup = *g == group;
            if (inGroup && !f.hasGroup)
                f = {i, false, true};
            continue;
        }
        if (!inGroup || !isKeyLine(lines_[i]))
            continue;
        f.line = i;
        if (lineKey(lines_[i]) == name)
            return {i, true, true};
    }
    return f;
}

std::optional<std::string> SettingsText::value(const std::string& key) const
{
    const Found f = find(key);
    if (!f.hasKey)
        return std::nullopt;
    const std::string_view line = lines_[f.line];
    // The value is everything after the first '=', trimmed and unescaped, then encoded back to
    // UTF-8. A list or a broken escape gives nothing.
    const auto chars = unescape(trim(line.substr(line.find('=') + 1)));
    if (!chars)
        return std::nullopt;
    std::string out;
    for (char32_t c : *chars)
        appendUtf8(out, c);
    // A doubled '@' stands for one literal '@', as encodeText writes it.
    if (out.starts_with("@@"))
        return out.substr(1);
    if (out.starts_with("@"))
        return std::nullopt;  // a typed value (@ByteArray, @Variant, ...) is no text
    return out;
}

// The whole trimmed value must be a decimal integer within long long range. "12abc", "+5" and
// "0x10" all give nothing, because from_chars takes no '+'.
std::optional<long long> SettingsText::number(const std::string& key) const
{
    const auto v = value(key);
    if (!v)
        return std::nullopt;
    const std::string_view t = trim(*v);
    long long n = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (ec != std::errc{} || end != t.data() + t.size())
        return std::nullopt;
    return n;
}

// Reads the line directly because value() refuses every '@' value. Each character between
// "@ByteArray(" and the final ')' must fit in a byte. Hex escapes and raw bytes do, but a decoded
// UTF-8 character above 0xFF fails the whole value.
std::optional<Bytes> SettingsText::binary(const std::string& key) const
{
    const Found f = find(key);
    if (!f.hasKey)
        return std::nullopt;
    const std::string_view line = lines_[f.line];
    const auto chars = unescape(trim(line.substr(line.find('=') + 1)));
    static constexpr std::u32string_view kOpen = U"@ByteArray(";
    if (!chars || !chars->starts_with(kOpen) || !chars->ends_with(U")"))
        return std::nullopt;
    Bytes out;
    for (char32_t c : std::u32string_view(*chars).substr(kOpen.size(), chars->size() - kOpen.size() - 1)) {
        if (c > 0xFF)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

// `encoded` must already be in file form. An existing key line is replaced by "name=encoded", with
// no blanks and '\' separators. A missing key in an existing group goes after that group's last
// key. Otherwise trailing blank lines are dropped and the new group is appended, after one blank
// line unless the file is empty.
void SettingsText::set(const std::string& key, const std::string& encoded)
{
    const auto [group, name] = splitKey(key);
    const std::string line = name + "=" + encoded;
    const Found f = find(key);
    if (f.hasKey) {
        lines_[f.line] = line;
        return;
    }
    if (f.hasGroup) {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(f.line) + 1, line);
        return;
    }
    while (!lines_.empty() && trim(lines_.back()).empty())
        lines_.pop_back();
    if (!lines_.empty())
        lines_.emplace_back();
    lines_.push_back("[" + group + "]");
    lines_.push_back(line);
}

void SettingsText::setNumber(const std::string& key, long long value)
{
    set(key, std::to_string(value));
}

void SettingsText::setText(const std::string& key, std::string_view value)
{
    set(key, encodeText(value));
}

void SettingsText::setBinary(const std::string& key, const Bytes& value)
{
    // Every byte escaped: nothing in it can end the value or be read as another character.
    std::string encoded = "@ByteArray(";
    for (std::uint8_t b : value)
        encoded += hexEscape(b);
    set(key, encoded + ")");
}

// Every line gets '\n', so a file read without a final newline gains one on writing.
std::string SettingsText::text() const
{
    std::string out;
    for (const auto& line : lines_)
        out += line + "\n";
    return out;
}

// A missing file reads as empty settings, so the first save creates it. Files over 1 MiB and
// anything that is not a regular file are refused, with the reason put in `why` when one is given.
std::optional<SettingsText> SettingsFile::read(std::string* why) const
{
    platform::FileReadFailure failure;
    if (const auto text = platform::readRegularFile(path_, kMaxSettingsFile, &failure))
        return SettingsText(*text);
    if (failure.kind == platform::FileReadFailure::System && failure.error == ENOENT)
        return SettingsText();
    if (why)
        *why = failure.kind == platform::FileReadFailure::NotRegular ? "not a regular file"
               : failure.kind == platform::FileReadFailure::TooLarge ? "too large for a settings file"
                                                                     : std::strerror(failure.error);
    return std::nullopt;
}

// Each getter reads the file again. An unreadable file and a missing key both give nothing.
std::optional<long long> SettingsFile::number(const std::string& key) const
{
    const auto t = read(nullptr);
    return t ? t->number(key) : std::nullopt;
}

std::optional<std::string> SettingsFile::text(const std::string& key) const
{
    const auto t = read(nullptr);
    return t ? t->value(key) : std::nullopt;
}

std::optional<Bytes> SettingsFile::binary(const std::string& key) const
{
    const auto t = read(nullptr);
    return t ? t->binary(key) : std::nullopt;
}

// Every change reads, edits and replaces the whole file, so the other keys survive. failure_ holds
// the reason for the last failed change and is cleared by a successful one.
template <class Change>
bool SettingsFile::change(Change&& apply)
{
    std::string why;
    auto t = read(&why);
    if (!t) {
        // Written over, a file that could not be read would lose every other setting in it.
        failure_ = path_ + ": cannot be read: " + why;
        return false;
    }
    apply(*t);
    std::error_code ignored;  // a folder that cannot be made fails the save below, with its reason
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    platform::FileWriteFailure failure;
    if (!platform::writeFileAtomically(path_, t->text(), &failure)) {
        failure_ = path_ + ": " + platform::describe(failure);
        return false;
    }
    failure_.clear();
    return true;
}

// Each setter is a full read and write of the file, so setting several keys writes the file that
// many times.
bool SettingsFile::setNumber(const std::string& key, long long value)
{
    return change([&](SettingsText& t) { t.setNumber(key, value); });
}

bool SettingsFile::setText(const std::string& key, const std::string& value)
{
    return change([&](SettingsText& t) { t.setText(key, value); });
}

bool SettingsFile::setBinary(const std::string& key, const Bytes& value)
{
    return change([&](SettingsText& t) { t.setBinary(key, value); });
}

}  // namespace zelk::loader
