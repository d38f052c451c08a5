#pragma once
// The bytes the hosts put inside reader requests besides the reader's own command codes (those
// are in protocol.h): the first bytes of select, authentication and whole-card read requests,
// the level-4 exchange options, and the ISO/IEC 14443-4 and Mifare Plus codes the cards take.
#include <cstdint>

namespace zelk::link {

// First byte of a select: a REQA finds idle cards only, a WUPA halted ones as well.
inline constexpr std::uint8_t kSelectReqA = 0x00;
inline constexpr std::uint8_t kSelectWupA = 0x80;

// First byte of an authentication: where the key comes from and which key it is.
inline constexpr std::uint8_t kAuthMemoryKeyA = 0x00;
inline constexpr std::uint8_t kAuthMemoryKeyB = 0x01;
inline constexpr std::uint8_t kAuthGivenKeyA = 0x02;
inline constexpr std::uint8_t kAuthGivenKeyB = 0x03;

// Options of a whole-card read: the reader leaves out what is set.
inline constexpr std::uint8_t kReadCardSkipTrailers = 0x01;
inline constexpr std::uint8_t kReadCardSkipBlock0 = 0x02;

// First byte of the reader's level-4 exchange request: a frame the reader completes and sends
// as one block, or an R-block it sends as given.
inline constexpr std::uint8_t kLevel4OptionFrame = 0x01;
inline constexpr std::uint8_t kLevel4OptionRBlock = 0xF0;

// ISO/IEC 14443-4: activation and the block format.
namespace iso14443_4 {
inline constexpr std::uint8_t kRats = 0xE0;
inline constexpr std::uint8_t kPpss = 0xD0;
inline constexpr std::uint8_t kPps0WithPps1 = 0x11;
inline constexpr std::uint8_t kDeselect = 0xC2;
// An I-block's PCB is 000x xx1b; with no chaining, CID or NAD it is 0x02 plus the block number.
inline constexpr std::uint8_t kIBlock = 0x02;
inline constexpr std::uint8_t kBlockNumber = 0x01;
inline constexpr std::uint8_t kCidFollows = 0x08;
inline constexpr std::uint8_t kNadFollows = 0x04;
inline constexpr std::uint8_t kChaining = 0x10;  // I-block: more follows; R-block: NAK
// The S(WTX) block, and the WTXM bits of its one-byte information field.
inline constexpr std::uint8_t kSWtx = 0xF2;
inline constexpr std::uint8_t kWtxMultiplier = 0x3F;
}  // namespace iso14443_4

// Mifare Plus commands and status bytes.
namespace mifare_plus {
inline constexpr std::uint8_t kAuthenticateFirst = 0x70;
inline constexpr std::uint8_t kAuthenticateContinue = 0x72;
inline constexpr std::uint8_t kReadEncryptedMacBoth = 0x31;
inline constexpr std::uint8_t kReadPlainMacBoth = 0x33;
inline constexpr std::uint8_t kWriteEncryptedMacAnswer = 0xA1;
inline constexpr std::uint8_t kWritePlainMacAnswer = 0xA3;
// Level-0 personalisation.
inline constexpr std::uint8_t kWritePerso = 0xA8;
inline constexpr std::uint8_t kCommitPerso = 0xAA;

inline constexpr std::uint8_t kStatusOk = 0x90;
// During personalisation: the card already holds what is written.
inline constexpr std::uint8_t kStatusAlreadySet = 0x09;
// The card takes no personalisation command any more: it has left level 0.
inline constexpr std::uint8_t kStatusNotAtLevel0 = 0x0B;
}  // namespace mifare_plus

}  // namespace zelk::link
