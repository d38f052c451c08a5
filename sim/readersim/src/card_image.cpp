#include "zelk/readersim/card_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "zelk/readersim/classic_card.h"

namespace zelk::sim {

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool fail(std::string* error, int line, const std::string& why)
{
    if (error)
        *error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
    return false;
}

}  // namespace

bool parseHexBytes(std::string_view text, Bytes& out)
{
    out.clear();
    int high = -1;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d >= 0) {
            if (high < 0) {
                high = d;
            } else {
                out.push_back(static_cast<std::uint8_t>(high << 4 | d));
                high = -1;
            }
        } else if (c == ' ' || c == '\t' || c == ':' || c == '.' || c == '-') {
            if (high >= 0)
                return false;  // a lone digit is a typo, not a byte
        } else {
            return false;
        }
    }
    return high < 0;
}

std::string hexBytes(ByteView bytes, const char* separator)
{
    std::string s;
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += separator;
        std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
        s += buf;
    }
    return s;
}

std::unique_ptr<Card> parseCardImage(std::string_view text, std::string* error)
{
    std::optional<CardType> type;
    std::unique_ptr<Card> card;
    std::vector<bool> seen;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;

        const std::string_view word = line.substr(0, line.find_first_of(" \t"));
        if (word == "type") {
            if (type)
                return fail(error, lineNo, "a second type line"), nullptr;
            type = parseCardType(trim(line.substr(4)));
            if (!type)
                return fail(error, lineNo, "unknown card type (classic1k, classic4k or ultralight)"), nullptr;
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
            card = makeCard(*type, uid, &why);
            if (!card)
                return fail(error, lineNo, why), nullptr;
            seen.assign(card->blockCount(), false);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return fail(error, lineNo, "expected 'type', 'uid' or 'NNN: bytes'"), nullptr;
        if (!card)
            return fail(error, lineNo, "memory lines must follow the type and uid lines"), nullptr;
        unsigned number = 0;
        for (char c : trim(line.substr(0, colon))) {
            if (c < '0' || c > '9' || number > 100000)
                return fail(error, lineNo, "the block number is not a decimal number"), nullptr;
            number = number * 10 + static_cast<unsigned>(c - '0');
        }
        if (number >= card->blockCount())
            return fail(error, lineNo, "block " + std::to_string(number) + " is beyond the card's memory"), nullptr;
        if (seen[number])
            return fail(error, lineNo, "block " + std::to_string(number) + " is given twice"), nullptr;
        Bytes bytes;
        if (!parseHexBytes(line.substr(colon + 1), bytes) || bytes.size() != card->blockSize())
            return fail(error, lineNo, "a block holds " + std::to_string(card->blockSize()) + " hexadecimal bytes"),
                   nullptr;
        seen[number] = true;
        card->setBlock(number, bytes);
    }
    if (!card)
        return fail(error, 0, type ? "no uid line" : "no type line"), nullptr;
    if (auto why = card->checkImage(); !why.empty())
        return fail(error, 0, why), nullptr;
    return card;
}

std::string formatCardImage(const Card& card)
{
    std::ostringstream out;
    out << "# readersim card image\n";
    out << "type " << cardTypeName(card.type()) << "\n";
    out << "uid " << hexBytes(card.uid()) << "\n";
    const bool classic = card.type() != CardType::Ultralight;
    char num[32];
    for (std::size_t b = 0; b < card.blockCount(); ++b) {
        if (classic && ClassicCard::firstBlock(ClassicCard::sectorOf(static_cast<unsigned>(b))) == b)
            out << "# sector " << ClassicCard::sectorOf(static_cast<unsigned>(b)) << "\n";
        std::snprintf(num, sizeof num, "%03zu: ", b);
        out << num << hexBytes(card.block(b)) << "\n";
    }
    return out.str();
}

std::unique_ptr<Card> loadCardImage(const std::string& path, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string why;
    auto card = parseCardImage(text.str(), &why);
    if (!card && error)
        *error = path + ": " + why;
    return card;
}

bool saveCardImage(const Card& card, const std::string& path, std::string* error)
{
    const std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << formatCardImage(card);
        out.flush();
        if (!out) {
            if (error)
                *error = tmp + ": " + std::strerror(errno);
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        if (error)
            *error = path + ": " + std::strerror(errno);
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace zelk::sim
