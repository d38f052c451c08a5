/*
 * Models an RFIC reader chip's EEPROM and registers on top of CommandExchange. It names chips by
 * the first four bytes of page 0, turns EEPROM images and register sets to and from hex text, and
 * reads, writes and verifies pages one request at a time. RficModel::image is the shared copy that
 * the parse, read, identify and store methods replace or patch, and that formatEeprom shows.
 * RficUpdate drives a preset update in steps: begin queues the pages of each enabled bank, plus
 * page 7 for user parameters, and then each step call does at most one exchange (comparing,
 * authorising, writing and reading back) until it reports a final result.
 */
#include "zelk/terminal/rfic_model.h"

#include <algorithm>
#include <cstdio>

#include "zelk/link/protocol.h"
#include "zelk/terminal/hex_text.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

namespace {

// One known chip: the four bytes its page 0 starts with, and the name chipName gives it.
struct Signature {
    RficChip chip;
    std::array<std::uint8_t, 4> bytes;
    const char* name;
};
// chipName, identifyChip and chipSignature search this table in order, and the first entry whose
// chip or bytes match wins.
constexpr Signature kSignatures[] = {
    {RficChip::MFRC530, {0x30, 0x88, 0xFE, 0x03}, "MFRC530"}, {RficChip::CLRC632, {0x30, 0xFF, 0xFF, 0x0F}, "CLRC632"},
    {RficChip::MFRC500, {0x30, 0x88, 0xF8, 0x00}, "MFRC500"}, {RficChip::SLRC400, {0x30, 0x33, 0xF1, 0x00}, "SLRC400"},
    {RficChip::MFRC531, {0x30, 0xCC, 0xFF, 0x0F}, "MFRC531"},
};

// Byte positions of the 28 fields in a set: all but the page-select bytes 0, 8, 16 and 24.
constexpr bool isPageSelect(std::size_t i)
{
    return i % 8 == 0;
}

// After a parse: nothing but separators up to the end of input.
bool onlySeparatorsLeft(std::string_view rest)
{
    // A '/' or '#' starts a trailing remark, so everything after it is accepted unread. Any
    // character other than space, '.', ':', CR or LF means unparsed data is left. Empty input
    // counts as nothing left.
    for (char c : rest) {
        if (c == '/' || c == '#')
            return true;
        if (c != ' ' && c != '.' && c != ':' && c != '\r' && c != '\n')
            return false;
    }
    return true;
}

bool blank(std::string_view line)
{
    // A line holding a remark is not blank. Only empty lines or lines of separators alone are
    // skipped by parseEepromText; a remark-only line goes to the parser instead.
    return onlySeparatorsLeft(line) && line.find_first_of("/#") == std::string_view::npos;
}

// The whole text as exactly `n` bytes.
bool parseExactly(std::string_view text, std::uint8_t* out, std::size_t n)
{
    std::size_t used = 0;
    // ParseHexBytes must return Ok for n bytes and report through `used` how far it read. Whatever
    // follows may only be separators or a remark, so a line with extra bytes fails instead of
    // being cut short.
    return ParseHexBytes(text, out, n, &used) == ParseResult::Ok && onlySeparatorsLeft(text.substr(used));
}

std::string hexNoZeros(std::uint8_t b)
{
    // Two hex digits and the terminator fit. "%hx" prints no leading zero, so 0x0A becomes "a" and
    // 0x00 becomes "0".
    char buf[4];
    std::snprintf(buf, sizeof buf, "%hx", static_cast<unsigned short>(b));
    return buf;
}

}  // namespace

const char* chipName(RficChip chip)
{
    // Chips without a table entry, Unknown among them, get "?".
    for (const auto& s : kSignatures)
        if (s.chip == chip)
            return s.name;
    return "?";
}

RficChip identifyChip(ByteView page0)
{
    // Fewer than four bytes cannot hold a signature, and this check also keeps std::equal from
    // reading past the view.
    if (page0.size() < 4)
        return RficChip::Unknown;
    for (const auto& s : kSignatures)
        if (std::equal(s.bytes.begin(), s.bytes.end(), page0.begin()))
            return s.chip;
    return RficChip::Unknown;
}

std::optional<std::array<std::uint8_t, 4>> chipSignature(RficChip chip)
{
    // Returns no bytes for a chip without a table entry, such as Unknown.
    for (const auto& s : kSignatures)
        if (s.chip == chip)
            return s.bytes;
    return std::nullopt;
}

std::string formatEeprom(const EepromImage& image)
{
    std::string out;
    // One line per page, joined by '\n' with none after the last, which is the layout
    // parseEepromText reads back.
    for (std::size_t p = 0; p < kEepromPages; ++p) {
        if (p)
            out += '\n';
        out += hexWithTrailingBlanks(image.data() + p * kEepromPageBytes, kEepromPageBytes);
    }
    return out;
}

std::optional<EepromImage> parseEepromText(std::string_view text)
{
    EepromImage image{};
    std::size_t page = 0;
    // Lines are split on '\n'. A '\r' left at a line's end is a separator, so CRLF text parses
    // too.
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (blank(line))
            continue;
        // The page == kEepromPages test runs first, so an extra non-blank line fails before
        // anything is written past the image. Every page line must hold exactly kEepromPageBytes
        // bytes.
        if (page == kEepromPages || !parseExactly(line, image.data() + page * kEepromPageBytes, kEepromPageBytes))
            return std::nullopt;
        ++page;
    }
    // Too few page lines, including empty text, also fail, so the caller never gets a part-filled
    // image.
    if (page != kEepromPages)
        return std::nullopt;
    return image;
}

std::optional<RegisterSet> parseRegisterSet(std::string_view text)
{
    RegisterSet set{};
    if (!parseExactly(text, set.data(), set.size()))
        return std::nullopt;
    return set;
}

std::string formatRegisterSet(const RegisterSet& set)
{
    // Two lines of 16 bytes each: bytes 0-15, then bytes 16-31.
    return hexWithTrailingBlanks(set.data(), 16) + '\n' + hexWithTrailingBlanks(set.data() + 16, 16);
}

RegisterFieldTexts registerFieldTexts(const RegisterSet& set)
{
    RegisterFieldTexts out;
    std::size_t f = 0;
    // Fields run in byte order with the page-select bytes skipped: byte 1 is field 0, byte 9 is
    // field 7 and byte 31 is field 27.
    for (std::size_t i = 0; i < set.size(); ++i)
        if (!isPageSelect(i))
            out[f++] = hexWithTrailingBlanks(&set[i], 1);
    return out;
}

std::optional<RegisterSet> parseRegisterFields(const RegisterFieldTexts& fields)
{
    // Page-select bytes stay zero. The first field that is not one valid hex byte rejects the
    // whole set.
    RegisterSet set{};
    std::size_t f = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
        if (isPageSelect(i))
            continue;
        if (ParseHexBytes(fields[f++], &set[i], 1) != ParseResult::Ok)
            return std::nullopt;
    }
    return set;
}

// One caption per register field, in the order registerFieldTexts produces.
const std::array<const char*, kRegisterFields> kRegisterCaptions = {
    "TX Ctrl",          "CW Conductance", "MOD Conductance", "Coder Ctrl",         "Mod Width",      "ModWidth SOF",
    "Type B Framing",   "RX Ctrl 1",      "Decoder Ctrl",    "BitPhase",           "RX Threshold",   "BPSK DemCtrl",
    "RX Ctrl 2",        "Clock Q Ctrl",   "RX Wait",         "Channel Redundancy", "CRC Preset LSB", "CRC Preset MSB",
    "Time Slot Period", "MFOut Select",   "PRESET 27",       "FIFO Level",         "Timer Clock",    "Timer Ctrl",
    "Timer Reload",     "IRQ Pin Config", "PRESET 2E",       "PRESET 2F"};

// Each tab has four button labels and four register-set texts in the same order. presetFor picks a
// tab and button index into this table.
const std::array<PresetTab, kPresetTabs> kPresets = {{
    {"14443A",
     {"MFRC5xx", "CLRC632", "3", "4"},
     {"00 58 07 3F 19 13 00 00 00 73 08 AD FF 1E 41 00\n00 06 03 63 63 00 00 00 00 08 07 06 0A 02 00 00",
      "00 58 07 3F 19 13 3F 3B 00 73 08 AD FF 1E 41 00\n00 06 03 63 63 00 00 00 00 08 07 06 0A 02 00 00", "", ""}},
    {"15693",
     {"SLRC400", "CLRC632", "3", "4"},
     {"00 5B 01 05 2E 3F 3F 00 00 8B 34 CD 68 00 41 00\n00 08 2C FF FF 00 00 00 00 3E 0B 02 00 02 00 00",
      "00 58 01 05 2E 3F 3F 3B 00 8B 34 CD 68 00 41 00\n00 08 2C FF FF 00 00 00 00 3E 0B 02 00 02 00 00", "", ""}},
    {"14443B", {"1", "2", "3", "4"}, {"", "", "", ""}},
    {"ICODE", {"1", "2", "3", "4"}, {"", "", "", ""}},
    {"ChipDef",
     {"MFRC5xx", "SLRC400", "CLRC632", "4"},
     {"00 58 3F 3F 19 13 00 3B 00 73 08 AD FF 1E 41 00\n00 06 03 63 63 00 00 00 00 08 07 06 0A 02 00 00",
      "00 58 3F 05 2C 3F 3F 00 00 8B 00 54 68 00 41 00\n00 08 0C FE FF 00 00 00 00 3E 0B 02 00 02 00 00",
      "00 58 3F 3F 19 13 3F 3B 00 73 08 AD FF 1E 41 00\n00 06 03 63 63 00 00 00 00 08 07 06 0A 02 00 00", ""}},
}};

std::optional<PresetRef> presetFor(RficProtocol protocol, RficChip chip)
{
    // Chips counted as CLRC-like get button 1 of the chosen tab; the others get button 0, and only
    // for their own protocol. Every protocol other than Iso14443A uses tab 1. For example,
    // Iso14443A with MFRC500 gives {0, 0}, Iso14443A with SLRC400 gives nothing, and any other
    // protocol with MFRC531 gives {1, 1}.
    const bool clrcLike = chip == RficChip::MFRC530 || chip == RficChip::CLRC632 || chip == RficChip::MFRC531;
    if (protocol == RficProtocol::Iso14443A) {
        if (clrcLike)
            return PresetRef{0, 1};
        if (chip == RficChip::MFRC500)
            return PresetRef{0, 0};
    } else {
        if (clrcLike)
            return PresetRef{1, 1};
        if (chip == RficChip::SLRC400)
            return PresetRef{1, 0};
    }
    return std::nullopt;
}

std::uint8_t mfoutCode(int position)
{
    static constexpr std::uint8_t kSignals[] = {0x96, 0xA5, 0xB5, 0xC4, 0xD4, 0xE4, 0xF4};
    // Positions below 8 are sent as the position itself, with negatives clamped to 0. From 8 on
    // they index kSignals, and anything past its end gets the last entry, so 8 gives the first
    // code and 20 the last.
    if (position < 8)
        return static_cast<std::uint8_t>(std::max(position, 0));
    return kSignals[std::min<std::size_t>(static_cast<std::size_t>(position - 8), std::size(kSignals) - 1)];
}

std::string RficModel::Outcome::message() const
{
    switch (status) {
    case Status::Ok: return kEepromEqual;
    case Status::RetypeData: return kRetypeData;
    case Status::ReadError: return kReadError;
    case Status::WriteError: return kWriteError;
    case Status::NotEqual: {
        char buf[32];
        // Shows page + 1 in hex, so page 9 reads "a"; a value needing more digits prints them all.
        std::snprintf(buf, sizeof buf, "Not equal! String %1.1x ", static_cast<unsigned>(page + 1));
        return buf;
    }
    }
    // Reached only for a status value outside the enum.
    return {};
}

std::optional<std::array<std::uint8_t, kEepromPageBytes>> RficModel::readPage(std::uint8_t page)
{
    // A page counts as read only when the request succeeds and exactly one page's worth of bytes
    // came back. A short or long answer gives nothing.
    if (exchange_.run(requests::rficReadEeprom(page)) != 0 ||
        exchange_.received() != static_cast<std::int32_t>(kEepromPageBytes))
        return std::nullopt;
    std::array<std::uint8_t, kEepromPageBytes> out;
    std::copy_n(exchange_.RxData.begin(), kEepromPageBytes, out.begin());
    return out;
}

RficModel::Outcome RficModel::readEeprom()
{
    // Pages go into a scratch image so that a failed read leaves image unchanged. The ReadError
    // outcome carries no page.
    EepromImage scratch{};
    for (std::uint8_t p = 0; p < kEepromPages; ++p) {
        const auto bytes = readPage(p);
        if (!bytes)
            return {Status::ReadError};
        std::copy(bytes->begin(), bytes->end(), scratch.begin() + p * kEepromPageBytes);
    }
    image = scratch;
    return {Status::Ok};
}

RficModel::Outcome RficModel::writeEeprom(std::string_view text)
{
    const auto parsed = parseEepromText(text);
    if (!parsed)
        return {Status::RetypeData};
    // image takes the parsed text before anything is sent, so it keeps the new contents even when
    // a write fails.
    image = *parsed;
    // Page 0 is never written. Writing stops at the first failing page, which the outcome carries,
    // and the pages before it are already written.
    for (std::uint8_t p = 1; p < kEepromPages; ++p)
        if (exchange_.run(
                requests::rficWriteEeprom(p, ByteView(image.data() + p * kEepromPageBytes, kEepromPageBytes))) != 0)
            return {Status::WriteError, p};
    return {Status::Ok};
}

RficModel::Outcome RficModel::verifyEeprom(std::string_view text)
{
    const auto parsed = parseEepromText(text);
    if (!parsed)
        return {Status::RetypeData};
    // As in writeEeprom, image takes the parsed text before any page is read.
    image = *parsed;
    // Page 0 is the chip's own: read like the rest, never compared.
    for (std::uint8_t p = 0; p < kEepromPages; ++p) {
        const auto bytes = readPage(p);
        if (!bytes)
            return {Status::ReadError, p};
        // The first read failure or difference ends the check, and the outcome carries that page,
        // which message shows as page + 1.
        if (p > 0 && !std::equal(bytes->begin(), bytes->end(), image.begin() + p * kEepromPageBytes))
            return {Status::NotEqual, p};
    }
    return {Status::Ok};
}

std::optional<RegisterSet> RficModel::bankOfText(std::string_view text, std::size_t bank)
{
    const auto parsed = parseEepromText(text);
    // image is replaced only when both the text and the bank index are valid.
    if (!parsed || bank >= kRegisterBanks)
        return std::nullopt;
    image = *parsed;
    RegisterSet set;
    std::copy_n(image.begin() + bankOffset(bank), set.size(), set.begin());
    return set;
}

RficModel::Status RficModel::storeFields(std::string_view memoText, const RegisterFieldTexts& fields, std::size_t bank)
{
    // An empty memo (nothing read yet) stands for the image as it is.
    const auto parsed = blank(memoText) ? std::optional(image) : parseEepromText(memoText);
    const auto set = parseRegisterFields(fields);
    // All three inputs must be valid before image changes. On success the parsed memo replaces
    // image, and the fields then overwrite just the chosen bank, with the page-select bytes
    // written as zero.
    if (!parsed || !set || bank >= kRegisterBanks)
        return Status::RetypeData;
    image = *parsed;
    std::copy(set->begin(), set->end(), image.begin() + bankOffset(bank));
    return Status::Ok;
}

std::string RficModel::readRegister(std::uint8_t address)
{
    // "--" stands for any failed or wrong-length answer; otherwise the byte is shown without a
    // leading zero.
    if (exchange_.run(requests::rficReadRegister(address)) != 0 || exchange_.received() != 1)
        return "--";
    return hexNoZeros(exchange_.RxData[0]);
}

RficModel::Status RficModel::writeRegister(std::uint8_t address, std::string_view text)
{
    std::uint8_t value = 0;
    // Nothing is sent when the text is not a valid hex byte.
    if (ParseHexBytes(text, &value, 1) != ParseResult::Ok)
        return Status::RetypeData;
    return exchange_.run(requests::rficWriteRegister(address, value)) == 0 ? Status::Ok : Status::WriteError;
}

std::uint8_t RficModel::setOutputs(int mfoutPosition, int analogPosition)
{
    // The MFOUT position goes through mfoutCode, and only the low four bits of the analog position
    // are kept (0x1F sends 0x0F). The exchange's own result code is returned.
    return exchange_.run(
        requests::rficOutputs(mfoutCode(mfoutPosition), static_cast<std::uint8_t>(analogPosition & 0x0F)));
}

std::uint8_t RficModel::writeAntPow(int value)
{
    // Writes register 0x10 + kAntPowByte, the same offset RficUpdate::begin uses for the AntPow
    // byte inside a bank. Only the low six bits of value are sent, so 70 sends 6.
    return exchange_.run(requests::rficWriteRegister(0x10 + kAntPowByte, static_cast<std::uint8_t>(value & 0x3F)));
}

std::uint8_t RficModel::resetChip()
{
    return exchange_.run(requests::rficReset());
}

RficChip RficModel::identify()
{
    // Only page 0 of image is overwritten, and only on a good read. revision reads its byte 4, so
    // revision reflects the chip only after this call has succeeded.
    const auto page0 = readPage(0);
    if (!page0)
        return RficChip::Unknown;
    std::copy(page0->begin(), page0->end(), image.begin());
    return identifyChip(*page0);
}

std::string RficModel::revision() const
{
    return hexNoZeros(image[4]);
}

RficUpdateSettings::RficUpdateSettings()
{
    // Each tab's four preset texts start as the built-in kPresets texts.
    for (std::size_t t = 0; t < kPresetTabs; ++t)
        for (std::size_t b = 0; b < 4; ++b)
            presets[t][b] = kPresets[t].sets[b];
}

RficUpdate::Result RficUpdate::begin(RficModel& model, CommandExchange& exchange, const RficUpdateSettings& s,
                                     RficChip chip)
{
    // model_ is cleared first, so a begin that ends in RetypeData leaves step returning
    // NothingToWrite.
    model_ = nullptr;
    pages_.clear();
    // Bytes of banks left out stay zero, and they are never written because their pages are not
    // queued.
    EepromImage wanted{};
    for (std::size_t b = 0; b < kRegisterBanks; ++b) {
        if (!s.banks[b].on)
            continue;
        const auto ref = presetFor(s.banks[b].protocol, chip);
        if (!ref)
            continue;  // the chip cannot do that protocol: the bank stays as it is
        // The preset text comes from the settings, not from kPresets, so an edited text that does
        // not parse stops the whole update.
        const auto set = parseRegisterSet(s.presets[ref->tab][ref->button]);
        if (!set)
            return Result::RetypeData;
        std::copy(set->begin(), set->end(), wanted.begin() + bankOffset(b));
        // The AntPow byte from the settings overrides the one in the preset.
        wanted[bankOffset(b) + kAntPowByte] = static_cast<std::uint8_t>(s.banks[b].antPow);
        // Bank b lives in pages 1 + 2b and 2 + 2b: bank 0 in pages 1 and 2, bank 1 in pages 3 and
        // 4.
        pages_.push_back(static_cast<std::uint8_t>(1 + 2 * b));
        pages_.push_back(static_cast<std::uint8_t>(2 + 2 * b));
    }
    if (s.userParams) {
        // Page 7 bytes 10, 11 and 12 get the day, the month and the year's last two digits; its
        // other bytes stay zero.
        pages_.push_back(7);
        wanted[7 * kEepromPageBytes + 10] = static_cast<std::uint8_t>(s.today.day);
        wanted[7 * kEepromPageBytes + 11] = static_cast<std::uint8_t>(s.today.month);
        wanted[7 * kEepromPageBytes + 12] = static_cast<std::uint8_t>(s.today.year % 100);
    }
    // model.image shows the wanted image at once, before any page is compared or written.
    model.image = wanted;
    wanted_ = wanted;
    model_ = &model;
    exchange_ = &exchange;
    pass_ = s.pass;
    phase_ = Phase::Compare;
    next_ = 0;
    return Result::Busy;
}

RficUpdate::Result RficUpdate::step()
{
    // Without a successful begin there is nothing to drive.
    if (!model_)
        return Result::NothingToWrite;
    const EepromImage& image = wanted_;
    auto same = [&](std::uint8_t page, const std::array<std::uint8_t, kEepromPageBytes>& bytes) {
        return std::equal(bytes.begin(), bytes.end(), image.begin() + page * kEepromPageBytes);
    };
    switch (phase_) {
    case Phase::Compare:
        // One page is read per call. A page already holding the wanted bytes is dropped from the
        // queue, and next_ stays put because the erase moves the next page into its slot. A
        // differing or unreadable page is kept for writing.
        if (next_ < pages_.size()) {
            const std::uint8_t page = pages_[next_];
            const auto bytes = model_->readPage(page);
            if (bytes && same(page, *bytes))
                pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(next_));
            else
                ++next_;
            if (next_ < pages_.size())
                return Result::Busy;
        }
        // The call that compares the last page moves on at once: an empty queue ends with
        // NothingToWrite, otherwise Authorise follows.
        if (pages_.empty())
            return finish(Result::NothingToWrite);
        phase_ = Phase::Authorise;
        return Result::Busy;
    case Phase::Authorise: {
        std::array<std::uint8_t, 8> pass{};
        // The stored password must be exactly eight hex bytes before the authorise request is
        // sent.
        if (ParseHexBytes(pass_, pass.data(), pass.size()) != ParseResult::Ok)
            return finish(Result::RetypeData);
        if (exchange_->run(requests::authorise(pass)) != 0)
            return finish(Result::WriteError);
        phase_ = Phase::Write;
        next_ = 0;
        return Result::Busy;
    }
    case Phase::Write: {
        // The queue is non-empty here, since Authorise follows Compare only then. Each page is
        // written once and read back on the next call.
        const std::uint8_t page = pages_[next_];
        if (exchange_->run(requests::rficWriteEeprom(
                page, ByteView(image.data() + page * kEepromPageBytes, kEepromPageBytes))) != 0)
            return finish(Result::WriteError);
        phase_ = Phase::ReadBack;
        return Result::Busy;
    }
    case Phase::ReadBack: {
        const std::uint8_t page = pages_[next_];
        const auto bytes = model_->readPage(page);
        // A failed or differing read-back ends the update, and the last good read-back ends it
        // with Written.
        if (!bytes || !same(page, *bytes))
            return finish(Result::WriteError);
        if (++next_ == pages_.size())
            return finish(Result::Written);
        phase_ = Phase::Write;
        return Result::Busy;
    }
    }
    // Reached only for a phase value outside the enum.
    return Result::Busy;
}

}  // namespace zelk::terminal
