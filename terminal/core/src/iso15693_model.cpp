/*
 * Turns the ISO 15693 controls into a reader request: an options byte and, unless only an EOF is
 * to be sent, the request flags, the command code, an AFI or UID when asked for, and the typed
 * data. A field that does not parse stops the build and names itself in the status, which
 * iso15693Warning turns into a prompt. Iso15693Model::send builds the request and runs it only
 * when the build succeeded, passing the reader's code back through its pointer.
 */
#include "zelk/terminal/iso15693_model.h"

#include "zelk/link/protocol.h"
#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

namespace {

// Transmission options.
constexpr std::uint8_t kVariableModulation = 0x10;
constexpr std::uint8_t kAutoPostEof = 0x20;
constexpr std::uint8_t kOneOutOf4 = 0x40;
constexpr std::uint8_t kOnlyEof = 0x80;

// Request flags of ISO/IEC 15693-3.
constexpr std::uint8_t kTwoSubcarriers = 0x01;
constexpr std::uint8_t kHighSpeed = 0x02;
constexpr std::uint8_t kInventory = 0x04;
constexpr std::uint8_t kProtocolExtension = 0x08;
constexpr std::uint8_t kAfiOrSelect = 0x10;
constexpr std::uint8_t kOneSlotOrAddress = 0x20;
constexpr std::uint8_t kOption = 0x40;
constexpr std::uint8_t kRfu = 0x80;

// The whole request stays below this many bytes.
constexpr std::size_t kRequestLimit = 64;
constexpr std::size_t kUidBytes = 8;

bool isCustomCommand(std::uint8_t command)
{
    return command >= 0xA0 && command <= 0xDF;
}

}  // namespace

Iso15693Build buildIso15693Request(const Iso15693Controls& c)
{
    Iso15693Build b;
    b.request.command = link::protocol::cmdIso15693;
    Bytes& r = b.request.data;
    // The low nibble holds the timeout index and the high nibble the transmission options; a
    // timeout index of 0x13 keeps only 0x03.
    std::uint8_t options = static_cast<std::uint8_t>(c.timeoutIndex & 0x0F);
    if (c.variableModulation)
        options |= kVariableModulation;
    if (c.autoPostEof)
        options |= kAutoPostEof;
    if (c.oneOutOf4)
        options |= kOneOutOf4;
    if (c.onlyEof)
        options |= kOnlyEof;
    r.push_back(options);
    // With only an EOF the request is the options byte alone.
    if (c.onlyEof)
        return b;

    std::uint8_t flags = 0;
    if (c.twoSubcarriers)
        flags |= kTwoSubcarriers;
    if (c.highSpeed)
        flags |= kHighSpeed;
    if (c.protocolExtension)
        flags |= kProtocolExtension;
    if (c.optionFlag)
        flags |= kOption;
    if (c.rfu)
        flags |= kRfu;
    std::uint8_t afi = 0;
    std::uint8_t uid[kUidBytes] = {};
    bool withAfi = false, withUid = false;
    // The inventory flag changes what bits 0x10 and 0x20 mean: AFI and one slot in an inventory,
    // select and address otherwise, hence the shared constants.
    if (c.inventory) {
        flags |= kInventory;
        if (c.afiFlag) {
            if (ParseHexBytes(c.afi, &afi, 1) != ParseResult::Ok) {
                b.status = Iso15693Build::BadAfi;
                return b;
            }
            flags |= kAfiOrSelect;
            withAfi = true;
        }
        if (c.oneSlot)
            flags |= kOneSlotOrAddress;
    } else {
        if (c.selectFlag)
            flags |= kAfiOrSelect;
        if (c.addressFlag) {
            if (ParseHexBytes(c.uid, uid, kUidBytes) != ParseResult::Ok) {
                b.status = Iso15693Build::BadUid;
                return b;
            }
            flags |= kOneSlotOrAddress;
            withUid = true;
        }
    }
    r.push_back(flags);

    std::uint8_t command = 0;
    if (ParseHexBytes(c.command, &command, 1) != ParseResult::Ok) {
        b.status = Iso15693Build::BadCommand;
        return b;
    }
    r.push_back(command);
    // held counts the bytes already in place plus the AFI or UID still to come, so the data keeps
    // the whole request under 64 bytes: an addressed request holds 3 + 8 = 11 and leaves 53 for
    // data.
    const std::size_t held = r.size() + (withAfi ? 1 : 0) + (withUid ? kUidBytes : 0);
    Bytes data(kRequestLimit);
    std::size_t stored = 0;
    // Data that does not parse is reported as a bad command as well.
    if (ParseHexUpTo(c.txData, data.data(), kRequestLimit - held, stored) != ParseResult::Ok) {
        b.status = Iso15693Build::BadCommand;
        return b;
    }
    data.resize(stored);
    // ISO/IEC 15693-3 puts a custom or proprietary command's IC manufacturer code right after
    // the command code: before the AFI of an inventory and before the UID of an addressed
    // request.
    std::size_t before = 0;
    if ((withAfi || withUid) && isCustomCommand(command)) {
        // A custom command before an AFI or UID must bring its manufacturer code as the first data
        // byte.
        if (data.empty()) {
            b.status = Iso15693Build::BadCommand;
            return b;
        }
        before = 1;
    }
    // For an addressed custom command A5 with data 04 01 02 the request becomes options, flags,
    // A5, 04, the 8 UID bytes, 01, 02.
    r.insert(r.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(before));
    if (withAfi)
        r.push_back(afi);
    if (withUid)
        r.insert(r.end(), uid, uid + kUidBytes);
    r.insert(r.end(), data.begin() + static_cast<std::ptrdiff_t>(before), data.end());
    return b;
}

const char* iso15693Warning(Iso15693Build::Status s)
{
    switch (s) {
    case Iso15693Build::BadAfi: return "Retype AFI!";
    case Iso15693Build::BadUid: return "Retype UID!";
    case Iso15693Build::BadCommand: return "Retype command!";
    // Ok maps to an empty warning.
    case Iso15693Build::Ok: break;
    }
    return "";
}

Iso15693Build::Status Iso15693Model::send(const Iso15693Controls& c, std::uint8_t* code)
{
    Iso15693Build b = buildIso15693Request(c);
    if (b.status != Iso15693Build::Ok)
        return b.status;
    // On a failed build the code is left untouched and nothing is sent.
    const std::uint8_t rc = exchange_.run(b.request);
    if (code)
        *code = rc;
    return Iso15693Build::Ok;
}

}  // namespace zelk::terminal
