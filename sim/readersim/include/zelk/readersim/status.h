#pragma once
// Status bytes the simulated reader puts into a status answer (kind 0x2A).
#include <cstdint>

#include "zelk/link/protocol.h"

namespace zelk::sim {

namespace protocol = link::protocol;

// Link-level verdicts on the request itself.
inline constexpr std::uint8_t kAck = protocol::rcAck;
inline constexpr std::uint8_t kNack1 = protocol::rcNack1;  // check error in the request
inline constexpr std::uint8_t kNack2 = protocol::rcNack2;  // unknown command
inline constexpr std::uint8_t kNack3 = protocol::rcNack3;  // wrong parameters or data length
inline constexpr std::uint8_t kNack4 = protocol::rcNack4;  // resources exhausted
inline constexpr std::uint8_t kNack5 = protocol::rcNack5;  // hardware fault

// Card failures. They live in 0x0A..0x12, inside 6..127 and clear of 1..5, so a host can
// always tell "the card said no" from "the reader did not understand the request"; the
// terminal's ticket loop and the issuers rely on that split. 0x06 and 0x07 are left unused
// because hosts already give them meanings of their own.
enum class CardStatus : std::uint8_t {
    Ok = 0x00,
    NoCard = protocol::csNoCard,            // also a halted or removed card
    AuthRefused = protocol::csAuthRefused,  // the card is halted afterwards
    AccessDenied = protocol::csAccessDenied,
    ValueFormat = protocol::csValueFormat,
    NoSuchBlock = protocol::csNoSuchBlock,
    NotAuthenticated = protocol::csNotAuthenticated,
    NotSupported = protocol::csNotSupported,  // e.g. value operations on Ultralight
    BadAccessBits = protocol::csBadAccessBits,
    NoValueLoaded = protocol::csNoValueLoaded,
};

inline constexpr std::uint8_t code(CardStatus s)
{
    return static_cast<std::uint8_t>(s);
}
const char* describe(CardStatus s);

}  // namespace zelk::sim
