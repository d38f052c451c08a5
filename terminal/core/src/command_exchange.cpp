#include "zelk/terminal/command_exchange.h"

#include <algorithm>

#include "zelk/common/code_page.h"
#include "zelk/common/hex.h"
#include "zelk/link/protocol.h"
#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

namespace {

namespace protocol = link::protocol;

// An ISO 15693 request (command 0x60): its first byte's top bit sends an end-of-frame alone;
// otherwise the flags and the card's command code follow.
constexpr std::uint8_t kOnlyEofOption = 0x80;
constexpr std::uint8_t kIso15693Inventory = 0x01;

// The read-out an answer feeds. A select answer and an answer read out byte by byte are
// known by how the protocol judges their length; the reader information and the block read
// have displays of their own.
AnswerDisplay::Kind displayOf(const protocol::CommandSpec& spec)
{
    switch (spec.code) {
    case protocol::cmdGetInfo: return AnswerDisplay::ReaderInfo;
    case protocol::cmdReadBlock: return AnswerDisplay::BlockContent;
    default: break;
    }
    switch (spec.answerSize) {
    case protocol::AnswerSize::CardId: return AnswerDisplay::CardId;
    case protocol::AnswerSize::Readout: return AnswerDisplay::Default;
    default: return AnswerDisplay::None;
    }
}

const protocol::CommandSpec& specOf(std::uint8_t command)
{
    const protocol::CommandSpec* spec = protocol::findCommand(command);
    return spec ? *spec : protocol::unknownCommand();
}

// Request bytes of `spec` for the data in `tx`: TxLen counts them where the table leaves the
// length to the sender, and never beyond the buffer.
std::int32_t requestBytes(const protocol::CommandSpec& spec, const std::uint8_t* tx, std::int32_t txLen)
{
    const auto given = static_cast<std::size_t>(std::clamp<std::int32_t>(txLen, 0, kExchangeBufferSize));
    if (spec.requestSize != protocol::RequestSize::ByParameter || given > 0)
        return static_cast<std::int32_t>(protocol::requestLength(spec, tx, given));
    // A parameter write is sized by the identifier in TxData[0], also when TxLen was not set.
    const std::size_t n = protocol::requestLength(spec, tx, 1);
    return n > 1 ? static_cast<std::int32_t>(n) : 0;
}

// A 32-bit field of the answer (least significant byte first) as four groups, most
// significant first.
std::string groupsMsbFirst(const std::uint8_t* b)
{
    const std::uint8_t msbFirst[] = {b[3], b[2], b[1], b[0]};
    return common::toHex(msbFirst);
}

std::string hex2(std::uint8_t b, const char* after)
{
    std::string s;
    common::appendHex(s, b);
    return s + after;
}

// Milliseconds an answer of `dataBytes` takes on the line at `baud` at the worst.
std::uint32_t answerWireMs(std::int32_t dataBytes, std::uint32_t baud)
{
    if (dataBytes <= 0 || baud == 0)
        return 0;
    // Address, sequence, kind and two check bytes go with the data, and any of these may be
    // escaped into two bytes; start and end never are. 10 bits a byte (8N1).
    const std::uint64_t bytes = 2 * (static_cast<std::uint64_t>(dataBytes) + 5) + 2;
    return static_cast<std::uint32_t>((bytes * 10 * 1000 + baud - 1) / baud);
}

}  // namespace

ReaderInfoText decodeReaderInfo(const std::uint8_t* rx)
{
    ReaderInfoText t;
    std::size_t n = 0;
    while (n < 20 && rx[n] != 0)
        ++n;
    t.name = common::cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(rx), n));
    t.ident = groupsMsbFirst(rx + 20);
    t.revision = groupsMsbFirst(rx + 24);
    t.protocol = groupsMsbFirst(rx + 28);
    t.number = groupsMsbFirst(rx + 32);
    t.flags = groupsMsbFirst(rx + 36);
    return t;
}

bool decodeCardId(const std::uint8_t* rx, std::int32_t len, CardIdText& out)
{
    out = {};
    if (len != 2 && len != 3 && len != 7 && len != 10 && len != 13)
        return false;
    if (len == 13 || len == 10) {
        out.uid = hex2(rx[3], ": ");
        for (std::int32_t i = len - 1; i >= 4; --i)
            out.uid += hex2(rx[i], " ");
    } else if (len == 7) {
        out.uid = hex2(rx[6], " ") + hex2(rx[5], " ") + hex2(rx[4], " ") + hex2(rx[3], "");
    }
    if (len >= 3)
        out.sak = hex2(rx[2], "");
    out.atq = hex2(rx[1], " ") + hex2(rx[0], "");
    return true;
}

void CommandExchange::applyDefaultDisplay(std::uint8_t command, std::uint8_t code)
{
    auto& f = display_.fields;
    if (code != 0 || RxLen <= 0)
        return;
    const bool iso15693 = command == protocol::cmdIso15693;
    f.collision = hexWithTrailingBlanks(RxData.data(), 1);
    RxLen -= 1;
    if (RxLen <= 0) {
        if (iso15693)
            note("RX Flags: the answer ended before the card's flags");
        return;
    }
    f.rxFlags = hexWithTrailingBlanks(RxData.data() + 1, 1);
    RxLen -= 1;
    if (RxData[1] & 0x01) {
        if (RxLen > 0)
            f.rxError = hexWithTrailingBlanks(RxData.data() + 2, 1);
        else if (iso15693)
            note("RX Error: the error flag came without its error code");
        return;
    }
    f.rxData = hexWithTrailingBlanks(RxData.data() + 2, static_cast<std::size_t>(RxLen));
    // An inventory answer carries the DSFID and the 8-byte UID after its flags (ISO/IEC 15693-3).
    const bool inventory = TxLen >= 3 && !(TxData[0] & kOnlyEofOption) && TxData[2] == kIso15693Inventory;
    if (iso15693 && inventory && RxLen < 9)
        note("RX Data: inventory answer of " + std::to_string(RxLen) + " bytes, 9 needed");
}

std::uint8_t CommandExchange::ExecCommand(std::uint8_t command)
{
    const protocol::CommandSpec& spec = specOf(command);
    if (command == protocol::cmdResetFieldWithProtocol)
        command = protocol::cmdResetField;
    const std::int32_t request = requestBytes(spec, TxData.data(), TxLen);
    display_ = {};

    if (onTraffic)
        onTraffic("TX " + hex2(command, ": ") +
                  hexWithTrailingBlanks(TxData.data(), static_cast<std::size_t>(request)));

    // A port record switches the library to the serial port, so on the network a write error
    // is answered with the network settings alone.
    const std::optional<NetworkSettings> network = configuredNetwork ? configuredNetwork() : std::nullopt;
    if (lastResult_ == static_cast<std::int8_t>(protocol::rcWrite)) {
        if (network)
            link_.setIPParams(network->proto, network->addr);
        else if (configuredPort)
            link_.setPortParams(configuredPort());
    }
    // The total time-out runs from the request to the end of the answer: a long answer gets
    // its worst-case wire time on top of the configured time-out, for this exchange only. The
    // time-outs alone change: a port record would close and reopen the port (dropping DTR and
    // RTS, which resets some readers) and take the library off the network.
    std::optional<TComInfo> configured;
    if (spec.longest > 0 && configuredPort) {
        configured = configuredPort();
        TComInfo stretched = *configured;
        const std::uint64_t total =
            std::uint64_t{stretched.ReadTotalTimeout} + answerWireMs(spec.longest, stretched.BaudRate);
        stretched.ReadTotalTimeout = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
        link_.setTimeouts(stretched);
    }

    RxLen = 0;
    received_ = 0;
    std::uint8_t code = link_.io(address(), command, request, TxData.data(), &RxLen, RxData.data());
    lastResult_ = static_cast<std::int8_t>(code);

    if (configured)
        link_.setTimeouts(*configured);
    if (code == protocol::rcWrite) {
        if (network) {
            link_.setIPParams(network->proto, network->addr);
        } else if (configuredPort) {
            // Park the library on COM1 so that the configured port is opened afresh next time.
            TComInfo parked = configuredPort();
            parked.Port = 1;
            link_.setPortParams(parked);
        }
    }

    if (onTraffic)
        onTraffic("RX " + hex2(code, ": ") + hexWithTrailingBlanks(RxData.data(), static_cast<std::size_t>(RxLen)));

    // The final code and the answer bytes that count, as the protocol judges them; the displays
    // go by the link's own code.
    const protocol::Verdict verdict = protocol::judgeAnswer(spec, code, static_cast<std::size_t>(std::max(RxLen, 0)));
    RxLen = static_cast<std::int32_t>(verdict.length);
    received_ = RxLen;

    display_.kind = displayOf(spec);
    switch (display_.kind) {
    case AnswerDisplay::None: break;
    case AnswerDisplay::ReaderInfo:
        if (code == 0 && RxLen >= 40)
            display_.info = decodeReaderInfo(RxData.data());
        break;
    case AnswerDisplay::CardId:
        if (code == 0)
            decodeCardId(RxData.data(), RxLen, display_.card);
        break;
    case AnswerDisplay::BlockContent:
        if (code == 0 && RxLen >= 16)
            display_.block = StrToHex(RxData.data(), 16);
        break;
    case AnswerDisplay::Default: applyDefaultDisplay(command, code); break;
    }

    code = verdict.code;
    lastResult_ = static_cast<std::int8_t>(code);

    // The ticket loop moves its step here, and the panels show the display. A listener may
    // add or remove listeners; one removed before its turn is not told.
    std::vector<int> ids;
    for (const auto& l : listeners_)
        ids.push_back(l.first);
    for (int id : ids) {
        const auto it =
            std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; });
        if (it != listeners_.end()) {
            const AnswerListener listener = it->second;
            listener(code, display_);
        }
    }
    return code;
}

std::uint8_t CommandExchange::run(const Request& request)
{
    const std::size_t n = std::min(request.data.size(), TxData.size());
    std::copy_n(request.data.begin(), n, TxData.begin());
    TxLen = static_cast<std::int32_t>(n);
    return ExecCommand(request.command);
}

int CommandExchange::addAnswerListener(AnswerListener listener)
{
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void CommandExchange::removeAnswerListener(int id)
{
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

}  // namespace zelk::terminal
