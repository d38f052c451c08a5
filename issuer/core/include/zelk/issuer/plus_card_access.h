#pragma once
// Mifare Plus cards at security level 3 through the reader: activation up to ISO 14443-4,
// I-blocks carried by the reader's level-4 exchange command, the first authentication with its
// session keys, and reads, writes and key writes under the session MAC. Talks to the reader
// only through a Transactor and throws nothing: every method returns a result code (below).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "zelk/issuer/aes128.h"
#include "zelk/issuer/card_model.h"
#include "zelk/issuer/classic_card_access.h"
#include "zelk/issuer/cmac.h"
#include "zelk/issuer/transactor.h"
#include "zelk/link/card_codes.h"

namespace zelk::issuer {

// The Mifare Plus card's status byte of success.
inline constexpr CardResult kPlusOk{link::mifare_plus::kStatusOk};

// Results besides kCardOk, the card's own status byte, kCardGone (no card, or a card that
// does not take RATS) and the link's results (transactor.h):
// The card's answer is no I-block with a status (a bare reader ACK, an R- or S-block, one
// byte, more than an answer can hold, too many waiting-time extensions), is too short for
// what it should carry, or carries status 0x00.
inline constexpr CardResult kBadAnswer{0xF3};
// The MAC of a read or write answer is not the session's.
inline constexpr CardResult kBadAnswerMac{0xF4};
// No enabled key could be tried; nothing was sent.
inline constexpr CardResult kNoPlusKeyToTry{0xF5};
// The card's proof of the key (RndA rotated) does not match: it does not hold the key.
inline constexpr CardResult kCardNotAuthentic{0xF6};

using PlusKeyTable = std::array<AesKey, kKeyTableSize>;

// How the data of a read or write travel: in clear, or encrypted under the session's Kenc (for
// blocks that hold secrets). Both are MACed.
enum class PlusData { Plain, Encrypted };

// Mifare Plus key numbers: key A and key B of each sector, and the card configuration keys.
constexpr std::uint16_t PlusKeyA(int sector)
{
    return static_cast<std::uint16_t>(0x4000 + 2 * sector);
}
constexpr std::uint16_t PlusKeyB(int sector)
{
    return static_cast<std::uint16_t>(0x4001 + 2 * sector);
}
inline constexpr std::uint16_t kLevel3SwitchKey = 0x9003;

// The card on the reader as the issuer last saw it; cleared by activation and field resets.
struct PlusCardState : CardIdentity {
    bool active = false;          // selected and talking ISO 14443-4 (RATS answered)
    bool authenticated = false;   // keyIndex opened keyNumber and the session is good
    std::uint8_t keyIndex = 0;    // entry of the last successful authentication
    std::uint16_t keyNumber = 0;  // what it opened
    std::uint32_t keyMask = 0;    // bit i: entry i may be tried
};

// The secure-messaging session of the last first authentication.
struct PlusSession {
    std::array<std::uint8_t, 4> ti{};
    AesBlock rndA{};
    AesBlock rndB{};
    AesKey kenc{};
    AesKey kmac{};
    std::uint16_t readCounter = 0;
    std::uint16_t writeCounter = 0;
};

// One card answer as SendBlock leaves it: PCB, status, then the rest of the information field.
struct PlusAnswer {
    static constexpr std::size_t kCapacity = 90;
    std::array<std::uint8_t, kCapacity> bytes{};
    std::size_t length = 0;
    // What follows the status byte.
    std::span<const std::uint8_t> Data() const
    {
        return length > 2 ? std::span(bytes).subspan(2, length - 2) : std::span<const std::uint8_t>{};
    }
};

// Where the reader-side random numbers come from. Tests put a seeded one in.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual void Fill(std::span<std::uint8_t> bytes) = 0;
};
// The platform's nondeterministic source.
RandomSource& SystemRandom();

// Receives the layer's log lines. Key bytes never reach it: a key is named by its table entry
// and its check value (KeyCheckValue).
using PlusLog = std::function<void(std::string_view line)>;

class PlusCardAccess {
public:
    explicit PlusCardAccess(Transactor& link, RandomSource& random = SystemRandom(), PlusLog log = {})
        : link_(link), random_(random), log_(std::move(log))
    {
    }

    PlusKeyTable& Keys() { return keys_; }
    const PlusKeyTable& Keys() const { return keys_; }
    const PlusCardState& Card() const { return card_; }
    const PlusSession& Session() const { return session_; }
    // The entries the next authentications may try; activation and a field reset clear them.
    void EnableKeys(std::uint32_t mask) { card_.keyMask = mask; }

    // ---- ISO 14443-4 transport ----

    // RATS (FSDI 7: 128-byte frames, CID 0); the block number starts again at 0.
    CardResult Rats();
    // One Mifare Plus command in an I-block. The result is the card's status byte, or a link
    // or answer failure; `answer` holds the whole answer (PCB first) when the card gave one.
    // Waiting-time extensions the card asks for are granted a bounded number of times.
    CardResult SendBlock(std::span<const std::uint8_t> command, PlusAnswer& answer);
    // Select (up to three tries) and RATS; at once when the card is active already.
    CardResult ActivateCard();
    // The field off and on: every card starts afresh, and the state is cleared.
    void ResetField();

    // ---- Authentication and secure messaging ----

    // First authentication with `key` at `keyNumber`; a fresh RndA each time. kPlusOk when
    // the card proved it holds the key (a new session is then set up), else the failure.
    CardResult AuthenticateKey(const AesKey& key, std::uint16_t keyNumber);
    // Activates the card and opens `keyNumber` with the first enabled key-table entry that
    // fits; at once when that number is open already. kCardOk or a code.
    CardResult AuthenticateSector(std::uint16_t keyNumber);
    // Read with MAC on command and answer, under the sector's key B; the answer's MAC is
    // checked before the data are taken. Answer MACs (8 odd bytes of the CMAC under Kmac) cover
    // the status, the counter as the command left it (incremented), TI, for a read the block
    // number and count, then the answer's data as sent. Encrypted, the data travel under Kenc in
    // CBC with the answers' chaining value (R_Ctr, W_Ctr three times, then TI).
    CardResult ReadPlusBlock(int block, Block& data, PlusData how = PlusData::Plain);
    // Write with MAC on command and answer, under the sector's key B. Encrypted, the data travel
    // under Kenc in CBC with the commands' chaining value (TI, then R_Ctr, W_Ctr three times).
    CardResult WritePlusBlock(int block, const Block& data, PlusData how = PlusData::Plain);
    // Writes key-table entry `entry` as the sector's key A or key B, encrypted, under key B.
    CardResult WritePlusKey(int sector, int entry, bool keyB);

    // Sectors of the active card: 40 on a 4K card, 32 on a 2K card (ATQA bit 1 or bit 2, low
    // byte first on the reader's wire).
    int SectorCount() const { return card_.atqa & 0x0002 ? 40 : 32; }

    // Which of the issuer's keys (by their table entries, as in the Classic layer) opened the
    // last key number; None while nothing is open.
    KeyClass OpenedWith() const;

    // The number of I-blocks sent since RATS (their block number is its lowest bit).
    std::uint8_t BlockToggle() const { return blockToggle_; }

private:
    CardResult Exchange(std::size_t length);
    // A secured command's answer: the status, `dataLength` data bytes, then the short MAC
    // (Kmac) over the status, `counter` (as the command left it), TI, `macTail` (what the
    // command named) and the data. kPlusOk when it is there and right.
    CardResult CheckAnsweredMac(const PlusAnswer& answer, std::uint16_t counter,
                                  std::span<const std::uint8_t> macTail, std::size_t dataLength);
    // A MACed write of 16 bytes to block or key `number` (command `code`: plain or encrypted
    // data), its answer's MAC checked; a failure closes the authentication.
    CardResult SendMacedWrite(std::uint8_t code, std::uint16_t number, std::span<const std::uint8_t, 16> data);
    // An encrypted MACed write of `data` (a key or a block) to `number`.
    CardResult SendEncryptedWrite(std::uint16_t number, const AesBlock& data);
    bool Enabled(std::size_t entry) const { return card_.keyMask >> entry & 1; }
    void Log(std::string_view line) const
    {
        if (log_)
            log_(line);
    }

    Transactor& link_;
    RandomSource& random_;
    PlusLog log_;
    PlusKeyTable keys_{};
    PlusCardState card_{};
    PlusSession session_{};
    std::uint8_t blockToggle_ = 0;
};

}  // namespace zelk::issuer
