#pragma once
// A reader with one Mifare Plus card at security level 3, in process: select, halt, field
// reset, and the level-4 exchange carrying RATS, I-blocks and S(WTX) answers. The card keeps
// its own keys, blocks and secure-messaging session and computes its side with OpenSSL, so it
// shares no code with the layer under test. Scripted answers stand in for the card's to play
// hostile cards and readers.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "openssl_aes.h"
#include "zelk/issuer/transactor.h"

namespace zelk::issuer::testing {

// A level-4 answer in place of the card's: the bytes as they reach RxData, or a bare reader
// ACK (Transact gives 0 and leaves RxData and RxLength as they were).
struct ScriptedAnswer {
    std::vector<std::uint8_t> bytes;
    bool ack = false;
};

class FakePlusCard final : public Transactor {
public:
    explicit FakePlusCard(unsigned seed);

    std::uint8_t Transact(std::uint8_t command, std::size_t length) override;

    // The card's state, open to the tests.
    bool present = true;
    std::array<std::uint8_t, 7> uid{0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::uint8_t sak = 0x20;
    std::map<std::uint16_t, Block16> keys;  // by Mifare Plus key number
    std::array<Block16, 256> blocks{};
    // Security level: 0 takes WritePerso and CommitPerso only and answers 0x0B to anything
    // else; 1 takes the level-3 switch key's authentication only; 3 answers 0x09 for the
    // switch key. The card starts at level 3 unless a test delivers it at level 0.
    int level = 3;
    bool takesRats = true;                              // false: an ISO 14443-3 card that refuses RATS
    int persoCommands = 0;                              // WritePerso and CommitPerso received
    std::map<std::uint16_t, std::uint8_t> persoStatus;  // WritePerso answered so, nothing written
    int removeAfterPersoCommands = -1;                  // the card leaves the field after that many
    // Blocks and key numbers the card refuses to read or write (status 0x06).
    std::set<std::uint16_t> refuseReads, refuseWrites;
    // Faults: the last byte of RndA' spoilt; the next MACed answer's MAC spoilt.
    bool spoilRndALastByte = false;
    bool spoilNextAnswerMac = false;
    // Answers given in place of the card's, one per level-4 exchange, while any are left.
    std::deque<ScriptedAnswer> script;

    // What the card saw and holds.
    std::vector<std::uint8_t> iBlockPcbs;  // every I-block's PCB since the field was last reset
    int firstAuthentications = 0;          // AuthenticateFirst part 1 commands received
    int wtxGrants = 0;                     // S(WTX) answers received from the reader side
    int encryptedReads = 0;                // 0x31 reads answered
    int encryptedWrites = 0;               // 0xA1 writes taken, of keys and of blocks
    std::optional<std::uint16_t> openKey;  // what the session was opened with
    std::array<std::uint8_t, 4> ti{};
    Block16 rndA{}, kenc{}, kmac{};
    std::uint16_t readCounter = 0, writeCounter = 0;

private:
    std::vector<std::uint8_t> Command(const std::vector<std::uint8_t>& inf);
    std::vector<std::uint8_t> MacedAnswer(std::vector<std::uint8_t> macInput, std::vector<std::uint8_t> answer);
    std::uint8_t Answer(const std::vector<std::uint8_t>& bytes);

    std::mt19937 random_;
    bool selected_ = false;
    bool level4_ = false;
    std::optional<std::uint16_t> pendingKey_;  // between the two parts of an authentication
    Block16 rndB_{};
    std::vector<std::uint8_t> pending_;  // the card's answer while it asks for more time
};

}  // namespace zelk::issuer::testing
