#include "zelk/platform/ini_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/file.h>
#endif

#include "file_compat.h"
#include "zelk/platform/file_write.h"

namespace zelk::platform {

namespace {

std::string_view trim(std::string_view s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

int compareNames(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

bool sameName(std::string_view a, std::string_view b)
{
    return compareNames(a, b) == 0;
}

// Calls f(line, index) for each line as std::getline would split the text, without the CR
// of a CRLF ending; stops early when f returns false.
template <class F>
void forEachLine(std::string_view text, F f)
{
    std::size_t pos = 0, index = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!f(line, index++))
            return;
    }
}

// "[Name]" -> Name; otherwise nothing.
std::optional<std::string_view> sectionName(std::string_view line)
{
    const std::string_view t = trim(line);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']')
        return trim(t.substr(1, t.size() - 2));
    return std::nullopt;
}

// "Key=Value" -> Key; otherwise nothing.
std::optional<std::string_view> keyName(std::string_view line)
{
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return std::nullopt;
    return trim(line.substr(0, eq));
}

// What tells one state of a file from another without reading it.
struct Stamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
#ifdef _WIN32
    // Windows' C runtime keeps whole seconds only and no inode.
    struct {
        time_t tv_sec = 0;
        long tv_nsec = 0;
    } mtime, ctime;

    // The device number too: stat() gives the drive and fstat() the descriptor.
    explicit Stamp(const struct stat& st) : size(st.st_size)
    {
        mtime.tv_sec = st.st_mtime;
        ctime.tv_sec = st.st_ctime;
    }
#else
    timespec mtime{}, ctime{};

    explicit Stamp(const struct stat& st)
        : dev(st.st_dev), ino(st.st_ino), size(st.st_size), mtime(st.st_mtim), ctime(st.st_ctim)
    {
    }
#endif
    bool operator==(const Stamp& o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// The whole of an open file, or nothing when it is unreadable or not a regular file.
std::optional<std::string> readOpen(int fd, std::optional<Stamp>* stamp = nullptr)
{
    struct stat st {};
    std::optional<std::string> text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        text->reserve(static_cast<std::size_t>(st.st_size));
        char buf[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                text->append(buf, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                text.reset();
            break;
        }
        if (text && stamp)
            stamp->emplace(st);
    }
    return text;
}

// The whole file, or nothing when it is missing, unreadable or not a regular file.
std::optional<std::string> readWhole(const std::string& path, std::optional<Stamp>* stamp = nullptr)
{
    const int fd = ::open(path.c_str(), detail::kOpenForReading);
    if (fd < 0)
        return std::nullopt;
    auto text = readOpen(fd, stamp);
    ::close(fd);
    return text;
}

// One parse of the file: the first value of each section and key, sorted by name so a read
// is a binary search. The names and values point into `text`.
struct Parsed {
    struct Entry {
        std::string_view section, key, value;
    };
    std::string text;
    std::vector<Entry> entries;

    static bool before(const Entry& a, const Entry& b)
    {
        const int s = compareNames(a.section, b.section);
        return s != 0 ? s < 0 : compareNames(a.key, b.key) < 0;
    }

    explicit Parsed(std::string content) : text(std::move(content))
    {
        std::optional<std::string_view> section;
        forEachLine(text, [&](std::string_view line, std::size_t) {
            if (auto name = sectionName(line)) {
                section = name;
            } else if (auto key = section ? keyName(line) : std::nullopt) {
                entries.push_back({*section, *key, trim(line.substr(line.find('=') + 1))});
            }
            return true;
        });
        // Stable, so that of equal names the first in the file is kept.
        std::stable_sort(entries.begin(), entries.end(), before);
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const Entry& a, const Entry& b) { return !before(a, b) && !before(b, a); }),
                      entries.end());
        entries.shrink_to_fit();
    }

    std::optional<std::string> find(std::string_view section, std::string_view key) const
    {
        const Entry probe{section, key, {}};
        const auto it = std::lower_bound(entries.begin(), entries.end(), probe, before);
        if (it == entries.end() || before(probe, *it))
            return std::nullopt;
        return std::string(it->value);
    }
};

}  // namespace

struct IniFile::Cache {
    std::mutex mutex;
    std::optional<Stamp> stamp;
    std::unique_ptr<const Parsed> parsed;
    std::size_t parses = 0;

    void drop()
    {
        stamp.reset();
        parsed.reset();
    }
};

IniFile::IniFile(std::string path) : path_(std::move(path)), cache_(std::make_unique<Cache>()) {}
IniFile::~IniFile() = default;
IniFile::IniFile(const IniFile& other) : path_(other.path_), cache_(std::make_unique<Cache>()) {}

IniFile& IniFile::operator=(const IniFile& other)
{
    if (this != &other) {
        path_ = other.path_;
        cache_ = std::make_unique<Cache>();
    }
    return *this;
}

std::size_t IniFile::parseCount() const
{
    std::lock_guard lock(cache_->mutex);
    return cache_->parses;
}

std::optional<std::string> IniFile::read(const std::string& section, const std::string& key) const
{
    Cache& c = *cache_;
    std::lock_guard lock(c.mutex);
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
        c.drop();
        return std::nullopt;
    }
    if (!c.parsed || !c.stamp || !(*c.stamp == Stamp(st))) {
        c.drop();
        auto text = readWhole(path_, &c.stamp);
        if (!text)
            return std::nullopt;
        c.parsed = std::make_unique<const Parsed>(std::move(*text));
        ++c.parses;
    }
    return c.parsed->find(section, key);
}

// The file's lock for a read-modify-write, and its text read under it. Every write replaces
// the file by a rename, so a lock that turns out to be on a file replaced meanwhile is dropped
// and taken again on the new one.
class IniFile::Locked {
public:
    explicit Locked(const std::string& path)
    {
#ifdef _WIN32
        // One program at a time keeps its settings here; Windows' C runtime has no flock.
        struct stat st {};
        text_ = ::stat(path.c_str(), &st) == 0 ? readWhole(path) : std::string();
#else
        for (int attempt = 0; attempt < 1000 && fd_ < 0; ++attempt) {
            fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
            if (fd_ < 0)
                return;
            int locked;
            do
                locked = ::flock(fd_, LOCK_EX);
            while (locked != 0 && errno == EINTR);
            struct stat held {}, named {};
            if (locked == 0 && ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
                held.st_dev == named.st_dev && held.st_ino == named.st_ino)
                break;
            ::close(fd_);
            fd_ = -1;
            if (locked != 0)
                return;
        }
        if (fd_ >= 0)
            text_ = readOpen(fd_);
#endif
    }
    ~Locked()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    const std::optional<std::string>& text() const { return text_; }

private:
    int fd_ = -1;
    std::optional<std::string> text_;
};

bool IniFile::write(const std::string& section, const std::string& key, const std::string& value) const
{
    const Locked file(path_);
    return writeLocked(file, section, key, value);
}

std::optional<int> IniFile::writeNextNumbered(const std::string& section, const std::string& value) const
{
    const Locked file(path_);
    if (!file.text())
        return std::nullopt;
    const Parsed parsed(*file.text());
    int n = 0;
    while (parsed.find(section, std::to_string(n)))
        ++n;
    if (!writeLocked(file, section, std::to_string(n), value))
        return std::nullopt;
    return n;
}

bool IniFile::writeLocked(const Locked& file, const std::string& section, const std::string& key,
                          const std::string& rawValue) const
{
    // Written over, a file that could not be read would lose every other setting it holds.
    if (!file.text())
        return false;
    const std::string& text = *file.text();
    std::string value = rawValue;
    std::replace(value.begin(), value.end(), '\r', ' ');
    std::replace(value.begin(), value.end(), '\n', ' ');

    // Where the line goes: over the key's line in the first section of that name, else after
    // the last non-blank line of that section, else in a new section at the end.
    std::size_t lineCount = 0, insertAt = 0;
    std::optional<std::size_t> replaceAt;
    bool sectionSeen = false, inSection = false;
    std::string_view lastLine;
    forEachLine(text, [&](std::string_view line, std::size_t i) {
        lineCount = i + 1;
        lastLine = line;
        return true;
    });
    forEachLine(text, [&](std::string_view line, std::size_t i) {
        if (auto name = sectionName(line)) {
            if (inSection)
                return false;
            inSection = sameName(*name, section);
            if (inSection) {
                sectionSeen = true;
                insertAt = i + 1;
            }
            return true;
        }
        if (!inSection)
            return true;
        if (auto k = keyName(line); k && sameName(*k, key)) {
            replaceAt = i;
            return false;
        }
        if (!trim(line).empty())
            insertAt = i + 1;
        return true;
    });

    const std::string newLine = key + "=" + value;
    std::string out;
    out.reserve(text.size() + lineCount + newLine.size() + section.size() + 8);
    auto emit = [&](std::string_view line) {
        out += line;
        out += "\r\n";
    };
    forEachLine(text, [&](std::string_view line, std::size_t i) {
        if (sectionSeen && !replaceAt && i == insertAt)
            emit(newLine);
        emit(replaceAt == i ? std::string_view(newLine) : line);
        return true;
    });
    if (sectionSeen && !replaceAt && insertAt == lineCount)
        emit(newLine);
    if (!sectionSeen) {
        if (lineCount > 0 && !trim(lastLine).empty())
            emit({});
        emit("[" + section + "]");
        emit(newLine);
    }

    // Written beside and renamed over the file, so a reader never sees half a file.
    const bool saved = writeFileAtomically(path_, out);
    std::lock_guard lock(cache_->mutex);
    cache_->drop();
    return saved;
}

std::string IniStore::readString(const std::string& section, const std::string& key, const std::string& def) const
{
    return read(section, key).value_or(def);
}

long long IniStore::readInt(const std::string& section, const std::string& key, long long def) const
{
    const auto v = read(section, key);
    if (!v || v->empty())
        return def;
    long long n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    return ec == std::errc() && end == v->data() + v->size() ? n : def;
}

bool IniStore::readBool(const std::string& section, const std::string& key, bool def) const
{
    return readInt(section, key, def ? 1 : 0) != 0;
}

bool IniStore::writeInt(const std::string& section, const std::string& key, long long value) const
{
    return write(section, key, std::to_string(value));
}

bool IniStore::writeBool(const std::string& section, const std::string& key, bool value) const
{
    return write(section, key, value ? "1" : "0");
}

std::optional<int> IniStore::writeNextNumbered(const std::string& section, const std::string& value) const
{
    int n = 0;
    while (read(section, std::to_string(n)))
        ++n;
    if (!write(section, std::to_string(n), value))
        return std::nullopt;
    return n;
}

}  // namespace zelk::platform
