#include "zelk/issuer/plus_card_access.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <random>

#include "text_format.h"
#include "zelk/link/card_codes.h"
#include "zelk/link/protocol.h"
#include "zelk/link/requests.h"

namespace zelk::issuer {

namespace protocol = link::protocol;

namespace {

// The block format and the Mifare Plus commands.
using namespace link::iso14443_4;
using namespace link::mifare_plus;

// First byte of the reader's level-4 exchange request: exchange one block with the card.
constexpr std::uint8_t kExchangeOption = link::kLevel4OptionFrame;
// ISO/IEC 14443-4, activation: RATS with FSDI 7 (frames up to 128 bytes) and CID 0.
constexpr std::uint8_t kRatsRequest[] = {kRats, 0x70};
// How often in a row the card may ask for more time before the answer counts as failed.
constexpr int kMaxWaitingTimeExtensions = 8;

// The capabilities the reader side offers at the first authentication.
constexpr std::uint8_t kPcdCapabilities[] = {0x29, 0x06, 0x34, 0x10, 0x01, 0x04};
constexpr std::size_t kMacLength = std::tuple_size_v<ShortMac>;

AesBlock RotatedLeft(const AesBlock& in)
{
    AesBlock out;
    std::rotate_copy(in.begin(), in.begin() + 1, in.end(), out.begin());
    return out;
}

void PutLe16(std::uint8_t* out, unsigned value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

class DeviceRandom final : public RandomSource {
public:
    void Fill(std::span<std::uint8_t> bytes) override
    {
        // The system's entropy source may be missing or fail to read, and std::random_device
        // then throws. RndA only has to differ from one authentication to the next, so a
        // clock-seeded generator stands in rather than letting the exception out.
        try {
            std::random_device device;
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(device());
            return;
        } catch (...) {
        }
        if (!fallback_)
            fallback_.emplace(
                static_cast<std::mt19937::result_type>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>((*fallback_)());
    }

private:
    std::optional<std::mt19937> fallback_;
};

}  // namespace

RandomSource& SystemRandom()
{
    static DeviceRandom random;
    return random;
}

// ---- Transport ----

CardResult PlusCardAccess::Exchange(std::size_t length)
{
    // A failed command leaves the previous answer in RxData; with the length cleared first, no
    // stale answer can pass for this one's.
    link_.RxLength = 0;
    return CardResult{link_.Transact(protocol::cmdLevel4, length)};
}

CardResult PlusCardAccess::Rats()
{
    link_.TxData[0] = kExchangeOption;
    std::copy(std::begin(kRatsRequest), std::end(kRatsRequest), link_.TxData.begin() + 1);
    blockToggle_ = 0;
    card_.authenticated = false;
    const CardResult r = Exchange(1 + std::size(kRatsRequest));
    // An ATS holds at least its length byte; a bare reader ACK is no ATS.
    if (r == 0 && link_.RxLength == 0)
        return kBadAnswer;
    return r;
}

CardResult PlusCardAccess::SendBlock(std::span<const std::uint8_t> command, PlusAnswer& answer)
{
    answer = {};
    auto& tx = link_.TxData;
    if (command.size() + 2 > tx.size())
        return CardResult{kLinkFailure};
    tx[0] = kExchangeOption;
    tx[1] = static_cast<std::uint8_t>(kIBlock | (blockToggle_ & kBlockNumber));
    std::copy(command.begin(), command.end(), tx.begin() + 2);
    ++blockToggle_;
    CardResult r = Exchange(command.size() + 2);
    // ISO/IEC 14443-4, waiting time extension: a card that needs more time sends S(WTX); the
    // reader side grants it by sending the same block back, and the card's answer follows.
    for (int granted = 0; r == 0 && link_.RxLength == 2 && link_.RxData[0] == kSWtx; ++granted) {
        if (granted == kMaxWaitingTimeExtensions)
            return kBadAnswer;
        tx[0] = kExchangeOption;
        tx[1] = kSWtx;
        tx[2] = static_cast<std::uint8_t>(link_.RxData[1] & kWtxMultiplier);
        r = Exchange(3);
    }
    if (r != 0)
        return r;
    const std::size_t length = std::min({link_.RxLength, answer.bytes.size(), link_.RxData.size()});
    std::copy_n(link_.RxData.begin(), length, answer.bytes.begin());
    answer.length = length;
    // Only an I-block with at least a status byte answers the command; an answer longer than
    // any the commands have would not fit and is refused rather than cut.
    if (link_.RxLength > answer.bytes.size() || length < 2 || (answer.bytes[0] & ~kBlockNumber) != kIBlock)
        return kBadAnswer;
    // 0x00 is no Mifare Plus status, and as a result it would read as success.
    return answer.bytes[1] != 0 ? CardResult{answer.bytes[1]} : kBadAnswer;
}

CardResult PlusCardAccess::ActivateCard()
{
    if (card_.active)
        return kCardOk;
    card_ = {};
    if (SelectFieldCard(link_, card_) != kCardOk)
        return kCardGone;
    // Every card is asked for RATS, also one whose SAK says level 3 only.
    if (Rats() != 0)
        return kCardGone;
    card_.active = true;
    return kCardOk;
}

KeyClass PlusCardAccess::OpenedWith() const
{
    if (!card_.authenticated)
        return KeyClass::None;
    switch (card_.keyIndex) {
    case kSystemKeyEntry: return KeyClass::System;
    case kTransportKeyEntry: return KeyClass::Transport;
    case kProgrammingKeyEntry: return KeyClass::Programming;
    default: return KeyClass::None;
    }
}

void PlusCardAccess::ResetField()
{
    link_.Transact(link::requests::resetField());
    card_ = {};
}

// ---- Authentication ----

namespace {

// The chaining value of commands: TI, then the read and write counters three times.
AesBlock CommandIv(const PlusSession& s)
{
    AesBlock iv{};
    std::copy(s.ti.begin(), s.ti.end(), iv.begin());
    for (int i = 0; i < 3; ++i) {
        PutLe16(&iv[4 + 4 * i], s.readCounter);
        PutLe16(&iv[6 + 4 * i], s.writeCounter);
    }
    return iv;
}

// The chaining value of answers: the counters three times, then TI.
AesBlock AnswerIv(const PlusSession& s)
{
    AesBlock iv{};
    for (int i = 0; i < 3; ++i) {
        PutLe16(&iv[4 * i], s.readCounter);
        PutLe16(&iv[2 + 4 * i], s.writeCounter);
    }
    std::copy(s.ti.begin(), s.ti.end(), iv.begin() + 12);
    return iv;
}

}  // namespace

CardResult PlusCardAccess::AuthenticateKey(const AesKey& key, std::uint16_t keyNumber)
{
    // A first authentication ends whatever session the card had, whether it succeeds or not.
    card_.authenticated = false;
    session_.readCounter = 0;
    session_.writeCounter = 0;
    session_.ti = {};

    std::array<std::uint8_t, 4 + std::size(kPcdCapabilities)> first{kAuthenticateFirst};
    PutLe16(&first[1], keyNumber);
    first[3] = static_cast<std::uint8_t>(std::size(kPcdCapabilities));
    std::copy(std::begin(kPcdCapabilities), std::end(kPcdCapabilities), first.begin() + 4);
    PlusAnswer answer;
    if (const CardResult r = SendBlock(first, answer); r != kPlusOk)
        return r;
    if (answer.Data().size() < 16)
        return kBadAnswer;

    // The card's E(K, RndB); RndA is new for every authentication.
    AesBlock rndB;
    std::copy_n(answer.Data().begin(), 16, rndB.begin());
    AesBlock chain{};
    CbcDecryptStep(key, rndB, chain);
    AesBlock rndA;
    random_.Fill(rndA);

    std::array<std::uint8_t, 33> second{kAuthenticateContinue};
    chain = CommandIv(session_);
    AesBlock block = rndA;
    CbcEncryptStep(key, block, chain);
    std::copy(block.begin(), block.end(), second.begin() + 1);
    block = RotatedLeft(rndB);
    CbcEncryptStep(key, block, chain);
    std::copy(block.begin(), block.end(), second.begin() + 17);
    if (const CardResult r = SendBlock(second, answer); r != kPlusOk)
        return r;
    if (answer.Data().size() < 32)
        return kBadAnswer;

    // TI (4), RndA' (16), the card's capabilities (6), ours echoed (6).
    std::array<std::uint8_t, 32> plain;
    chain = AnswerIv(session_);
    for (int half = 0; half < 2; ++half) {
        std::copy_n(answer.Data().begin() + 16 * half, 16, block.begin());
        CbcDecryptStep(key, block, chain);
        std::copy(block.begin(), block.end(), plain.begin() + 16 * half);
    }
    const AesBlock expected = RotatedLeft(rndA);
    if (!std::equal(expected.begin(), expected.end(), plain.begin() + 4))
        return kCardNotAuthentic;

    std::copy_n(plain.begin(), 4, session_.ti.begin());
    session_.rndA = rndA;
    session_.rndB = rndB;
    AesBlock a, b;
    for (int i = 0; i < 5; ++i) {
        a[i] = rndA[11 + i];
        a[5 + i] = rndB[11 + i];
        a[10 + i] = rndA[4 + i] ^ rndB[4 + i];
        b[i] = rndA[7 + i];
        b[5 + i] = rndB[7 + i];
        b[10 + i] = rndA[i] ^ rndB[i];
    }
    a[15] = 0x11;
    b[15] = 0x22;
    AesEncrypt(key, a);
    AesEncrypt(key, b);
    session_.kenc = a;
    session_.kmac = b;
    return kPlusOk;
}

CardResult PlusCardAccess::AuthenticateSector(std::uint16_t keyNumber)
{
    Log(Format("Authorise %2.2x%2.2x: ", keyNumber >> 8, keyNumber & 0xFF));
    ActivateCard();
    if (!card_.active) {
        card_.authenticated = false;
        return kCardGone;
    }
    if (card_.authenticated && card_.keyNumber == keyNumber)
        return kCardOk;
    card_.authenticated = false;
    // With no entry to try the card has not been asked, and the number is not open.
    CardResult r = kNoPlusKeyToTry;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (!Enabled(i))
            continue;
        r = AuthenticateKey(keys_[i], keyNumber);
        if (r == kPlusOk) {
            card_.authenticated = true;
            card_.keyIndex = static_cast<std::uint8_t>(i);
            card_.keyNumber = keyNumber;
            const auto check = KeyCheckValue(keys_[i]);
            Log(Format("OK %2.2x, Key check value %2.2x%2.2x%2.2x", static_cast<unsigned>(i), check[0], check[1],
                       check[2]));
            return kCardOk;
        }
    }
    return r;
}

// ---- Secure messaging ----

CardResult PlusCardAccess::CheckAnsweredMac(const PlusAnswer& answer, std::uint16_t counter,
                                              std::span<const std::uint8_t> macTail, std::size_t dataLength)
{
    const auto data = answer.Data();
    if (data.size() < dataLength + kMacLength)
        return kBadAnswer;
    // The answer's MAC covers the status, the counter as the command left it, TI, what the
    // command named (`macTail`) and the answer's data.
    std::array<std::uint8_t, 1 + 2 + 4 + 3 + 16> input{};
    if (macTail.size() + dataLength > input.size() - 7)
        return kBadAnswer;
    std::size_t at = 0;
    input[at++] = answer.bytes[1];
    PutLe16(&input[at], counter);
    at += 2;
    at =
        static_cast<std::size_t>(std::copy(session_.ti.begin(), session_.ti.end(), input.begin() + at) - input.begin());
    at = static_cast<std::size_t>(std::copy(macTail.begin(), macTail.end(), input.begin() + at) - input.begin());
    at = static_cast<std::size_t>(std::copy_n(data.begin(), dataLength, input.begin() + at) - input.begin());
    const ShortMac mac = ShortCmac(session_.kmac, std::span(input).first(at));
    if (!std::equal(mac.begin(), mac.end(), data.begin() + dataLength))
        return kBadAnswerMac;
    return kPlusOk;
}

CardResult PlusCardAccess::ReadPlusBlock(int block, Block& data, PlusData how)
{
    const std::uint8_t code = how == PlusData::Encrypted ? kReadEncryptedMacBoth : kReadPlainMacBoth;
    const int sector = cards::classic::sectorOfBlock(block);
    if (const CardResult r = AuthenticateSector(PlusKeyB(sector)); r != 0) {
        card_.authenticated = false;
        return r;
    }
    Log(Format("ReadData %2.2x", block));
    // What the MAC covers after the command, counter and TI: block number and block count.
    std::array<std::uint8_t, 3> named{};
    PutLe16(&named[0], static_cast<unsigned>(block));
    named[2] = 0x01;
    std::array<std::uint8_t, 10> macInput{code};
    PutLe16(&macInput[1], session_.readCounter);
    std::copy(session_.ti.begin(), session_.ti.end(), macInput.begin() + 3);
    std::copy(named.begin(), named.end(), macInput.begin() + 7);
    const ShortMac mac = ShortCmac(session_.kmac, macInput);

    std::array<std::uint8_t, 4 + kMacLength> command{code};
    std::copy(named.begin(), named.end(), command.begin() + 1);
    std::copy(mac.begin(), mac.end(), command.begin() + 4);
    ++session_.readCounter;
    PlusAnswer answer;
    CardResult r = SendBlock(command, answer);
    if (r == kPlusOk)
        r = CheckAnsweredMac(answer, session_.readCounter, named, data.size());
    if (r != kPlusOk) {
        card_.authenticated = false;
        return r;
    }
    std::copy_n(answer.Data().begin(), data.size(), data.begin());
    if (how == PlusData::Encrypted) {
        // The answer's chaining value takes R_Ctr as this read left it, incremented.
        AesBlock chain = AnswerIv(session_);
        CbcDecryptStep(session_.kenc, data, chain);
    }
    return kCardOk;
}

CardResult PlusCardAccess::WritePlusBlock(int block, const Block& data, PlusData how)
{
    Log(Format("WriteData %2.2x", block));
    const int sector = cards::classic::sectorOfBlock(block);
    if (const CardResult r = AuthenticateSector(PlusKeyB(sector)); r != 0) {
        card_.authenticated = false;
        return r;
    }
    if (how == PlusData::Encrypted)
        return SendEncryptedWrite(static_cast<std::uint16_t>(block), data);
    return SendMacedWrite(kWritePlainMacAnswer, static_cast<std::uint16_t>(block), data);
}

CardResult PlusCardAccess::WritePlusKey(int sector, int entry, bool keyB)
{
    if (entry < 0 || static_cast<std::size_t>(entry) >= keys_.size())
        return kNoPlusKeyToTry;
    const AesKey& key = keys_[static_cast<std::size_t>(entry)];
    const auto check = KeyCheckValue(key);
    Log(Format("WriteKey %2.2x: check value %2.2x%2.2x%2.2x", entry, check[0], check[1], check[2]));
    if (const CardResult r = AuthenticateSector(PlusKeyB(sector)); r != 0) {
        card_.authenticated = false;
        return r;
    }
    return SendEncryptedWrite(keyB ? PlusKeyB(sector) : PlusKeyA(sector), key);
}

CardResult PlusCardAccess::SendEncryptedWrite(std::uint16_t number, const AesBlock& data)
{
    AesBlock encrypted = data;
    AesBlock chain = CommandIv(session_);
    CbcEncryptStep(session_.kenc, encrypted, chain);
    return SendMacedWrite(kWriteEncryptedMacAnswer, number, encrypted);
}

CardResult PlusCardAccess::SendMacedWrite(std::uint8_t code, std::uint16_t number,
                                            std::span<const std::uint8_t, 16> data)
{
    std::array<std::uint8_t, 25> macInput{code};
    PutLe16(&macInput[1], session_.writeCounter);
    std::copy(session_.ti.begin(), session_.ti.end(), macInput.begin() + 3);
    PutLe16(&macInput[7], number);
    std::copy(data.begin(), data.end(), macInput.begin() + 9);
    const ShortMac mac = ShortCmac(session_.kmac, macInput);

    std::array<std::uint8_t, 3 + 16 + kMacLength> command{code};
    PutLe16(&command[1], number);
    std::copy(data.begin(), data.end(), command.begin() + 3);
    std::copy(mac.begin(), mac.end(), command.begin() + 19);
    ++session_.writeCounter;
    PlusAnswer answer;
    CardResult r = SendBlock(command, answer);
    if (r == kPlusOk)
        r = CheckAnsweredMac(answer, session_.writeCounter, {}, 0);
    if (r != kPlusOk) {
        card_.authenticated = false;
        return r;
    }
    return kCardOk;
}

}  // namespace zelk::issuer
