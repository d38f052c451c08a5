// The control channel's line commands. Each line gets one reply line, "ok ..." or "error ...".
#include <sstream>
#include <vector>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/common/words.h"
#include "zelk/readersim/card_image.h"
#include "zelk/readersim/plus_card.h"
#include "zelk/readersim/simulator.h"

namespace zelk::sim {

namespace {

// Sent after "ok " in reply to help.
const char kHelp[] =
    "commands: list | put FILE | new TYPE UID | remove UID|all | save UID FILE | "
    "set NAME VALUE | get NAME | fault KIND [COUNT] [GAP_MS] | fault clear | faults | help; "
    "settings: speed name serial check address-mode address pace verbose setup rfic rfic-eeprom rfic-reg "
    "rfic-outputs rfic-refuse rfic-keep";

// Leaves out unchanged and returns false for any other word.
bool onOff(std::string_view text, bool& out)
{
    if (text == "on" || text == "1" || text == "yes") {
        out = true;
        return true;
    }
    if (text == "off" || text == "0" || text == "no") {
        out = false;
        return true;
    }
    return false;
}

// parseCheckMode matches against these same names, so each mode is spelled the same way in set and
// get.
const char* checkName(link::CheckMode m)
{
    switch (m) {
    case link::CheckMode::None: return "none";
    case link::CheckMode::Sum: return "sum";
    case link::CheckMode::Crc16: return "crc16";
    case link::CheckMode::Fcs: return "fcs";
    }
    return "?";
}

std::string error(const std::string& why)
{
    return "error " + why;
}

}  // namespace

// Finds the mode whose name equals text; unknown text yields nullopt.
std::optional<link::CheckMode> parseCheckMode(std::string_view text)
{
    for (auto m : {link::CheckMode::None, link::CheckMode::Sum, link::CheckMode::Crc16, link::CheckMode::Fcs})
        if (text == checkName(m))
            return m;
    return std::nullopt;
}

std::string Simulator::describeFaults() const
{
    // The answer-frame queue, then the card faults with what is left of each.
    std::string s = faults_.describe();
    const Level4Faults& l4 = reader_.level4Faults();
    // Level-4 counters are listed only while nonzero, e.g. "noise*2 mute*3".
    for (auto [kind, left] : {std::pair{FaultKind::Mute, l4.mute}, std::pair{FaultKind::Wtx, l4.wtx},
                              std::pair{FaultKind::BadMac, l4.badMac}})
        if (left)
            s += (s.empty() ? "" : " ") + std::string(faultName(kind)) + '*' + std::to_string(left);
    return s;
}

std::string Simulator::control(std::string_view line)
{
    const auto w = common::splitWords(line);
    if (w.empty())
        return error("empty command");
    const std::string_view cmd = w[0];
    Bytes uid;
    // On success the parsed bytes stay in uid, which the remove branch uses afterwards. It yields
    // null when the argument is missing, is not hexadecimal, or names no card in the field.
    auto cardArg = [&](std::size_t i) -> Card* {
        if (w.size() <= i || !parseHexBytes(w[i], uid))
            return nullptr;
        return reader_.findCard(uid);
    };

    if (cmd == "help")
        return std::string("ok ") + kHelp;

    if (cmd == "list") {
        // The reply starts with the card count, then one UID:type entry per card, with :state and
        // :slN added when present.
        std::string s = "ok " + std::to_string(reader_.cards().size());
        for (const auto& c : reader_.cards()) {
            s += ' ';
            s += common::toHex(c->uid(), "");
            s += ':';
            s += cardTypeName(c->type());
            if (const std::string state = c->stateName(); !state.empty())
                s += ':' + state;
            if (const auto* plus = dynamic_cast<const PlusCard*>(c.get()))
                s += ":sl" + std::to_string(plus->level());
        }
        return s;
    }

    if (cmd == "put" && w.size() == 2) {
        std::string why;
        auto card = loadCardImage(std::string(w[1]), &why);
        if (!card)
            return error(why);
        // The id is taken before the card is moved into the reader.
        const std::string id = common::toHex(card->uid(), "");
        if (!reader_.putCard(std::move(card), &why))
            return error(why);
        log("control: card " + id + " put into the field");
        return "ok " + id;
    }

    if (cmd == "new" && w.size() == 3) {
        const auto type = parseCardType(w[1]);
        if (!type)
            return error("unknown card type (" + cardTypeNames() + ")");
        if (!parseHexBytes(w[2], uid))
            return error("the UID is not hexadecimal");
        std::string why;
        auto card = makeCard(*type, uid, &why);
        // A refusal from makeCard or from putCard leaves its reason in why.
        if (!card || !reader_.putCard(std::move(card), &why))
            return error(why);
        return "ok " + common::toHex(uid, "");
    }

    if (cmd == "remove" && w.size() == 2) {
        if (w[1] == "all") {
            reader_.removeAllCards();
            return "ok";
        }
        // Checks that the card is present before asking the reader to remove it.
        if (!cardArg(1))
            return error("no such card in the field");
        reader_.removeCard(uid);
        log("control: card " + common::toHex(uid, "") + " removed");
        return "ok";
    }

    if (cmd == "save" && w.size() == 3) {
        const Card* card = cardArg(1);
        if (!card)
            return error("no such card in the field");
        std::string why;
        if (!saveCardImage(*card, std::string(w[2]), &why))
            return error(why);
        return "ok";
    }

    // Tested before the general fault branch, which would otherwise look for a fault kind named
    // "clear".
    if (cmd == "fault" && w.size() == 2 && w[1] == "clear") {
        faults_.clear();
        reader_.level4Faults() = {};
        return "ok";
    }
    if (cmd == "fault" && w.size() >= 2 && w.size() <= 4) {
        const auto kind = parseFaultKind(w[1]);
        if (!kind)
            return error("unknown fault; one of: " + faultNames());
        Fault f;
        f.kind = *kind;
        // Without a count argument the Fault's own default count stays; an explicit 0 is refused.
        if (w.size() >= 3 && (!common::parseUnsignedInto(w[2], f.count) || f.count == 0))
            return error("the count is a positive number");
        // Dribble defaults to a 5 ms gap between bytes; other kinds default to none.
        f.gapMs = *kind == FaultKind::Dribble ? 5 : 0;
        if (w.size() == 4 && (!common::parseUnsignedInto(w[3], f.gapMs) || f.gapMs > 60000))
            return error("the gap is a number of milliseconds up to 60000");
        // Level-4 faults go to the reader's counters instead of the frame queue; repeated commands
        // add to the count.
        if (isLevel4Fault(f.kind)) {
            Level4Faults& l4 = reader_.level4Faults();
            (f.kind == FaultKind::Mute ? l4.mute : f.kind == FaultKind::Wtx ? l4.wtx : l4.badMac) += f.count;
        } else {
            faults_.add(f);
        }
        return "ok " + describeFaults();
    }
    if (cmd == "faults")
        return "ok " + describeFaults();

    if (cmd == "set" && w.size() >= 3) {
        const std::string_view what = w[1], value = w[2];
        bool flag = false;
        if (what == "speed") {
            std::uint32_t baud = 0;
            if (!common::parseUnsignedInto(value, baud) || !reader_.setLineBaud(baud))
                return error("speed is 1..4000000 bit/s");
            return "ok";
        }
        if (what == "name") {
            // The rest of the line, blanks inside included.
            reader_.identity().name = std::string(common::restOfLine(line, value));
            return "ok";
        }
        if (what == "serial") {
            std::uint32_t serial = 0;
            // Parsed in base 16.
            if (!common::parseUnsignedInto(value, serial, 16))
                return error("the serial number is hexadecimal, up to 8 digits");
            reader_.identity().serial = serial;
            return "ok";
        }
        if (what == "check") {
            const auto mode = parseCheckMode(value);
            if (!mode)
                return error("check is none, sum, crc16 or fcs");
            options_.framing.frame.check = *mode;
            return "ok";
        }
        if (what == "address-mode") {
            if (!onOff(value, flag))
                return error("address-mode is on or off");
            // address-mode on means addressing is used, hence the inverted flag.
            options_.framing.frame.disableAddress = !flag;
            return "ok";
        }
        if (what == "address") {
            unsigned a = 0;
            // "any" leaves no address stored.
            if (value == "any")
                options_.framing.address.reset();
            else if (common::parseUnsignedInto(value, a) && a <= 255)
                options_.framing.address = static_cast<std::uint8_t>(a);
            else
                return error("address is 0..255 or any");
            return "ok";
        }
        if (what == "setup") {
            const std::string_view rest = common::restOfLine(line, value);
            // Hex split by blanks or carriage returns; why is preset so a scan failure has a
            // message, and setRecord may replace it with its own.
            const auto scan = common::scanHex(rest, common::HexSyntax{" \r"});
            std::string why = "the setup record is 128 hexadecimal bytes";
            if (scan.status != common::HexScan::Ok || !reader_.setupMemory().setRecord(scan.bytes, &why))
                return error(why);
            return "ok";
        }
        if (what == "setup-refuse") {
            unsigned count = 0;
            if (!common::parseUnsignedInto(value, count))
                return error("setup-refuse is a number of writes");
            reader_.setupMemory().refuseWrites(count);
            return "ok";
        }
        if (what == "rfic") {
            const auto type = parseRfChipType(value);
            if (!type)
                return error("rfic is one of " + rfChipTypeNames());
            std::string why;
            if (!reader_.rfChip().setType(*type, &why))
                return error(why);
            return "ok";
        }
        if (what == "rfic-eeprom") {
            const std::string_view rest = common::restOfLine(line, value);
            const auto scan = common::scanHex(rest, common::HexSyntax{" \r"});
            std::string why = "the RF chip EEPROM is 128 hexadecimal bytes";
            if (scan.status != common::HexScan::Ok || !reader_.rfChip().setEeprom(scan.bytes, &why))
                return error(why);
            return "ok";
        }
        if (what == "rfic-refuse" || what == "rfic-keep") {
            unsigned count = 0;
            if (!common::parseUnsignedInto(value, count))
                return error(std::string(what) + " is a number of writes");
            if (what == "rfic-refuse")
                reader_.rfChip().refuseWrites(count);
            else
                reader_.rfChip().keepWrites(count);
            return "ok";
        }
        if (what == "pace" || what == "verbose") {
            if (!onOff(value, flag))
                return error(std::string(what) + " is on or off");
            (what == "pace" ? options_.pace : options_.verbose) = flag;
            return "ok";
        }
        return error("unknown setting '" + std::string(what) + "'");
    }

    if (cmd == "get" && w.size() >= 2) {
        const std::string_view what = w[1];
        if (what == "speed")
            return "ok " + std::to_string(reader_.lineBaud());
        if (what == "name")
            return "ok " + reader_.identity().name;
        if (what == "serial") {
            char buf[16];
            // Eight uppercase hexadecimal digits, the same base that set serial reads.
            std::snprintf(buf, sizeof buf, "%08X", reader_.identity().serial);
            return std::string("ok ") + buf;
        }
        if (what == "check")
            return std::string("ok ") + checkName(options_.framing.frame.check);
        if (what == "address-mode")
            return std::string("ok ") + (options_.framing.frame.disableAddress ? "off" : "on");
        if (what == "address")
            return "ok " + (options_.framing.address ? std::to_string(*options_.framing.address) : std::string("any"));
        if (what == "pace")
            return std::string("ok ") + (options_.pace ? "on" : "off");
        if (what == "leds") {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", reader_.ledByte());
            return std::string("ok ") + buf;
        }
        if (what == "setup")
            return "ok " + common::toHex(reader_.setupMemory().record(), "");
        if (what == "rfic") {
            const auto type = reader_.rfChip().type();
            return std::string("ok ") + (type ? rfChipTypeName(*type) : "unknown");
        }
        if (what == "rfic-eeprom")
            return "ok " + common::toHex(reader_.rfChip().eeprom(), "");
        if (what == "rfic-outputs") {
            const auto [mfout, analog] = reader_.rfChip().outputs();
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02X %02X", mfout, analog);
            return std::string("ok ") + buf;
        }
        // rfic-reg needs a third argument below RfChip::kRegisters; otherwise it falls through to
        // the error below.
        unsigned address = 0;
        if (what == "rfic-reg" && w.size() == 3 && common::parseUnsignedInto(w[2], address) &&
            address < RfChip::kRegisters) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02X", reader_.rfChip().reg(address));
            return std::string("ok ") + buf;
        }
        if (what == "field")
            return std::string("ok ") + (reader_.fieldOn() ? "on" : "off");
        unsigned slot = 0;
        // The slot must be below Reader::kKeySlots.
        if (what == "key" && w.size() == 3 && common::parseUnsignedInto(w[2], slot) && slot < Reader::kKeySlots)
            return "ok " + common::toHex(reader_.keySlot(static_cast<int>(slot)), "");
        return error("unknown setting '" + std::string(what) + "'");
    }

    return error("unknown command or wrong arguments; try help");
}

}  // namespace zelk::sim
