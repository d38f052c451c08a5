/*
 * Keeps the MIFARE position chosen by sector and offset and turns typed hex or decimal text into
 * reader requests for authentication, key storage, block and page access and value operations at
 * that position. Each method that takes text returns nullopt without sending anything when the
 * text does not parse, and otherwise the reader's code. valueBlockText, sectorTrailerText and
 * decode only convert between text and block layouts and never touch the exchange.
 */
#include "zelk/terminal/mifare_model.h"

#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

std::optional<Key> parseKey(std::string_view text)
{
    Key k{};
    if (ParseHexBytes(text, k.data(), k.size()) != ParseResult::Ok)
        return std::nullopt;
    return k;
}

void MifareModel::setPosition(int sector, int offset)
{
    sector_ = sector;
    offset_ = offset;
}

MifareModel::Position MifareModel::position() const
{
    const int a = blockAddress();
    // The sector wraps at 256, so sector 257 reports 1.
    return {a, sector_ % 256, isTrailer(a)};
}

std::uint8_t MifareModel::returnSector()
{
    return exchange_.run(requests::returnSector());
}

std::optional<std::uint8_t> MifareModel::authenticate(KeyType type, std::string_view keyText)
{
    const auto key = parseKey(keyText);
    if (!key)
        return std::nullopt;
    // A key that does not parse sends nothing and yields nullopt, which a caller can tell apart
    // from any reader code.
    return exchange_.run(requests::authenticate(type, block(), *key));
}

std::uint8_t MifareModel::authenticateFromKeyMemory(int slot)
{
    return exchange_.run(requests::authenticateFromKeyMemory(block(), static_cast<unsigned>(slot)));
}

std::optional<std::uint8_t> MifareModel::storeKey(int slot, std::string_view keyText)
{
    const auto key = parseKey(keyText);
    if (!key)
        return std::nullopt;
    return exchange_.run(requests::storeKey(static_cast<std::uint8_t>(slot), *key));
}

std::uint8_t MifareModel::readBlock()
{
    return exchange_.run(requests::readBlock(block()));
}

std::optional<std::uint8_t> MifareModel::writeBlock(std::string_view contentText)
{
    Block data{};
    if (ParseHexBytes(contentText, data.data(), data.size()) != ParseResult::Ok)
        return std::nullopt;
    return exchange_.run(requests::writeBlock(block(), data));
}

std::optional<std::uint8_t> MifareModel::writePage(std::string_view contentText)
{
    std::array<std::uint8_t, 4> data{};
    if (ParseHexBytes(contentText, data.data(), data.size()) != ParseResult::Ok)
        return std::nullopt;
    // A page write uses the offset alone as the page number, not the block address.
    return exchange_.run(requests::writePage(static_cast<std::uint8_t>(offset_), data));
}

std::optional<std::uint8_t> MifareModel::valueCommand(Request (*build)(std::uint8_t, std::uint32_t),
                                                      std::string_view valueText)
{
    const auto value = ParseDecimal(valueText);
    if (!value)
        return std::nullopt;
    // build is requests::increment or requests::decrement; both take the current block and the
    // parsed decimal value.
    return exchange_.run(build(block(), *value));
}

std::optional<std::uint8_t> MifareModel::increment(std::string_view valueText)
{
    return valueCommand(requests::increment, valueText);
}

std::optional<std::uint8_t> MifareModel::decrement(std::string_view valueText)
{
    return valueCommand(requests::decrement, valueText);
}

std::uint8_t MifareModel::transfer()
{
    return exchange_.run(requests::transfer(block()));
}

std::uint8_t MifareModel::restore()
{
    return exchange_.run(requests::restore(block()));
}

std::optional<std::string> MifareModel::valueBlockText(std::string_view valueText, std::string_view addressText)
{
    const auto address = ParseDecimal(addressText);
    const auto value = ParseDecimal(valueText);
    if (!address || !value)
        return std::nullopt;
    // The address is narrowed to a byte, so 300 becomes 44.
    const Block b = makeValueBlock(*value, static_cast<std::uint8_t>(*address));
    return StrToHex(b.data(), b.size());
}

std::optional<std::string> MifareModel::sectorTrailerText(std::string_view keyAText, const AccessConditions& conditions,
                                                          std::string_view keyBText)
{
    const auto keyA = parseKey(keyAText);
    if (!keyA)
        return std::nullopt;
    // Both keys must parse before a trailer is built.
    const auto keyB = parseKey(keyBText);
    if (!keyB)
        return std::nullopt;
    const Block b = makeSectorTrailer(keyA->data(), conditions, keyB->data());
    return StrToHex(b.data(), b.size());
}

MifareModel::Decoded MifareModel::decode(const std::string& blockText)
{
    const BlockDecode d = decodeBlockText(blockText);
    Decoded out{d.value, d.address, {}};
    for (std::size_t i = 0; i < 4; ++i)
        out.access[i] = d.conditions[i].value_or(kAccessError);
    return out;
}

}  // namespace zelk::terminal
