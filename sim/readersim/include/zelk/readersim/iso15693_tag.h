#pragma once
// An ISO/IEC 15693 vicinity tag in the style of a TI Tag-it HF-I Plus: 64 blocks of 4 bytes,
// AFI and DSFID, block locks, the states READY, QUIET and SELECTED. It answers the mandatory
// and the common optional commands of ISO/IEC 15693-3 with their request flags (select,
// address, option, protocol extension) and error-flag answers.
//
// The UID is written most significant byte (E0) first, as people write it; on the air it goes
// least significant byte first. Requests and answers here are the frames without SOF, CRC and
// EOF: the request flags first, the response flags first.
#include <array>
#include <optional>
#include <vector>

#include "zelk/readersim/card.h"

namespace zelk::sim {

namespace iso15693 {
// Request flags.
inline constexpr std::uint8_t kInventoryFlag = 0x04;
inline constexpr std::uint8_t kProtocolExtension = 0x08;
inline constexpr std::uint8_t kSelectOrAfi = 0x10;
inline constexpr std::uint8_t kAddressOrOneSlot = 0x20;
inline constexpr std::uint8_t kOptionFlag = 0x40;
// Response flag: an error code follows.
inline constexpr std::uint8_t kErrorFlag = 0x01;
// Error codes.
inline constexpr std::uint8_t kNotSupported = 0x01;
inline constexpr std::uint8_t kNotRecognised = 0x02;
inline constexpr std::uint8_t kOptionNotSupported = 0x03;
inline constexpr std::uint8_t kNoSuchBlock = 0x10;
inline constexpr std::uint8_t kAlreadyLocked = 0x11;
inline constexpr std::uint8_t kLockedBlock = 0x12;
// Commands.
inline constexpr std::uint8_t kInventory = 0x01;
inline constexpr std::uint8_t kStayQuiet = 0x02;
inline constexpr std::uint8_t kReadSingle = 0x20;
inline constexpr std::uint8_t kWriteSingle = 0x21;
inline constexpr std::uint8_t kLockBlock = 0x22;
inline constexpr std::uint8_t kReadMultiple = 0x23;
inline constexpr std::uint8_t kSelect = 0x25;
inline constexpr std::uint8_t kResetToReady = 0x26;
inline constexpr std::uint8_t kWriteAfi = 0x27;
inline constexpr std::uint8_t kLockAfi = 0x28;
inline constexpr std::uint8_t kWriteDsfid = 0x29;
inline constexpr std::uint8_t kLockDsfid = 0x2A;
inline constexpr std::uint8_t kSystemInfo = 0x2B;
inline constexpr std::uint8_t kManufacturer = 0x07;  // Texas Instruments
}  // namespace iso15693

class Iso15693Tag : public NonIso14443ACard {
public:
    static constexpr std::size_t kBlocks = 64;
    enum class State { Ready, Quiet, Selected };

    explicit Iso15693Tag(Bytes uid);

    AirInterface air() const override { return AirInterface::Iso15693; }
    std::string checkImage() const override { return {}; }
    bool takesImageLine(std::string_view word) const override;
    std::string imageLine(std::string_view word, std::string_view rest) override;
    std::string imageLines() const override;
    std::string stateName() const override;

    State tagState() const { return state_; }
    // The UID as it goes on the air, least significant byte first.
    Bytes wireUid() const;
    bool blockLocked(std::size_t block) const { return locked_[block]; }

    // An inventory request (flags, command, [AFI], mask length, mask): whether the tag answers
    // it in `slot` (0 with one slot), and its answer.
    std::optional<Bytes> inventory(ByteView request, unsigned slot);
    // Any other request; nothing when the tag stays silent. A write or lock with the option
    // flag is answered only on the reader's EOF: `afterEof` says it came.
    std::optional<Bytes> request(ByteView request, bool afterEof);
    // The answer a write with the option flag holds back for the EOF, taken once.
    std::optional<Bytes> takeEofAnswer();

protected:
    void resetSession() override;

private:
    Bytes answerCommand(std::uint8_t flags, std::uint8_t command, ByteView params);

    std::uint8_t afi_ = 0, dsfid_ = 0;
    bool afiLocked_ = false, dsfidLocked_ = false;
    std::array<bool, kBlocks> locked_{};
    State state_ = State::Ready;
    std::optional<Bytes> eofAnswer_;
};

}  // namespace zelk::sim
