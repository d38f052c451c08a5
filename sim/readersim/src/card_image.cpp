/*
 * Reads and writes the line-based text form of a simulated card: a type line, a uid line, optional
 * card-specific lines, then numbered memory blocks in hexadecimal. parseCardImage goes through the
 * lines in order. It builds the card through makeCard once both type and uid are known, feeds it
 * the remaining lines, and at the end asks the card to check the whole image. formatCardImage
 * writes the same layout back, in an order the parser accepts. loadCardImage and saveCardImage add
 * file access and put the path in front of each error; every failure yields null or false, with
 * the reason in the optional error string.
 */
#include "zelk/readersim/card_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "zelk/common/hex.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/file_write.h"
#include "zelk/readersim/classic_card.h"
#include "zelk/readersim/plus_card.h"

namespace zelk::sim {

namespace {

// Strips blanks, tabs and carriage returns from both ends, so lines from files with CRLF endings
// parse the same way; newlines never reach here because the caller splits on them first.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// With a positive line number the message reads "line N: why"; 0 marks a problem with the image as
// a whole. It returns false so callers can write `return fail(...), nullptr;`, where the comma
// operator makes the statement return null.
bool fail(std::string* error, int line, const std::string& why)
{
    if (error)
        *error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
    return false;
}

}  // namespace

// out receives whatever the scan produced even when the scan fails, so callers must check the
// result before using the bytes.
bool parseHexBytes(std::string_view text, Bytes& out)
{
    // A lone digit is a typo, not a byte.
    static constexpr common::HexSyntax kSyntax{" \t:.-", {}, false, common::HexSyntax::LoneDigit::Fail};
    common::HexScan scan = common::scanHex(text, kSyntax);
    out = std::move(scan.bytes);
    return scan.status == common::HexScan::Ok;
}

std::unique_ptr<Card> parseCardImage(std::string_view text, std::string* error)
{
    // type is optional so a second type line can be told apart from the first; seen marks the
    // blocks already given and is sized only once the card exists.
    std::optional<CardType> type;
    std::unique_ptr<Card> card;
    std::vector<bool> seen;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // Steps past the newline, or past the rest of the text when the last line has none.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        // A '#' starts a comment anywhere on the line, so trailing remarks after data are allowed.
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;

        // The first token, up to a blank or tab, or the whole line when it has neither.
        const std::string_view word = line.substr(0, line.find_first_of(" \t"));
        if (word == "type") {
            if (type)
                return fail(error, lineNo, "a second type line"), nullptr;
            // substr(4) skips the word "type"; trim removes the blanks after it.
            type = parseCardType(trim(line.substr(4)));
            if (!type)
                return fail(error, lineNo, "unknown card type (" + cardTypeNames() + ")"), nullptr;
            continue;
        }
        if (word == "uid") {
            if (!type)
                return fail(error, lineNo, "the type line must come before the UID"), nullptr;
            if (card)
                return fail(error, lineNo, "a second uid line"), nullptr;
            Bytes uid;
            if (!parseHexBytes(trim(line.substr(3)), uid))
                return fail(error, lineNo, "the UID is not hexadecimal bytes"), nullptr;
            std::string why;
            // makeCard may refuse this UID for this type; its reason is passed on with the line
            // number.
            card = makeCard(*type, uid, &why);
            if (!card)
                return fail(error, lineNo, why), nullptr;
            // Sized to the card's block count so later block numbers can index it directly.
            seen.assign(card->blockCount(), false);
            continue;
        }
        if (word == "level" || word == "key") {
            // The cast yields null both before any uid line and for cards that are not PlusCard,
            // so one message covers both cases.
            auto* plus = dynamic_cast<PlusCard*>(card.get());
            if (!plus)
                return fail(error, lineNo,
                            "'" + std::string(word) + "' lines belong to Mifare Plus cards, after the uid"),
                       nullptr;
            std::string_view rest = trim(line.substr(word.size()));
            if (word == "level") {
                // A single character is passed on as its digit value; setLevel decides which
                // levels it accepts.
                if (rest.size() != 1 || !plus->setLevel(static_cast<unsigned>(rest[0] - '0')))
                    return fail(error, lineNo, "the security level is 0, 1 or 3"), nullptr;
                continue;
            }
            // key NNNN: 16 bytes, the key number in hexadecimal
            const auto at = rest.find(':');
            Bytes number, value;
            // The key number must be exactly two bytes, e.g. "key 4000: ..." gives {0x40, 0x00}.
            if (at == std::string_view::npos || !parseHexBytes(trim(rest.substr(0, at)), number) || number.size() != 2)
                return fail(error, lineNo, "expected 'key NNNN: 16 bytes' with a 4-digit key number"), nullptr;
            // Big-endian: {0x40, 0x00} becomes 0x4000.
            const auto n = static_cast<std::uint16_t>(number[0] << 8 | number[1]);
            if (!parseHexBytes(rest.substr(at + 1), value) || value.size() != 16)
                return fail(error, lineNo, "a key holds 16 hexadecimal bytes"), nullptr;
            // A number already present in the card's key map is refused, so each key appears at
            // most once.
            if (plus->keys().count(n))
                return fail(error, lineNo, "key " + common::toHex(number, "") + " is given twice"), nullptr;
            AesKey key;
            std::copy(value.begin(), value.end(), key.begin());
            // setKey returns false when the card has no key of that number.
            if (!plus->setKey(n, key))
                return fail(error, lineNo, "the card has no key " + common::toHex(number, "")), nullptr;
            continue;
        }
        // Card-specific lines are tried before the generic block syntax, and only once a card
        // exists.
        if (card && card->takesImageLine(word)) {
            if (auto why = card->imageLine(word, trim(line.substr(word.size()))); !why.empty())
                return fail(error, lineNo, why), nullptr;
            continue;
        }
        const auto colon = line.find(':');
        // A colon at position 0 means there is no block number in front of it.
        if (colon == std::string_view::npos || colon == 0)
            return fail(error, lineNo, "expected 'type', 'uid' or 'NNN: bytes'"), nullptr;
        if (!card)
            return fail(error, lineNo, "memory lines must follow the type and uid lines"), nullptr;
        unsigned number = 0;
        for (char c : trim(line.substr(0, colon))) {
            // The bound is checked before multiplying, so the accumulator can never wrap around;
            // overlong digit strings are refused here.
            if (c < '0' || c > '9' || number > 100000)
                return fail(error, lineNo, "the block number is not a decimal number"), nullptr;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number >= card->blockCount())
            return fail(error, lineNo, "block " + std::to_string(number) + " is beyond the card's memory"), nullptr;
        // Each block may appear at most once; blocks not given keep the content makeCard gave
        // them.
        if (seen[number])
            return fail(error, lineNo, "block " + std::to_string(number) + " is given twice"), nullptr;
        Bytes bytes;
        // The byte count must match the card's block size exactly, for example 16 on Classic
        // cards.
        if (!parseHexBytes(line.substr(colon + 1), bytes) || bytes.size() != card->blockSize())
            return fail(error, lineNo, "a block holds " + std::to_string(card->blockSize()) + " hexadecimal bytes"),
                   nullptr;
        seen[number] = true;
        card->setBlock(number, bytes);
    }
    // Reached the end without a card: the message depends on whether a type line was seen.
    if (!card)
        return fail(error, 0, type ? "no uid line" : "no type line"), nullptr;
    // A check across the whole image, run after all the lines; ClassicCard, for example, requires
    // block 0 to begin with the UID.
    if (auto why = card->checkImage(); !why.empty())
        return fail(error, 0, why), nullptr;
    return card;
}

// Writes type, uid, card-specific lines, then level and keys for Plus cards, then every block. The
// parser needs type before uid and the Plus lines after uid, so this order reads back.
std::string formatCardImage(const Card& card)
{
    std::ostringstream out;
    out << "# readersim card image\n";
    out << "type " << cardTypeName(card.type()) << "\n";
    out << "uid " << common::toHex(card.uid()) << "\n";
    out << card.imageLines();
    const bool classic = dynamic_cast<const ClassicCard*>(&card) != nullptr;
    char num[32];
    if (const auto* plus = dynamic_cast<const PlusCard*>(&card)) {
        out << "level " << plus->level() << "\n";
        for (const auto& [n, key] : plus->keys()) {
            // Four uppercase hexadecimal digits, which the parser reads back as the two-byte key
            // number.
            std::snprintf(num, sizeof num, "key %04X: ", n);
            out << num << common::toHex(key) << "\n";
        }
    }
    for (std::size_t b = 0; b < card.blockCount(); ++b) {
        // On Classic cards a comment line goes before the first block of each sector; the parser
        // skips it.
        if (classic && ClassicCard::firstBlock(ClassicCard::sectorOf(static_cast<unsigned>(b))) == b)
            out << "# sector " << ClassicCard::sectorOf(static_cast<unsigned>(b)) << "\n";
        // Pads to three digits, e.g. block 7 becomes "007: "; the parser reads the leading zeros
        // as decimal.
        std::snprintf(num, sizeof num, "%03zu: ", b);
        out << num << common::toHex(card.block(b)) << "\n";
    }
    return out.str();
}

std::unique_ptr<Card> loadCardImage(const std::string& path, std::string* error)
{
    auto failWith = [&](const std::string& why) -> std::unique_ptr<Card> {
        if (error)
            *error = path + ": " + why;
        return nullptr;
    };
    // The simulator reads on its only thread: a FIFO must never make it wait for a writer.
    platform::FileReadFailure failure;
    const auto text = platform::readRegularFile(path, kMaxCardImageBytes, &failure);
    if (!text) {
        switch (failure.kind) {
        case platform::FileReadFailure::NotRegular: return failWith("not a regular file");
        case platform::FileReadFailure::TooLarge:
            return failWith("larger than a card image may be (" + std::to_string(kMaxCardImageBytes) + " bytes)");
        // Any other failure is reported with the system's text for the stored errno.
        default: return failWith(std::strerror(failure.error));
        }
    }
    std::string why;
    // Parse errors already carry their line number; failWith adds the path in front.
    auto card = parseCardImage(*text, &why);
    if (!card)
        return failWith(why);
    return card;
}

bool saveCardImage(const Card& card, const std::string& path, std::string* error)
{
    struct stat st {};
    // A path that exists but is not a regular file, such as a directory or FIFO, is refused; a
    // missing path goes on so the file can be created.
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        if (error)
            *error = path + ": not a regular file";
        return false;
    }
    // A new file of its own beside the target, synced and renamed over it: a FIFO or another
    // save's file sitting there is never opened, and a failed save leaves the old image whole.
    platform::FileWriteFailure failure;
    if (platform::writeFileAtomically(path, formatCardImage(card), &failure))
        return true;
    if (error)
        *error = path + ": " + platform::describe(failure);
    return false;
}

}  // namespace zelk::sim
