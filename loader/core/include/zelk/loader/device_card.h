#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zelk::loader {

// The device's answer to the card request, with the authorisation data kept behind it.
struct DeviceCard {
    static constexpr std::size_t kSize = 247;
    static constexpr std::size_t kIdOffset = 12;
    static constexpr std::size_t kIdSize = 32;
    static constexpr std::size_t kAuthMode = 44;
    static constexpr std::size_t kAuthRequest = 45;
    static constexpr std::size_t kAuthRequestLen = 145;
    static constexpr std::size_t kAuthAnswer = 146;
    static constexpr std::size_t kAuthAnswerLen = 246;
    static constexpr std::size_t kMaxAuthBytes = 100;

    static constexpr std::uint32_t kFullWrite = 1u << 0;
    static constexpr std::uint32_t kCheckKind0 = 1u << 2;
    static constexpr std::uint32_t kCheckKind1 = 1u << 3;
    static constexpr std::uint32_t kCheckKind2 = 1u << 4;
    static constexpr std::uint32_t kFinishVersion = 1u << 28;
    static constexpr std::uint32_t kWantsAuth = 1u << 30;
    static constexpr std::uint32_t kHasIdent = 1u << 31;

    std::array<std::uint8_t, kSize> bytes{};

    void clear() { bytes.fill(0); }
    // Copies a card of `len` bytes, cutting what does not fit.
    void assign(const std::uint8_t* data, std::size_t len);

    std::uint8_t sectorExp() const { return bytes[6]; }
    std::uint32_t flags() const
    {
        return bytes[7] | bytes[8] << 8 | bytes[9] << 16 | static_cast<std::uint32_t>(bytes[10]) << 24;
    }
    std::uint8_t segments() const { return bytes[11]; }
    // Empty unless flag bit 31 says the card carries it.
    std::string identification() const;
    // "0102.03.04" from bytes 3, 2, 1, 0.
    std::string versionText() const;
    unsigned finishTimeoutExp() const { return flags() >> 16 & 0xF; }
    unsigned sectorTimeoutExp() const { return flags() >> 20 & 0xF; }
    // Check kind bit for the parameters' mode byte: 0x04, 0x08 or 0x10.
    std::uint8_t checkKindBit() const;
};

}  // namespace zelk::loader
