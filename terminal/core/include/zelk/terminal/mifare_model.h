#pragma once
// Mifare Classic block by block: the block in work, authentication, block and value commands,
// and the value blocks and sector trailers built on the host. Typed inputs arrive as text; an
// input that does not parse gives nothing, and then nothing is sent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zelk/terminal/command_exchange.h"
#include "zelk/terminal/mifare_blocks.h"
#include "zelk/terminal/requests.h"

namespace zelk::terminal {

class MifareModel {
public:
    explicit MifareModel(CommandExchange& exchange) : exchange_(exchange) {}

    // The block in work: a sector and an offset inside it.
    void setPosition(int sector, int offset);
    struct Position {
        int block;     // the whole block number; requests carry it modulo 256
        int sector;    // modulo 256
        bool trailer;  // the block is its sector's trailer
    };
    Position position() const;
    int blockAddress() const { return terminal::blockAddress(sector_, offset_); }

    std::uint8_t returnSector();
    // The key is 6 bytes of hexadecimal text.
    std::optional<std::uint8_t> authenticate(KeyType type, std::string_view keyText);
    std::uint8_t authenticateFromKeyMemory(int slot);
    std::optional<std::uint8_t> storeKey(int slot, std::string_view keyText);

    std::uint8_t readBlock();
    // Writing every fourth block asks first: it may be a sector trailer, whose access bits can
    // lock the sector for good.
    bool writeAsks() const { return writeNeedsConfirmation(blockAddress()); }
    // 16 bytes of hexadecimal text.
    std::optional<std::uint8_t> writeBlock(std::string_view contentText);
    // The first 4 bytes of the text to the page numbered by the offset alone (Mifare
    // Ultralight has no sectors).
    std::optional<std::uint8_t> writePage(std::string_view contentText);
    // The value is decimal text.
    std::optional<std::uint8_t> increment(std::string_view valueText);
    std::optional<std::uint8_t> decrement(std::string_view valueText);
    std::uint8_t transfer();
    std::uint8_t restore();

    // A value block as hexadecimal text, from decimal value and address texts.
    static std::optional<std::string> valueBlockText(std::string_view valueText, std::string_view addressText);
    // A sector trailer as hexadecimal text, from two key texts and the access conditions.
    static std::optional<std::string> sectorTrailerText(std::string_view keyAText, const AccessConditions& conditions,
                                                        std::string_view keyBText);
    // What a block text decodes to, each access condition as its number 0..7, or kAccessError
    // where its inverted bits disagree (or the text is not 16 bytes).
    struct Decoded {
        std::string value, address;
        std::array<int, 4> access;
    };
    static Decoded decode(const std::string& blockText);
    static constexpr int kAccessError = 8;

private:
    std::optional<std::uint8_t> valueCommand(Request (*build)(std::uint8_t, std::uint32_t), std::string_view valueText);
    std::uint8_t block() const { return static_cast<std::uint8_t>(blockAddress()); }

    CommandExchange& exchange_;
    int sector_ = 1;
    int offset_ = 0;
};

// The key of a 6-byte hexadecimal text.
std::optional<Key> parseKey(std::string_view text);

}  // namespace zelk::terminal
