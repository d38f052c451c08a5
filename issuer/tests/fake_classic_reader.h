#pragma once
// A reader with at most one Mifare Classic card on it, in the process, for the issuer's tests.
// It answers the commands the Classic card layer sends (field reset, select, halt, reselect,
// authenticate, read and write block) the way a reader and a card do, keeps the card's blocks
// so tests can compare them byte for byte, and logs every request. Deliberately small: the
// card knows only the transport access conditions (FF 07 80), which are the only ones the
// issuer writes; the reader simulator is the full oracle.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zelk/issuer/transactor.h"

namespace zelk::issuer::testing {

using CardBlock = std::array<std::uint8_t, 16>;
using CardKey = std::array<std::uint8_t, 6>;

struct FakeCard {
    std::vector<std::uint8_t> uid;
    std::uint8_t sak = 0x08;
    std::uint16_t atqa = 0x0004;
    std::vector<CardBlock> blocks;  // 64 (1K) or 256 (4K)
    // Answers the select with ATQA and SAK only.
    bool shortSelectAnswer = false;

    // Fresh cards: manufacturer block, zeros, every trailer FF×6 FF 07 80 69 FF×6.
    static FakeCard Classic1K(std::vector<std::uint8_t> uid = {0x11, 0x22, 0x33, 0x44});
    static FakeCard Classic4K(std::vector<std::uint8_t> uid = {0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6});

    int Sectors() const { return blocks.size() > 64 ? 40 : 16; }
    // Puts key A, the access bytes FF 07 80, the user byte and key B into a sector's trailer.
    void SetTrailer(int sector, const CardKey& keyA, std::uint8_t userByte, const CardKey& keyB);
};

struct Request {
    std::uint8_t command;
    std::vector<std::uint8_t> data;
};

class FakeClassicReader : public Transactor {
public:
    std::uint8_t Transact(std::uint8_t command, std::size_t length) override;

    void Insert(FakeCard card);
    void Remove();
    bool HasCard() const { return card_.has_value(); }
    FakeCard& Card() { return *card_; }
    const CardBlock& Block(int block) const { return card_->blocks.at(static_cast<std::size_t>(block)); }
    // The reader's key memory, for authentication modes 0 and 1.
    std::array<std::optional<CardKey>, 32> keyMemory;

    // Every request, in order.
    std::vector<Request> requests;
    // Called before each request is answered: a test may pull the card out here.
    std::function<void(const Request&)> beforeAnswer;
    // Every command fails on the line.
    bool linkDown = false;

    // How many requests of a command were sent (all of them when `command` is nothing).
    std::size_t Count(std::optional<std::uint8_t> command = std::nullopt) const;
    // Block numbers of the writes, in order.
    std::vector<int> Writes() const;

private:
    enum class State { Idle, Active, Halted };
    std::uint8_t Answer(std::uint8_t command, const std::vector<std::uint8_t>& d);
    std::uint8_t Data(std::initializer_list<std::uint8_t> bytes);
    std::uint8_t Authenticate(const std::vector<std::uint8_t>& d);
    bool Authorised(int block) const;
    int SectorOf(int block) const { return block < 128 ? block / 4 : 32 + (block - 128) / 16; }
    int TrailerOf(int sector) const { return sector < 32 ? 4 * sector + 3 : 128 + 16 * (sector - 32) + 15; }

    std::optional<FakeCard> card_;
    State state_ = State::Idle;
    std::optional<int> authSector_;
    std::vector<std::uint8_t> lastUid_;
};

}  // namespace zelk::issuer::testing
