/*
 * Simulates a boot loader's request handling. handle() checks a request frame's shape and
 * CRC-16/XMODEM check, applies the configured faults, and dispatches on the command byte. Card
 * read, optional authorisation and accepted parameters are session state that must come in that
 * order before sectors can be blanked or written and the load finished. Every reply goes through
 * answer(), which builds the frame and applies the echo and refusal faults. Fault counts live in
 * config_ and count down as they fire, so a change through config() takes effect on the next
 * request.
 */
#include "zelk/sim/boot_device.h"

#include <algorithm>

#include "zelk/common/crc.h"

namespace zelk::sim {

namespace {
constexpr std::uint8_t kOk = 0x55;
constexpr std::uint8_t kBadRequest = 0xF0;
constexpr std::uint8_t kNotAccepted = 0xF1;
constexpr std::uint8_t kNoMemory = 0xF2;
constexpr std::uint8_t kWriteFailed = 0xF3;
constexpr std::uint8_t kBadAuth = 0xF5;
}  // namespace

Bytes escape(const Bytes& frame)
{
    Bytes out;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The opening and closing 7E stay as they are; an inner 7E becomes 7D 5E and an inner 7D
        // becomes 7D 5D.
        const bool inner = i > 0 && i + 1 < frame.size();
        if (inner && (frame[i] == 0x7D || frame[i] == 0x7E)) {
            out.push_back(0x7D);
            out.push_back(frame[i] ^ 0x20);
        } else {
            out.push_back(frame[i]);
        }
    }
    return out;
}

Bytes unescape(const std::uint8_t* frame, std::size_t len)
{
    Bytes out;
    for (std::size_t i = 0; i < len; ++i) {
        // A 7D as the very last byte has nothing to undo and is copied as it is; the 7E delimiters
        // pass through unchanged.
        if (frame[i] == 0x7D && i + 1 < len)
            out.push_back(frame[++i] ^ 0x20);
        else
            out.push_back(frame[i]);
    }
    return out;
}

std::uint32_t speedForCode(std::uint8_t code)
{
    static constexpr std::uint32_t kSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    // Codes 1 to 8 give a speed (4 gives 9600); any other code gives 0, which checkParams treats
    // as not accepted.
    return code >= 1 && code <= 8 ? kSpeeds[code - 1] : 0;
}

BootDevice::BootDevice(BootDeviceConfig config) : config_(std::move(config)), memory_(config_.memorySize, 0xFF) {}

std::uint32_t BootDevice::flags() const
{
    // Only three check-kind bits are kept. Example: fullWrite with checkKinds 0x5 gives 1 | 0x5 <<
    // 2 = 0x15.
    std::uint32_t f = (config_.fullWrite ? 1u : 0u) | (config_.checkKinds & 7u) << 2 |
                      (config_.finishTimeoutExp & 0xFu) << 16 | (config_.sectorTimeoutExp & 0xFu) << 20;
    if (config_.finishVersion)
        f |= 1u << 28;
    if (config_.wantsAuth)
        f |= 1u << 30;
    if (!config_.ident.empty())
        f |= 1u << 31;
    return f;
}

Bytes BootDevice::cardBytes() const
{
    // Bytes 4 and 5 stay zero. With an ident the record is 44 bytes and at most 31 characters are
    // copied from byte 12, so byte 43 always stays zero.
    Bytes card(config_.ident.empty() ? 12 : 44, 0);
    std::copy(config_.version, config_.version + 4, card.begin());
    card[6] = config_.sectorExp;
    const std::uint32_t f = flags();
    for (int i = 0; i < 4; ++i)
        card[7 + i] = static_cast<std::uint8_t>(f >> (8 * i));
    card[11] = config_.segments;
    std::copy_n(config_.ident.begin(), std::min<std::size_t>(config_.ident.size(), 31), card.begin() + 12);
    return card;
}

Bytes BootDevice::answer(std::uint8_t status, std::uint8_t command, std::uint16_t address, const Bytes& data)
{
    if (config_.wrongEchoCount > 0) {
        --config_.wrongEchoCount;
        // Flipping the low bit turns 0x21 into 0x20, so the loader sees an answer that names
        // another command.
        command ^= 0x01;
    }
    Bytes f;
    f.reserve(data.size() + 8);
    for (std::uint8_t b : {std::uint8_t{0x7E}, status, command, static_cast<std::uint8_t>(address),
                           static_cast<std::uint8_t>(address >> 8)})
        f.push_back(b);
    f.insert(f.end(), data.begin(), data.end());
    // The check covers everything between the opening 7E and itself (status, command, address,
    // data) and is appended low byte first.
    putLe16(f, common::crc16Xmodem(ByteView(f).subspan(1)));
    f.push_back(0x7E);
    if (config_.corruptRefusals > 0 && status >= 0xF0 && status <= 0xF8) {
        --config_.corruptRefusals;
        f[1] = kOk;  // after the check, so only the check can tell
    }
    return f;
}

std::uint8_t BootDevice::checkParams(const std::uint8_t* d) const
{
    if (speedForCode(d[0]) == 0 || d[1] != config_.sectorExp || d[2] >= config_.segments)
        return kNotAccepted;
    if ((d[3] & 1) != (config_.fullWrite ? 1 : 0) || d[4] || d[5] || d[6])
        return kNotAccepted;
    // Exactly the check kind the loader is to pick: the first offered, kind 0 when none is.
    std::uint8_t expected = 0x04;
    for (int k = 0; k < 3; ++k)
        if (config_.checkKinds >> k & 1) {
            expected = static_cast<std::uint8_t>(0x04 << k);
            break;
        }
    // d[3] may carry only bit 0 and bits 2-4. Example: checkKinds 0x6 offers kinds 1 and 2, so
    // expected is 0x08, and only 0x08 (0x09 with fullWrite) passes.
    return (d[3] & 0x1C) == expected && (d[3] & ~0x1D) == 0 ? kOk : kNotAccepted;
}

std::uint8_t BootDevice::takeSpeedCode()
{
    const std::uint8_t code = speedCode_;
    speedCode_ = 0;
    return code;
}

std::optional<Bytes> BootDevice::handle(const std::uint8_t* frame, std::size_t len)
{
    ++stats_.requests;
    // Silent requests still count in stats_.requests and are dropped before the frame is looked
    // at.
    if (config_.silentRequests > 0) {
        --config_.silentRequests;
        return std::nullopt;
    }
    // 7E command address(2) data check(2) 7E
    if (len < 7 || frame[0] != 0x7E || frame[len - 1] != 0x7E)
        return std::nullopt;
    const std::uint8_t cmd = frame[1];
    const std::uint16_t addr = le16(frame + 2);
    const std::uint8_t* data = frame + 4;
    // The data length is the frame minus two delimiters, the command, two address bytes and two
    // check bytes.
    const std::size_t n = len - 7;
    // A wrong check is answered with F0 rather than ignored; the configured refusals below only
    // hit frames that pass it.
    if (common::crc16Xmodem({frame + 1, len - 4}) != le16(frame + len - 3))
        return answer(kBadRequest, cmd, addr);
    if (config_.refuseCount > 0) {
        --config_.refuseCount;
        return answer(config_.refuseStatus, cmd, addr);
    }

    const std::uint32_t sectorSize = 1u << config_.sectorExp;
    switch (cmd) {
    case 0x20:
        if (n != 0)
            return answer(kBadRequest, cmd, addr);
        cardRead_ = true;
        // Reading the card starts a new session, so parameters and authorisation must be given
        // again.
        paramsSet_ = authorised_ = false;
        return answer(kOk, cmd, addr, cardBytes());
    case 0x28: {
        if (n != 0 || !config_.wantsAuth)
            return answer(kBadRequest, cmd, addr);
        Bytes d = config_.authRequest;
        // The mode byte comes first, then the request bytes.
        d.insert(d.begin(), config_.authMode);
        return answer(kOk, cmd, addr, d);
    }
    case 0x29:
        if (!config_.wantsAuth)
            return answer(kBadRequest, cmd, addr);
        // A wrong answer also withdraws an earlier authorisation.
        authorised_ = Bytes(data, data + n) == config_.authAnswer;
        return answer(authorised_ ? kOk : kBadAuth, cmd, addr);
    case 0x21: {
        if (n != 7)
            return answer(kBadRequest, cmd, addr);
        if (!cardRead_ || (config_.wantsAuth && !authorised_))
            return answer(kNotAccepted, cmd, addr);
        const std::uint8_t status = checkParams(data);
        if (status == kOk) {
            paramsSet_ = true;
            // Kept for takeSpeedCode(), which hands it out once.
            speedCode_ = data[0];
            stats_.segment = data[2];
        }
        return answer(status, cmd, addr);
    }
    case 0x24:
    case 0x30: {
        const bool blank = cmd == 0x24;
        // Blanking carries 4 bytes whose content is not read, and is refused when sectors must
        // come in full; writing carries exactly one sector.
        if (n != (blank ? 4u : sectorSize) || (blank && config_.fullWrite))
            return answer(kBadRequest, cmd, addr);
        if (!paramsSet_)
            return answer(kNotAccepted, cmd, addr);
        // The address is a sector number. Example: sectorExp 10 and 0x100000 bytes give 1024
        // sectors, so address 1023 is served and 1024 gets F2.
        if (static_cast<std::uint64_t>(addr + 1) * sectorSize > memory_.size())
            return answer(kNoMemory, cmd, addr);
        // A count of -1 refuses forever, and a positive one counts down to 0, which ends the
        // fault; out-of-range addresses have already been answered above.
        if (addr == config_.refuseSector && config_.refuseSectorCount != 0) {
            if (config_.refuseSectorCount > 0)
                --config_.refuseSectorCount;
            return answer(config_.refuseSectorStatus, cmd, addr);
        }
        auto at = memory_.begin() + static_cast<std::ptrdiff_t>(addr) * sectorSize;
        if (blank) {
            std::fill_n(at, sectorSize, 0xFF);
            ++stats_.sectorsErased;
        } else {
            std::copy_n(data, sectorSize, at);
            ++stats_.sectorsWritten;
        }
        return answer(kOk, cmd, addr);
    }
    case 0x22: {
        if (!paramsSet_)
            return answer(kNotAccepted, cmd, addr);
        // The version text is taken up to the first zero byte, also on attempts that end up
        // refused.
        stats_.finishVersion.assign(data, std::find(data, data + n, 0));
        // finishAttempts_ keeps counting across refusals, so with finishRefusals 2 the third end
        // of load goes on; a failed onLoaded does not reset it.
        if (++finishAttempts_ <= config_.finishRefusals)
            return answer(config_.finishStatus, cmd, addr);
        // Counted before onLoaded so the callback sees the new total, and taken back when it
        // fails.
        ++stats_.loads;
        if (onLoaded && !onLoaded(*this)) {
            --stats_.loads;
            return answer(kWriteFailed, cmd, addr);
        }
        // The firmware now starts; the next session begins with the card again.
        finishAttempts_ = 0;
        cardRead_ = paramsSet_ = authorised_ = false;
        return answer(kOk, cmd, addr);
    }
    default: return answer(kBadRequest, cmd, addr);
    }
}

}  // namespace zelk::sim
