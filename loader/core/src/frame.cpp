/*
 * Builds and unpacks bootloader frames. Each frame is a flag, a header, optional data, a
 * CRC-16/XMODEM over header and data put low byte first, and a closing flag. Requests carry a
 * command and a 16-bit address, low byte first; answers put a status byte before them. escapeFrame
 * must follow building, since the CRC covers the unescaped bytes, and unescapeFrame undoes it in
 * place on a received frame.
 */
#include "zelk/loader/frame.h"

#include "zelk/common/crc.h"

namespace zelk::loader {

namespace {

Bytes buildFrame(std::initializer_list<std::uint8_t> head, const std::uint8_t* data, std::size_t len)
{
    Bytes f;
    f.reserve(head.size() + len + 4);
    f.push_back(kFlag);
    f.insert(f.end(), head);
    if (len)
        f.insert(f.end(), data, data + len);
    // The CRC starts after the opening flag and is taken before it is appended.
    putLe16(f, common::crc16Xmodem(ByteView(f).subspan(1)));
    f.push_back(kFlag);
    return f;
}

}  // namespace

Bytes buildRequest(std::uint8_t command, std::uint16_t address, const std::uint8_t* data, std::size_t len)
{
    return buildFrame({command, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)}, data,
                      len);
}

Bytes buildAnswer(std::uint8_t status, std::uint8_t command, std::uint16_t address, const std::uint8_t* data,
                  std::size_t len)
{
    return buildFrame({status, command, static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8)},
                      data, len);
}

Bytes escapeFrame(const Bytes& frame)
{
    Bytes out;
    out.reserve(frame.size() + frame.size() / 64 + 4);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        const std::uint8_t b = frame[i];
        // The first and last bytes are the frame flags and are never escaped. Inside, a byte equal
        // to kFlag or kEscape becomes kEscape followed by that byte xor 0x20.
        const bool flag = i == 0 || i + 1 == frame.size();
        if (!flag && (b == kFlag || b == kEscape)) {
            out.push_back(kEscape);
            out.push_back(b ^ 0x20);
        } else {
            out.push_back(b);
        }
    }
    return out;
}

// Returns the new length, with both flags kept. An escape followed by the end flag is dropped.
std::size_t unescapeFrame(std::uint8_t* frame, std::size_t len)
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (frame[i] == kEscape && i + 1 < len && frame[i + 1] != kFlag) {
            frame[out++] = frame[++i] ^ 0x20;
        } else if (frame[i] == kEscape) {
            continue;  // an escape with nothing to escape before the end flag
        } else {
            frame[out++] = frame[i];
        }
    }
    return out;
}

Bytes makeCardRequest()
{
    return buildRequest(cmdCard, 0);
}

Bytes makeParamsRequest(std::uint8_t speedCode, std::uint8_t sectorExp, std::uint8_t segment, std::uint8_t mode)
{
    // The four settings are followed by three zero bytes.
    const std::uint8_t data[7] = {speedCode, sectorExp, segment, mode, 0, 0, 0};
    return buildRequest(cmdParams, 0, data, sizeof data);
}

Bytes makeFinishRequest(const std::string* version)
{
    if (!version)
        return buildRequest(cmdFinish, 0);
    // The version text is sent with a terminating zero byte. A null version sends no data.
    Bytes data(version->begin(), version->end());
    data.push_back(0);
    return buildRequest(cmdFinish, 0, data.data(), data.size());
}

Bytes makeBlankSectorRequest(std::uint16_t sector)
{
    const std::uint8_t zeros[4] = {};
    return buildRequest(cmdBlankSector, sector, zeros, sizeof zeros);
}

Bytes makeSectorRequest(std::uint16_t sector, const std::uint8_t* data, std::size_t size)
{
    return buildRequest(cmdSector, sector, data, size);
}

Bytes makeReadAuthRequest()
{
    return buildRequest(cmdReadAuth, 0);
}

Bytes makeWriteAuthRequest(const Bytes& answer)
{
    return buildRequest(cmdWriteAuth, 0, answer.data(), answer.size());
}

}  // namespace zelk::loader
