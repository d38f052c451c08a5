#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "zelk/common/bytes.h"

namespace zelk::loader {

inline constexpr std::uint8_t kFlag = 0x7E;
inline constexpr std::uint8_t kEscape = 0x7D;
inline constexpr std::uint8_t kStatusOk = 0x55;

enum Command : std::uint8_t {
    cmdCard = 0x20,
    cmdParams = 0x21,
    cmdFinish = 0x22,
    cmdBlankSector = 0x24,
    cmdReadAuth = 0x28,
    cmdWriteAuth = 0x29,
    cmdSector = 0x30,
};

// Which request of a session is under way; time-outs, answer checks and refusal texts follow it.
enum Step { stepCard, stepParams, stepSector, stepFinish, stepReadAuth, stepWriteAuth };

// Refusal statuses a device answers with.
inline constexpr bool isRefusal(std::uint8_t status)
{
    return status >= 0xF0 && status <= 0xF8;
}

// 7E, command, address (low byte first), data, CRC-16/XMODEM over command..data (low byte
// first), 7E.
Bytes buildRequest(std::uint8_t command, std::uint16_t address, const std::uint8_t* data = nullptr,
                   std::size_t len = 0);
// Answer frame as a device builds it: 7E, status, command, address, data, CRC, 7E (unescaped).
Bytes buildAnswer(std::uint8_t status, std::uint8_t command, std::uint16_t address, const std::uint8_t* data = nullptr,
                  std::size_t len = 0);

// Escapes every 0x7D/0x7E between the flags as 7D, byte ^ 0x20 (RFC 1662 style).
Bytes escapeFrame(const Bytes& frame);
// Undoes the escaping of a frame in place; returns its new length.
std::size_t unescapeFrame(std::uint8_t* frame, std::size_t len);

Bytes makeCardRequest();
Bytes makeParamsRequest(std::uint8_t speedCode, std::uint8_t sectorExp, std::uint8_t segment, std::uint8_t mode);
// With a version the data is its text and a zero byte.
Bytes makeFinishRequest(const std::string* version);
Bytes makeBlankSectorRequest(std::uint16_t sector);
Bytes makeSectorRequest(std::uint16_t sector, const std::uint8_t* data, std::size_t size);
Bytes makeReadAuthRequest();
Bytes makeWriteAuthRequest(const Bytes& answer);

}  // namespace zelk::loader
