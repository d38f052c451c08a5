#pragma once
// Status bytes the simulated reader puts into a status answer (kind 0x2A).
#include <cstdint>

namespace zelk::sim {

// Link-level verdicts on the request itself.
inline constexpr std::uint8_t kAck = 0x55;
inline constexpr std::uint8_t kNack1 = 0x01;  // check error in the request
inline constexpr std::uint8_t kNack2 = 0x02;  // unknown command
inline constexpr std::uint8_t kNack3 = 0x03;  // wrong parameters or data length
inline constexpr std::uint8_t kNack4 = 0x04;  // resources exhausted
inline constexpr std::uint8_t kNack5 = 0x05;  // hardware fault

// Card failures. They live in 0x0A..0x12, inside 6..127 and clear of 1..5, so a host can
// always tell "the card said no" from "the reader did not understand the request"; the
// terminal's ticket loop and the issuers rely on that split. 0x06 and 0x07 are left unused
// because hosts already give them meanings of their own.
enum class CardStatus : std::uint8_t {
    Ok = 0x00,
    NoCard = 0x0A,            // field empty or off, or no selected card answers (halted, removed)
    AuthRefused = 0x0B,       // wrong key, or no key of the key-memory mask matched; card is halted
    AccessDenied = 0x0C,      // the sector's access conditions forbid this operation with this key
    ValueFormat = 0x0D,       // the source block of a value operation is not a valid value block
    NoSuchBlock = 0x0E,       // block or page number beyond the card's memory
    NotAuthenticated = 0x0F,  // no authentication for the block's sector
    NotSupported = 0x10,      // the card type does not do this command (e.g. value ops on Ultralight)
    BadAccessBits = 0x11,     // trailer write refused: its access bytes contradict themselves
    NoValueLoaded = 0x12,     // transfer without a value from increment, decrement or restore
};

inline constexpr std::uint8_t code(CardStatus s) { return static_cast<std::uint8_t>(s); }
const char* describe(CardStatus s);

}  // namespace zelk::sim
