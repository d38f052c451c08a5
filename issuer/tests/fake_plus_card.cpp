/*
 * Simulates a Mifare Plus card behind the reader's Transactor. Transact handles field reset,
 * deselect and select itself, and unwraps ISO 14443-4 frames sent with command 0x4A, which need a
 * selected card and RATS before any I-block or WTX answer. Command runs each I-block payload
 * according to the card's level: at level 0 only personalisation writes and their commit, at level
 * 1 only authentication with key 0x9003, which moves the card to level 3, and at level 3 also
 * authenticated reads and writes. A successful two-part authentication sets openKey, the session
 * keys kenc and kmac, a new TI and zeroed read and write counters, which every later MAC and
 * chaining value uses.
 */
#include "fake_plus_card.h"

#include <algorithm>

namespace zelk::issuer::testing {

namespace {

// Status bytes that start each answer payload built by Command.
constexpr std::uint8_t kStatusOk = 0x90;
constexpr std::uint8_t kStatusAuthError = 0x06;
constexpr std::uint8_t kStatusCommandError = 0x07;
constexpr std::uint8_t kStatusBadMac = 0x08;
constexpr std::uint8_t kStatusNoSuchKey = 0x09;
constexpr std::uint8_t kStatusNotAtLevel = 0x0B;

// Appends v as two bytes, low byte first, the order counters take in MAC input.
void Append16(std::vector<std::uint8_t>& out, unsigned v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

Block16 Xor(Block16 a, const Block16& b)
{
    for (int i = 0; i < 16; ++i)
        a[i] ^= b[i];
    return a;
}

// Rotates left by one byte: out[0] is in[1] and out[15] is in[0], which gives RndA' and RndB'.
Block16 Rotated(const Block16& in)
{
    Block16 out;
    std::rotate_copy(in.begin(), in.begin() + 1, in.end(), out.begin());
    return out;
}

// Keeps bytes 1, 3, ..., 15 of a CMAC, the eight bytes sent as a MAC.
std::vector<std::uint8_t> OddBytes(const Block16& cmac)
{
    std::vector<std::uint8_t> mac;
    for (int i = 1; i < 16; i += 2)
        mac.push_back(cmac[i]);
    return mac;
}

// The caller must ensure that v holds 16 bytes from at onwards.
Block16 Slice(const std::vector<std::uint8_t>& v, std::size_t at)
{
    Block16 b{};
    std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(at), 16, b.begin());
    return b;
}

}  // namespace

// A fixed seed makes RndB and TI repeat from run to run.
FakePlusCard::FakePlusCard(unsigned seed) : random_(seed) {}

std::uint8_t FakePlusCard::Answer(const std::vector<std::uint8_t>& bytes)
{
    std::copy(bytes.begin(), bytes.end(), RxData.begin());
    RxLength = bytes.size();
    return 0;
}

std::uint8_t FakePlusCard::Transact(std::uint8_t command, std::size_t length)
{
    switch (command) {
    case 0x22:  // field reset: the card starts afresh
        // Clears selection, level-4 state, any open or pending authentication and the PCB log, but
        // keeps level, keys and blocks.
        selected_ = level4_ = false;
        openKey.reset();
        pendingKey_.reset();
        iBlockPcbs.clear();
        return 0;
    // Deselects only; the session and the level stay.
    case 0x43: selected_ = false; return 0;
    case 0x45:  // select: ATQA, SAK, UID
        if (!present)
            return 0x02;
        selected_ = true;
        level4_ = false;
        RxData[0] = 0x44;
        RxData[1] = 0x00;
        RxData[2] = sak;
        std::copy(uid.begin(), uid.end(), RxData.begin() + 3);
        RxLength = 3 + uid.size();
        return 0;
    case 0x4A: break;
    default: return 0x02;
    }
    // A 0x4A request carries 0x01 in TxData[0]; the frame itself starts at TxData[1].
    if (!present || !selected_ || length < 2 || TxData[0] != 0x01)
        return 0x02;
    const std::vector<std::uint8_t> frame(TxData.begin() + 1, TxData.begin() + static_cast<std::ptrdiff_t>(length));
    if (frame[0] == 0xE0 && !takesRats)
        return 0x02;
    if (frame[0] == 0xE0) {  // RATS: an ATS with FSCI 8, TA, TB, TC
        level4_ = true;
        return Answer({0x05, 0x78, 0x80, 0x70, 0x02});
    }
    if (!level4_)
        return 0x02;
    // An I-block PCB, 0x02 or 0x03, is echoed at the front of the answer so the reader's block
    // number toggles.
    if ((frame[0] & 0xFE) == 0x02) {
        iBlockPcbs.push_back(frame[0]);
        std::vector<std::uint8_t> answer{frame[0]};
        // Command may clear present through removeAfterPersoCommands; what it did to the card
        // stays even though no answer goes out.
        const auto inf = Command(std::vector<std::uint8_t>(frame.begin() + 1, frame.end()));
        if (!present)  // taken away before it could answer
            return 0x02;
        answer.insert(answer.end(), inf.begin(), inf.end());
        // Kept so that a WTX answer (0xF2) later gets this same answer, after scripted answers
        // have stood in for it.
        pending_ = answer;
    } else if (frame[0] == 0xF2) {
        ++wtxGrants;
    } else {
        return 0x02;
    }
    // While script has entries, each frame takes the next one: ack returns success without
    // touching RxData, otherwise the scripted bytes are sent, and the real answer waits in
    // pending_.
    if (!script.empty()) {
        const ScriptedAnswer next = script.front();
        script.pop_front();
        return next.ack ? 0 : Answer(next.bytes);
    }
    return Answer(pending_);
}

std::vector<std::uint8_t> FakePlusCard::MacedAnswer(std::vector<std::uint8_t> macInput,
                                                    std::vector<std::uint8_t> answer)
{
    auto mac = OddBytes(OpensslCmac(kmac, macInput));
    // Flips one bit of the fourth MAC byte in a single answer, then clears itself.
    if (spoilNextAnswerMac) {
        mac[3] ^= 0x01;
        spoilNextAnswerMac = false;
    }
    answer.insert(answer.end(), mac.begin(), mac.end());
    return answer;
}

std::vector<std::uint8_t> FakePlusCard::Command(const std::vector<std::uint8_t>& inf)
{
    if (inf.empty())
        return {kStatusCommandError};
    const auto random16 = [&] {
        Block16 b;
        for (auto& x : b)
            x = static_cast<std::uint8_t>(random_());
        return b;
    };
    const auto le16 = [&](std::size_t at) { return static_cast<std::uint16_t>(inf[at] | inf[at + 1] << 8); };
    const auto header = [&](std::uint8_t first, std::uint16_t counter) {
        std::vector<std::uint8_t> v{first};
        Append16(v, counter);
        v.insert(v.end(), ti.begin(), ti.end());
        return v;
    };

    // persoCommands counts every perso command, even one refused for the wrong level, and the card
    // vanishes when the count reaches removeAfterPersoCommands.
    if (inf[0] == 0xA8 || inf[0] == 0xAA) {  // WritePerso: address, data; CommitPerso
        ++persoCommands;
        if (persoCommands == removeAfterPersoCommands)
            present = selected_ = false;
        if (level != 0)
            return {kStatusNotAtLevel};
        if (inf[0] == 0xAA) {
            level = 1;
            return {kStatusOk};
        }
        // WritePerso is the opcode, a two-byte address and 16 data bytes.
        if (inf.size() != 19)
            return {kStatusCommandError};
        const std::uint16_t address = le16(1);
        // A status set in persoStatus for this address is returned and nothing is stored.
        if (const auto fault = persoStatus.find(address); fault != persoStatus.end())
            return {fault->second};
        // Addresses from 0x4000 are key numbers and go to keys; lower ones index blocks, where
        // at() throws past the end.
        if (address >= 0x4000)
            keys[address] = Slice(inf, 3);
        else
            blocks.at(address) = Slice(inf, 3);
        return {kStatusOk};
    }
    if (level == 0)
        return {kStatusNotAtLevel};
    // Level 1 accepts only the two authentication parts; every other opcode needs level 3.
    if (level == 1 && inf[0] != 0x70 && inf[0] != 0x72)
        return {kStatusNotAtLevel};

    switch (inf[0]) {
    case 0x70: {  // AuthenticateFirst: number, capability length, capabilities
        ++firstAuthentications;
        // Any earlier session is dropped before the checks, so a refused first part leaves no key
        // open.
        openKey.reset();
        pendingKey_.reset();
        // inf[3] must count the capability bytes that follow: 0x70, two number bytes, length 2 and
        // two capability bytes make six.
        if (inf.size() < 4 || inf.size() != 4u + inf[3])
            return {kStatusCommandError};
        // Key 0x9003 exists only at level 1, and at level 1 no other key is accepted.
        if (level == 3 && le16(1) == 0x9003)
            return {kStatusNoSuchKey};
        if (level == 1 && le16(1) != 0x9003)
            return {kStatusNotAtLevel};
        const auto key = keys.find(le16(1));
        if (key == keys.end())
            return {kStatusAuthError};
        pendingKey_ = key->first;
        rndB_ = random16();
        // One block, so CBC with a zero IV is a single AES encryption.
        const Block16 cipher = OpensslAes(key->second, rndB_, Direction::Encrypt);  // CBC, zero IV
        std::vector<std::uint8_t> answer{kStatusOk};
        answer.insert(answer.end(), cipher.begin(), cipher.end());
        return answer;
    }
    case 0x72: {  // its second part: E(K, RndA || RndB'), zero IV
        if (!pendingKey_ || inf.size() != 33)
            return {kStatusCommandError};
        const Block16& key = keys.at(*pendingKey_);
        // Decoded as two CBC blocks with a zero IV: c1 decrypts straight to RndA, c2 is decrypted
        // and XORed with c1 to give RndB'.
        const Block16 c1 = Slice(inf, 1), c2 = Slice(inf, 17);
        const Block16 a = OpensslAes(key, c1, Direction::Decrypt);
        const Block16 b = Xor(OpensslAes(key, c2, Direction::Decrypt), c1);
        if (b != Rotated(rndB_)) {
            pendingKey_.reset();
            return {kStatusAuthError};
        }
        rndA = a;
        // Each session gets a new TI from the same generator as RndB.
        for (auto& x : ti)
            x = static_cast<std::uint8_t>(random_());
        // TI, RndA', the card's capabilities, the reader's echoed.
        std::vector<std::uint8_t> plain(ti.begin(), ti.end());
        Block16 rotatedA = Rotated(rndA);
        // Lets a test check that the reader rejects a wrong RndA'.
        if (spoilRndALastByte)
            rotatedA[15] ^= 0x5A;
        plain.insert(plain.end(), rotatedA.begin(), rotatedA.end());
        plain.insert(plain.end(), {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x29, 0x06, 0x34, 0x10, 0x01, 0x04});
        // Encrypted as two CBC blocks with a zero IV, mirroring how the reader's blocks were
        // decoded.
        const Block16 p1 = Slice(plain, 0), p2 = Slice(plain, 16);
        const Block16 e1 = OpensslAes(key, p1, Direction::Encrypt);
        const Block16 e2 = OpensslAes(key, Xor(p2, e1), Direction::Encrypt);
        // Session keys from the Mifare Plus rules: parts of both randoms, then 0x11 or 0x22.
        Block16 sa{}, sb{};
        // For example sa[0..4] is RndA[11..15], sa[5..9] is RndB[11..15] and sa[10..14] is
        // RndA[4..8] XOR RndB[4..8]; sb uses offsets 7 and 0 the same way.
        for (int i = 0; i < 5; ++i) {
            sa[i] = rndA[11 + i], sa[5 + i] = rndB_[11 + i], sa[10 + i] = rndA[4 + i] ^ rndB_[4 + i];
            sb[i] = rndA[7 + i], sb[5 + i] = rndB_[7 + i], sb[10 + i] = rndA[i] ^ rndB_[i];
        }
        sa[15] = 0x11;
        sb[15] = 0x22;
        kenc = OpensslAes(key, sa, Direction::Encrypt);
        kmac = OpensslAes(key, sb, Direction::Encrypt);
        readCounter = writeCounter = 0;
        openKey = pendingKey_;
        pendingKey_.reset();
        if (level == 1) {  // the switch key moves the card to level 3
            level = 3;
            // No session survives the switch, so the reader must authenticate again at level 3.
            openKey.reset();
        }
        std::vector<std::uint8_t> answer{kStatusOk};
        answer.insert(answer.end(), e1.begin(), e1.end());
        answer.insert(answer.end(), e2.begin(), e2.end());
        return answer;
    }
    case 0x31:    // read encrypted, MAC on command and answer
    case 0x33: {  // read plain, MAC on command and answer: block, count, MAC
        // Layout: opcode, block low and high byte, count, eight MAC bytes.
        if (!openKey || inf.size() != 12)
            return {kStatusCommandError};
        const std::uint16_t block = le16(1);
        // The command MAC covers opcode, R_Ctr before the read, TI, block and count.
        auto input = header(inf[0], readCounter);
        input.insert(input.end(), inf.begin() + 1, inf.begin() + 4);
        // A wrong MAC is refused before any access check and leaves the counter unchanged.
        if (OddBytes(OpensslCmac(kmac, input)) != std::vector<std::uint8_t>(inf.begin() + 4, inf.end()))
            return {kStatusBadMac};
        const int sector = block < 128 ? block / 4 : 32 + (block - 128) / 16;
        if (refuseReads.count(block))
            return {kStatusAuthError};
        // A read needs the sector's key 0x4001 + 2 × sector, so block 9 in sector 2 needs key
        // 0x4005, and a read may fetch only one block.
        if (*openKey != 0x4001 + 2 * sector || block > 255 || inf[3] != 1)
            return {kStatusAuthError};
        // Incremented before the chaining value and the answer MAC are built, so both use the new
        // counter.
        ++readCounter;
        Block16 data = blocks[block];
        if (inf[0] == 0x31) {
            ++encryptedReads;
            // The answers' chaining value: R_Ctr (after the read), W_Ctr three times, then TI.
            Block16 iv{};
            for (int i = 0; i < 3; ++i) {
                iv[4 * i] = static_cast<std::uint8_t>(readCounter),
                       iv[1 + 4 * i] = static_cast<std::uint8_t>(readCounter >> 8);
                iv[2 + 4 * i] = static_cast<std::uint8_t>(writeCounter),
                           iv[3 + 4 * i] = static_cast<std::uint8_t>(writeCounter >> 8);
            }
            std::copy(ti.begin(), ti.end(), iv.begin() + 12);
            data = OpensslAes(kenc, Xor(data, iv), Direction::Encrypt);
        }
        auto answerInput = header(kStatusOk, readCounter);
        answerInput.insert(answerInput.end(), inf.begin() + 1, inf.begin() + 4);
        // For an encrypted read the answer MAC covers the ciphertext.
        answerInput.insert(answerInput.end(), data.begin(), data.end());
        std::vector<std::uint8_t> answer{kStatusOk};
        answer.insert(answer.end(), data.begin(), data.end());
        return MacedAnswer(answerInput, answer);
    }
    case 0xA3:    // write plain, MAC on command and answer: block, data, MAC
    case 0xA1: {  // the same encrypted with Kenc
        if (!openKey || inf.size() != 27)
            return {kStatusCommandError};
        const std::uint16_t number = le16(1);
        auto input = header(inf[0], writeCounter);
        input.insert(input.end(), inf.begin() + 1, inf.begin() + 19);
        if (OddBytes(OpensslCmac(kmac, input)) != std::vector<std::uint8_t>(inf.begin() + 19, inf.end()))
            return {kStatusBadMac};
        // A write accepts either key of the sector: both 0x4004 and 0x4005 give sector 2.
        const int openSector = (*openKey - 0x4000) / 2;
        const bool keyNumber = number >= 0x4000;
        const int sector = keyNumber ? (number - 0x4000) / 2 : number < 128 ? number / 4 : 32 + (number - 128) / 16;
        // Key numbers can be written only with encrypted writes and only up to 0x404F; block
        // numbers only up to 255.
        if (sector != openSector || (!keyNumber && number > 255) || (keyNumber && (inf[0] != 0xA1 || number > 0x404F)))
            return {kStatusAuthError};
        if (refuseWrites.count(number))
            return {kStatusAuthError};
        Block16 data = Slice(inf, 3);
        if (inf[0] == 0xA1) {
            // The write's chaining value puts TI first and then R_Ctr and W_Ctr three times, the
            // reverse of the read's order.
            Block16 iv{};
            std::copy(ti.begin(), ti.end(), iv.begin());
            for (int i = 0; i < 3; ++i) {
                iv[4 + 4 * i] = static_cast<std::uint8_t>(readCounter),
                           iv[5 + 4 * i] = static_cast<std::uint8_t>(readCounter >> 8);
                iv[6 + 4 * i] = static_cast<std::uint8_t>(writeCounter),
                           iv[7 + 4 * i] = static_cast<std::uint8_t>(writeCounter >> 8);
            }
            data = Xor(OpensslAes(kenc, data, Direction::Decrypt), iv);
            ++encryptedWrites;
        }
        if (keyNumber) {
            keys[number] = data;
        } else {
            blocks.at(number) = data;
        }
        ++writeCounter;
        // The answer MAC covers the status, the incremented W_Ctr and TI.
        return MacedAnswer(header(kStatusOk, writeCounter), {kStatusOk});
    }
    default: return {kStatusCommandError};
    }
}

}  // namespace zelk::issuer::testing
