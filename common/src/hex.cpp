/*
 * Converts bytes to uppercase hexadecimal text and reads hex text back into bytes. scanHex pairs
 * digits into bytes, and a HexSyntax decides which characters end the scan, which separate,
 * whether a pair may span a separator, and what a leftover single digit becomes. The scan stops at
 * maxBytes, at a terminator or at an invalid character, and reports through status, ended and
 * consumed.
 */
#include "zelk/common/hex.h"

namespace zelk::common {

void appendHex(std::string& out, std::uint8_t byte)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

std::string toHex(ByteView bytes, std::string_view separator)
{
    std::string s;
    // This is an upper bound: two digits per byte plus at most one separator.
    s.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += separator;
        appendHex(s, bytes[i]);
    }
    return s;
}

std::string toHexSpaced(ByteView bytes)
{
    std::string s;
    // Each byte is followed by a blank, the last one too: {0x0A, 0xFF} gives "0A FF ".
    s.reserve(bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        appendHex(s, b);
        s += ' ';
    }
    return s;
}

HexScan scanHex(std::string_view text, const HexSyntax& syntax, std::size_t maxBytes)
{
    HexScan r;
    // Holds the first digit of an unfinished pair, or -1 when none is pending.
    int high = -1;
    // A lone digit met at a separator or at the end, by the syntax's rule; false stops the scan.
    auto lone = [&]() {
        if (high < 0)
            return true;
        switch (syntax.loneDigit) {
        case HexSyntax::LoneDigit::Fail: r.status = HexScan::LoneDigit; return false;
        case HexSyntax::LoneDigit::Drop: break;
        case HexSyntax::LoneDigit::Byte: r.bytes.push_back(static_cast<std::uint8_t>(high)); break;
        }
        high = -1;
        return true;
    };
    std::size_t i = 0;
    for (; i < text.size() && r.bytes.size() < maxBytes; ++i) {
        const char c = text[i];
        if (const int v = hexValue(c); v >= 0) {
            if (high < 0) {
                high = v;
            } else {
                r.bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
                high = -1;
                // consumed stops right after the last completed pair, so separators and a pending
                // digit that follow it are not counted.
                r.consumed = i + 1;
            }
        } else if (syntax.terminators.find(c) != std::string_view::npos) {
            break;
        } else if (syntax.separators.find(c) != std::string_view::npos) {
            // With pairAcrossSeparators the pending digit survives the separator, so "A B" yields
            // 0xAB.
            if (!syntax.pairAcrossSeparators && !lone())
                return r;
        } else {
            r.status = HexScan::InvalidCharacter;
            return r;
        }
    }
    // With maxBytes 0 the loop never runs and ended stays false.
    if (r.bytes.size() >= maxBytes)
        return r;  // stopped by the count; what follows is not looked at
    r.ended = true;
    if (!lone())
        return r;
    // Only a lone digit kept as a byte moves consumed up to where the scan stopped.
    if (syntax.loneDigit == HexSyntax::LoneDigit::Byte)
        r.consumed = i;
    return r;
}

}  // namespace zelk::common
