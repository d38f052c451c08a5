#pragma once
// The simulated reader: its identity and stored parameters, its key memory, the RF field
// with the cards in it, and the command dispatcher that turns one request into one answer.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zelk/readersim/card.h"
#include "zelk/readersim/rf_chip.h"
#include "zelk/readersim/setup_memory.h"

namespace zelk::sim {

struct ReaderIdentity {
    std::string name = "Zelk reader sim";  // up to 19 characters go into the record
    std::uint32_t deviceId = 0x00031C01;   // bytes 21-23 on the wire: 1C 03 00
    std::uint32_t revision = 0x00001200;
    std::uint32_t protocol = 0x000C0005;  // shown by hosts as 00.0C.00.05
    std::uint32_t serial = 0x00000001;
    std::uint32_t flags = 0;
};

// One answer: a data answer (kind = the request's command) or a status answer (kind 0x2A).
struct ReaderAnswer {
    bool isStatus = false;
    Bytes body;
    // The UART switches to this speed once the answer has left at the old one.
    std::optional<std::uint32_t> switchBaud;

    static ReaderAnswer data(Bytes bytes) { return {false, std::move(bytes), std::nullopt}; }
    static ReaderAnswer status(std::uint8_t code) { return {true, Bytes{code}, std::nullopt}; }
    static ReaderAnswer status(CardStatus s) { return status(code(s)); }
};

// Reader parameter identifiers (commands 0x01/0x02).
enum ParamId : std::uint8_t {
    kParamSpeed = protocol::paramSpeed,
    kParamCommonFlags = protocol::paramCommonFlags,
    kParamTimer = protocol::paramTimer,
    kParamFwt = protocol::paramFwt,
    kParamFwtTx = protocol::paramFwtTx,
    kParamSfgTime = protocol::paramSfgTime,
    kParamSfgTimeResetRf = protocol::paramSfgTimeResetRf,
    kParamFwTime = protocol::paramFwTime,
    kParamAuthorise = protocol::paramAuthorise,
    kParamGuarantee = protocol::paramGuarantee,
    kParamSpecialFlags = protocol::paramSpecialFlags,
};

class Reader {
public:
    static constexpr int kKeySlots = 32;
    static constexpr std::size_t kInfoLength = 40;

    Reader();

    ReaderAnswer handle(std::uint8_t command, ByteView data);

    ReaderIdentity& identity() { return identity_; }
    const ReaderIdentity& identity() const { return identity_; }
    Bytes infoRecord() const;

    // Speed codes 3..10 of parameter 0x02 <-> bit/s; 0 when not a reader speed.
    static std::uint32_t baudFromCode(std::uint8_t code);
    static std::uint8_t codeFromBaud(std::uint32_t baud);
    std::uint32_t lineBaud() const { return lineBaud_; }
    // Sets the UART speed at once (options, control channel): any speed up to kMaxLineBaud,
    // also one without a speed code.
    static constexpr std::uint32_t kMaxLineBaud = 4'000'000;
    bool setLineBaud(std::uint32_t baud);

    const Key& keySlot(int slot) const { return keys_[static_cast<std::size_t>(slot)]; }
    std::uint8_t ledByte() const { return leds_; }
    bool fieldOn() const { return fieldOn_; }

    // The field. Cards are found by UID.
    bool putCard(std::unique_ptr<Card> card, std::string* error = nullptr);
    bool removeCard(ByteView uid);
    void removeAllCards();
    Card* findCard(ByteView uid);
    const std::vector<std::unique_ptr<Card>>& cards() const { return cards_; }
    // The card in the ACTIVE state, if the field can reach it.
    Card* selectedCard();

    // Faults of the cards' ISO/IEC 14443-4 answers (command 0x4A); `mute` also silences ISO
    // 15693 tags (0x60) and HITAG transponders (0x30).
    Level4Faults& level4Faults() { return level4Faults_; }
    const Level4Faults& level4Faults() const { return level4Faults_; }

    // The keyboard-emulation readers' configuration record (command 0x7A).
    SetupMemory& setupMemory() { return setup_; }
    // The RF front-end chip (commands 0x71..0x77).
    RfChip& rfChip() { return rfChip_; }

private:
    ReaderAnswer getInfo(ByteView d);
    ReaderAnswer writeParam(ByteView d);
    ReaderAnswer readParam(ByteView d);
    ReaderAnswer resetField(ByteView d);
    ReaderAnswer fieldOff();
    ReaderAnswer requestSelect(ByteView d);
    ReaderAnswer halt();
    ReaderAnswer reselect();
    ReaderAnswer authenticate(ByteView d);
    ReaderAnswer returnSector();
    ReaderAnswer readCard(ByteView d);
    ReaderAnswer storeKey(ByteView d);
    ReaderAnswer level4(ByteView d);
    ReaderAnswer level4Rates(ByteView d);
    ReaderAnswer iso15693(ByteView d);
    ReaderAnswer hitag(ByteView d);
    // Runs a card command on the selected card; `ok` is the answer on success.
    template <class Op>
    ReaderAnswer onCard(Op op);

    void powerField(bool on);
    // The field went off or was reset: what the reader kept of the cards' sessions goes.
    void forgetSessions();
    // Brings the selected card back after an internal failed authentication (WUPA + select).
    void wake(Card& card);
    std::uint32_t timing(std::uint8_t id) const;

    ReaderIdentity identity_;
    std::uint32_t lineBaud_ = 9600;
    std::uint8_t speedCode_ = 3;
    std::uint8_t commonFlags_ = 0;
    std::uint8_t specialFlags_ = 0;
    std::array<std::uint8_t, 8> authorise_{};
    std::array<std::uint8_t, 6> guarantee_{};
    std::uint32_t sfgTime_ = 0;
    std::uint32_t sfgTimeResetRf_ = 0;
    std::uint32_t fwTime_ = 4833;
    std::uint8_t leds_ = 0;
    std::array<Key, kKeySlots> keys_;
    std::chrono::steady_clock::time_point started_;

    bool fieldOn_ = true;
    std::uint8_t airProtocol_ = 0;  // 0 ISO 14443A; the other protocols reach no card here
    std::vector<std::unique_ptr<Card>> cards_;
    Bytes lastUid_;  // the card 0x46 reselects
    Level4Faults level4Faults_;
    std::uint8_t level4Dsi_ = 0, level4Dri_ = 0;  // the reader's own level-4 bit rates
    SetupMemory setup_;
    RfChip rfChip_;
    // The frame waiting time the card's ATS set (microseconds), and the air time of the last
    // level-4 frame sent.
    std::optional<std::uint32_t> atsFwt_;
    std::uint32_t lastTxUs_ = 0;
    // A 16-slot ISO 15693 inventory in progress: its request and the slot an EOF moves on from.
    Bytes inventory_;
    unsigned inventorySlot_ = 0;
};

}  // namespace zelk::sim
