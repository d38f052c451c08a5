/*
 * Reads a firmware text file into blocks. Lines starting with ';' hold NAME=VALUE tags, and lines
 * starting with ':' are records kept as text with CR LF line ends. read checks and loads the file,
 * then parse splits the bytes in one pass; a tag line that follows records opens a new block, so
 * each block holds its tags and then its records. listing, settingTag and applySettingTags then
 * read the tags of the parsed blocks.
 */
#include "zelk/loader/firmware_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zelk::loader {

// Only the first nameCount names are searched, those whose '=' was seen; the first match wins, a
// name with no stored value yields an empty value, and a miss returns -1 with value cleared.
int FirmwareBlock::findTag(std::string_view name, std::string* value) const
{
    for (int i = 0; i < nameCount && i < static_cast<int>(names.size()); ++i) {
        if (names[i] == name) {
            if (value)
                *value = i < static_cast<int>(values.size()) ? values[i] : std::string();
            return i;
        }
    }
    if (value)
        value->clear();
    return -1;
}

std::optional<std::string> FirmwareBlock::tag(std::string_view name) const
{
    std::string value;
    if (findTag(name, &value) < 0)
        return std::nullopt;
    return value;
}

namespace {

// Closes the descriptor on every return from read, including the out-of-memory path.
struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

}  // namespace

// Checks in order stat, open, fstat and size; each failure returns CannotOpen with its reason in
// why when why is given, and a loaded file returns whatever parse returns.
FirmwareFile::Result FirmwareFile::read(const std::string& path, std::string* why)
{
    auto cannotOpen = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return Result::CannotOpen;
    };
    const std::string notRegular = "not a regular file";
    const std::string tooLarge =
        "larger than " + std::to_string(kMaxFirmwareFileBytes >> 20) + " MiB, more than any firmware file";
    // Only a regular file is opened: a FIFO would wait for a writer and a device might never end
    // (or, being a port, change its lines on opening).
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return cannotOpen(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return cannotOpen(notRegular);
    // Non-blocking and checked again on the open file, in case the path has changed since.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return cannotOpen(std::strerror(errno));
    const FdCloser closer{fd};
    if (::fstat(fd, &st) != 0)
        return cannotOpen(std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return cannotOpen(notRegular);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxFirmwareFileBytes)
        return cannotOpen(tooLarge);
    try {
        // The buffer starts at the size fstat gave and grows in 64 KiB steps, capped at one byte
        // over the limit; filling that extra byte makes the next full-buffer check report the file
        // as too large.
        std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                // The file may have grown since fstat; the limit still holds.
                if (bytes.size() > kMaxFirmwareFileBytes)
                    return cannotOpen(tooLarge);
                bytes.resize(
                    static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size() + 65536, kMaxFirmwareFileBytes + 1)));
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            // A read cut short by a signal is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return cannotOpen(std::strerror(errno));
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        // Trims to the bytes actually read, in case the file shrank after fstat.
        bytes.resize(got);
        return parse(bytes);
    } catch (const std::bad_alloc&) {
        return cannotOpen(std::strerror(ENOMEM));
    }
}

namespace {

// Grows the list so the index exists; characters for tags past kMaxTags are dropped.
void appendTo(std::vector<std::string>& list, int index, char c)
{
    if (index >= kMaxTags)
        return;
    if (static_cast<int>(list.size()) <= index)
        list.resize(index + 1);
    list[index] += c;
}

// Caps a block's record text at kMaxRecordChars in all, silently cutting what does not fit; this
// relies on records only ever growing through this function.
void appendRecord(FirmwareBlock& b, const char* p, std::size_t n)
{
    const std::size_t room = kMaxRecordChars - b.records.size();
    b.records.append(p, n < room ? n : room);
}

}  // namespace

// In LineStart, characters other than ';' and ':' are skipped one at a time, so blank lines and
// spaces vanish, and a ';' or ':' later in an unrecognised line still starts a tag or a record.
FirmwareFile::Result FirmwareFile::parse(std::string_view bytes)
{
    enum class State { LineStart, TagName, TagValue, Record };
    // Each call starts again from one empty block.
    blocks_.assign(1, FirmwareBlock{});
    // Most files hold one firmware: room for all of it saves regrowing a large text.
    blocks_[0].records.reserve(std::min(bytes.size() + bytes.size() / 16, kMaxRecordChars));
    State state = State::LineStart;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();

    while (p < end) {
        // The limit is checked before each character, so a block added by a ';' is counted once
        // the next character arrives.
        if (static_cast<int>(blocks_.size()) > kMaxBlocks)
            return Result::TooManyBlocks;
        // The reference is taken again on each pass because emplace_back may move the blocks.
        FirmwareBlock& b = blocks_.back();
        const char c = *p++;
        switch (state) {
        case State::LineStart:
            if (c == ';') {
                if (b.hasRecords)
                    blocks_.emplace_back();
                state = State::TagName;
            } else if (c == ':') {
                appendRecord(b, ":", 1);
                b.hasRecords = true;
                state = State::Record;
            }
            break;
        case State::TagName:
            // A tag name runs up to '=', line ends included; nameCount counts only names closed by
            // '='.
            if (c == '=') {
                if (b.nameCount < kMaxTags)
                    ++b.nameCount;
                state = State::TagValue;
            } else {
                appendTo(b.names, b.nameCount, c);
            }
            break;
        case State::TagValue:
            // A value cut off by the end of the file is stored but not counted in valueCount.
            if (c == '\r' || c == '\n') {
                if (c == '\r' && p < end && *p == '\n')
                    ++p;  // CR LF is one line end, a bare CR another
                if (b.valueCount < kMaxTags)
                    ++b.valueCount;
                state = State::LineStart;
            } else {
                appendTo(b.values, b.valueCount, c);
            }
            break;
        // Entered with c being the first character after ':', so p - 1 points at it and the rest
        // of the line is copied at once rather than one character at a time.
        case State::Record: {
            // Take the rest of the line in one piece.
            const char* lineEnd = p - 1;
            while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
                ++lineEnd;
            appendRecord(b, p - 1, lineEnd - (p - 1));
            p = lineEnd;
            // A record line at the very end of the file gets no CR LF.
            if (p == end)
                break;
            // CR LF, a bare CR and a bare LF all end the line; the record text always gets CR LF,
            // so it reads as the CR LF file would.
            if (*p++ == '\r' && p < end && *p == '\n')
                ++p;
            appendRecord(b, "\r\n", 2);
            state = State::LineStart;
            break;
        }
        }
    }
    return Result::Ok;
}

// Blocks are numbered from 1, and only tags that are present are printed, always in the order
// NAME, HWD, VER, SEG.
std::string FirmwareFile::listing() const
{
    static constexpr std::pair<const char*, const char*> kLines[] = {
        {"NAME", "  - Имя: "},
        {"HWD", "  - Аппаратная версия: "},
        {"VER", "  - Версия прошивки: "},
        {"SEG", "  - Сегмент памяти: "},
    };
    std::string out;
    for (int k = 0; k < blockCount(); ++k) {
        out += "ПРОШИВКА №" + std::to_string(k + 1) + "\r\n";
        for (auto [tag, label] : kLines)
            if (auto value = blocks_[k].tag(tag))
                out += label + *value + "\r\n";
    }
    return out;
}

// The first block holding the tag wins; later blocks cannot change a setting.
std::optional<std::string> FirmwareFile::settingTag(std::string_view name) const
{
    for (const auto& b : blocks_)
        if (auto value = b.tag(name))
            return value;
    return std::nullopt;
}

// A setting changes only when its tag exists. Baud rates pass through snapSpeed, and an IP_ADDRESS
// is taken only if reverseDottedIp succeeds. SOCKET nonzero means TCP and zero UDP; CONNECT_TYPE 2
// means network and any other number direct.
void FirmwareFile::applySettingTags(LoaderSettings& s, bool& autoMode) const
{
    if (auto v = settingTag("DEFAULT_BAUD_RATE"))
        s.defaultBaud = snapSpeed(parseLeadingInt(*v));
    if (auto v = settingTag("LOAD_BAUD_RATE"))
        s.loadBaud = snapSpeed(parseLeadingInt(*v));
    if (auto v = settingTag("COMM_NUM"))
        s.comPort = static_cast<int>(parseLeadingInt(*v));
    if (auto v = settingTag("IP_ADDRESS")) {
        std::string reversed;
        if (reverseDottedIp(*v, reversed))
            s.strIp = reversed;
    }
    if (auto v = settingTag("IP_PORT"))
        s.ipPort = static_cast<std::uint16_t>(parseLeadingInt(*v));
    if (auto v = settingTag("AUTO_WORK"))
        autoMode = parseLeadingInt(*v) != 0;
    if (auto v = settingTag("SOCKET"))
        s.protocol = parseLeadingInt(*v) != 0 ? Protocol::Tcp : Protocol::Udp;
    if (auto v = settingTag("CONNECT_TYPE"))
        s.connectType = parseLeadingInt(*v) == 2 ? ConnectType::Network : ConnectType::Direct;
}

}  // namespace zelk::loader
