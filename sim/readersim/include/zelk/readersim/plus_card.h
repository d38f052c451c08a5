#pragma once
// Mifare Plus 2K and 4K (first generation) as the card maker delivers them: security level 0
// with personalisation commands, level 1 that answers the reader's Mifare Classic commands,
// and level 3 with AES-128 authentication and secure messaging. Every Plus command travels in
// ISO/IEC 14443-4 I-blocks.
//
// The card checks everything it is sent: the MAC of every secured command (computed with its
// own read or write counter and transaction identifier, so a wrong counter or TI is a wrong
// MAC), RndB' in the authentication, lengths, levels and access rights.
//
// Secure messaging of this card (counters two bytes, low first; TI four bytes):
//   read  0x30..0x33 BNr Ext MAC  MAC over the command code, R_Ctr, TI, BNr, Ext; then R_Ctr + 1
//     answer 90, data (0x31/0x33: and a MAC over 90, R_Ctr (incremented), TI, BNr, Ext, data as
//     sent); 0x30/0x31 send the data encrypted with Kenc in CBC, chaining value R_Ctr, W_Ctr
//     three times (R_Ctr incremented), then TI
//   write 0xA0..0xA3 BNr data MAC   MAC over the command code, W_Ctr, TI, BNr, data (as sent);
//     A0/A1 carry the data encrypted with Kenc in CBC, chaining value TI, then R_Ctr, W_Ctr
//     three times; W_Ctr + 1; A1/A3 answer 90, MAC over 90, W_Ctr (incremented), TI.
// At level 3 a sector key opens its own sector only, with the rights its trailer's access
// bits give key A or B (the Mifare Classic tables); a write to a key number changes that key
// where the trailer lets the session's key write it; keys 9000..9004 need the card master key.
// A wrong MAC ends the authentication. Levels: 0 takes WritePerso and CommitPerso only
// (CommitPerso needs keys 9000..9003 written); 1 takes AuthenticateFirst, and with key 9003
// moves to level 3; 3 takes everything else and answers 09 for keys 9002..9004.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <random>

#include "zelk/readersim/classic_card.h"
#include "zelk/readersim/level4_layer.h"
#include "zelk/readersim/plus_crypto.h"

namespace zelk::sim {

// Mifare Plus status bytes, the first byte of every answer's information field.
namespace plus {
inline constexpr std::uint8_t kOk = 0x90;
inline constexpr std::uint8_t kAuthError = 0x06;   // wrong key, RndB' or access conditions
inline constexpr std::uint8_t kBadMac = 0x08;      // the command's MAC does not check out
inline constexpr std::uint8_t kBadNumber = 0x09;   // no such block or key (at this level)
inline constexpr std::uint8_t kNotAllowed = 0x0B;  // command not available at this level/state
inline constexpr std::uint8_t kLength = 0x0C;      // wrong command length

// Command codes.
inline constexpr std::uint8_t kWritePerso = 0xA8;
inline constexpr std::uint8_t kCommitPerso = 0xAA;
inline constexpr std::uint8_t kAuthFirst = 0x70;
inline constexpr std::uint8_t kAuthPart2 = 0x72;
inline constexpr std::uint8_t kReadMacced = 0x33;           // plain, MAC on command and answer
inline constexpr std::uint8_t kReadPlain = 0x32;            // plain, MAC on command only
inline constexpr std::uint8_t kReadEncryptedMacced = 0x31;  // encrypted, MAC on command and answer
inline constexpr std::uint8_t kReadEncrypted = 0x30;        // encrypted, MAC on command only

// Key numbers: sector s has key A 0x4000 + 2s and key B 0x4001 + 2s.
inline constexpr std::uint16_t kFirstSectorKey = 0x4000;
inline constexpr std::uint16_t kCardMasterKey = 0x9000;
inline constexpr std::uint16_t kConfigurationKey = 0x9001;
inline constexpr std::uint16_t kLevel2SwitchKey = 0x9002;
inline constexpr std::uint16_t kLevel3SwitchKey = 0x9003;
inline constexpr std::uint16_t kLevel1AuthKey = 0x9004;
}  // namespace plus

class PlusCard : public ClassicCard {
public:
    PlusCard(CardType type, Bytes uid);  // factory state: level 0, no key written yet

    std::uint16_t atqa() const override;
    std::uint8_t sak() const override;
    std::string checkImage() const override;

    // Security level: 0, 1 or 3.
    unsigned level() const { return level_; }
    bool setLevel(unsigned level);
    const std::map<std::uint16_t, AesKey>& keys() const { return keys_; }
    bool validKeyNumber(std::uint16_t number) const;
    bool setKey(std::uint16_t number, const AesKey& key);

    // Mifare Classic commands: at level 1 only.
    CardStatus authenticate(std::uint8_t block, KeyType key, const Key& value) override;
    CardStatus read(std::uint8_t block, Bytes& out) override;
    CardStatus write(std::uint8_t block, ByteView data16) override;
    CardStatus increment(std::uint8_t block, std::uint32_t operand) override;
    CardStatus decrement(std::uint8_t block, std::uint32_t operand) override;
    CardStatus restore(std::uint8_t block) override;
    CardStatus transfer(std::uint8_t block) override;

    bool speaksLevel4() const override { return true; }
    std::optional<Bytes> level4(ByteView frame, Level4Faults& faults) override;

    // The answer to select this card gives: 64-byte frames, 106..848 kbit/s, CID.
    static const Bytes& ats();

protected:
    void resetSession() override;

private:
    struct Session {
        std::uint16_t keyNumber;
        AesKey kenc, kmac;
        std::array<std::uint8_t, 4> ti;
        std::uint16_t rCtr = 0, wCtr = 0;
    };
    struct PendingAuth {
        std::uint16_t keyNumber;
        AesKey key;
        AesBlock rndB;
        std::array<std::uint8_t, 6> pcdCaps;
    };

    Bytes command(ByteView c, Level4Faults& faults);
    Bytes writePerso(ByteView c);
    Bytes commitPerso(ByteView c);
    Bytes authenticateFirst(ByteView c);
    Bytes authenticatePart2(ByteView c);
    Bytes readBlocks(ByteView c, Level4Faults& faults);
    Bytes writeSecured(ByteView c, Level4Faults& faults);
    // Access of the session to `block` for `op` (Read or Write); a Plus status.
    std::uint8_t admit(unsigned block, DataOp op) const;
    std::uint8_t admitKeyWrite(std::uint16_t number) const;
    bool macMatches(ByteView message, ByteView mac) const;
    AesBlock counterIv() const;  // TI, then R_Ctr and W_Ctr three times
    AesBlock answerIv() const;   // R_Ctr and W_Ctr three times, then TI

    unsigned level_ = 0;
    std::map<std::uint16_t, AesKey> keys_;
    Level4Layer layer_{ats()};
    std::optional<Session> session_;
    std::optional<PendingAuth> pending_;
    std::mt19937 random_;  // RndB and TI; seeded from the UID, so runs repeat
};

}  // namespace zelk::sim
