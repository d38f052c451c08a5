/*
 * Reads a firmware file into blocks. Each block holds tag names and values from lines that start
 * with ';' and the text of record lines that start with ':'. parse runs a state machine over the
 * characters, and a tag line that follows a block's records starts a new block, so tags come
 * before the records they describe. tag looks up one block, settingTag searches the blocks in
 * order, and applySettingTags copies the recognised link settings into LoaderSettings.
 */
#include "zelk/loader/firmware_file.h"

#include <algorithm>
#include <cstring>

#include "zelk/platform/file_read.h"

namespace zelk::loader {

// Returns the index of the first matching name among the first nameCount names, or -1 if none
// matches. A name whose value was never ended by a line end gets an empty value.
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

FirmwareFile::Result FirmwareFile::read(const std::string& path, std::string* why)
{
    auto cannotOpen = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return Result::CannotOpen;
    };
    platform::FileReadFailure failure;
    const auto bytes = platform::readRegularFile(path, kMaxFirmwareFileBytes, &failure);
    if (bytes)
        return parse(*bytes);
    switch (failure.kind) {
    case platform::FileReadFailure::NotRegular: return cannotOpen("not a regular file");
    case platform::FileReadFailure::TooLarge:
        // Shifting by 20 gives the limit in whole MiB.
        return cannotOpen("larger than " + std::to_string(kMaxFirmwareFileBytes >> 20) +
                          " MiB, more than any firmware file");
    default: return cannotOpen(std::strerror(failure.error));
    }
}

namespace {

// Indexes at or past kMaxTags are dropped, so characters of tags beyond the limit are lost.
void appendTo(std::vector<std::string>& list, int index, char c)
{
    if (index >= kMaxTags)
        return;
    if (static_cast<int>(list.size()) <= index)
        list.resize(index + 1);
    list[index] += c;
}

void appendRecord(FirmwareBlock& b, const char* p, std::size_t n)
{
    // The records stop growing at kMaxRecordChars in all, and the rest is dropped without notice.
    const std::size_t room = kMaxRecordChars - b.records.size();
    b.records.append(p, n < room ? n : room);
}

}  // namespace

FirmwareFile::Result FirmwareFile::parse(std::string_view bytes)
{
    enum class State { LineStart, TagName, TagValue, Record };
    // Every parse starts again from one empty block.
    blocks_.assign(1, FirmwareBlock{});
    // Most files hold one firmware: room for all of it saves regrowing a large text.
    blocks_[0].records.reserve(std::min(bytes.size() + bytes.size() / 16, kMaxRecordChars));
    State state = State::LineStart;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();

    while (p < end) {
        // Checked before each character, so a block past kMaxBlocks fails only when one more
        // character follows.
        if (static_cast<int>(blocks_.size()) > kMaxBlocks)
            return Result::TooManyBlocks;
        FirmwareBlock& b = blocks_.back();
        const char c = *p++;
        switch (state) {
        case State::LineStart:
            // A new block starts only when the current one has records, so several tag lines in a
            // row stay in one block.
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
            // A ';' line with no '=' keeps adding characters, line ends included, to the same name
            // until an '=' appears.
            if (c == '=') {
                // Both counts stop at kMaxTags, and appendTo ignores that index, so the tags after
                // the limit are read and thrown away.
                if (b.nameCount < kMaxTags)
                    ++b.nameCount;
                state = State::TagValue;
            } else {
                appendTo(b.names, b.nameCount, c);
            }
            break;
        case State::TagValue:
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
        case State::Record: {
            // Take the rest of the line in one piece.
            const char* lineEnd = p - 1;
            while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n')
                ++lineEnd;
            appendRecord(b, p - 1, lineEnd - (p - 1));
            p = lineEnd;
            // A last record with no line end gets no CR LF.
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
    // Empty input is also Ok, leaving one empty block.
    return Result::Ok;
}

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
        // Only tags present in a block are printed, empty values included, and blocks are numbered
        // from 1.
        for (auto [tag, label] : kLines)
            if (auto value = blocks_[k].tag(tag))
                out += label + *value + "\r\n";
    }
    return out;
}

// The first block that has the tag wins.
std::optional<std::string> FirmwareFile::settingTag(std::string_view name) const
{
    for (const auto& b : blocks_)
        if (auto value = b.tag(name))
            return value;
    return std::nullopt;
}

void FirmwareFile::applySettingTags(LoaderSettings& s, bool& autoMode) const
{
    // Each setting changes only when its tag is present. SOCKET other than 0 means Tcp, and a
    // CONNECT_TYPE of 2 means Network while any other number means Direct.
    if (auto v = settingTag("DEFAULT_BAUD_RATE"))
        s.defaultBaud = snapSpeed(parseLeadingInt(*v));
    if (auto v = settingTag("LOAD_BAUD_RATE"))
        s.loadBaud = snapSpeed(parseLeadingInt(*v));
    if (auto v = settingTag("COMM_NUM"))
        s.comPort = static_cast<int>(parseLeadingInt(*v));
    if (auto v = settingTag("IP_ADDRESS")) {
        std::string reversed;
        // When reverseDottedIp fails, strIp is left as it was.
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
