#include "zelk/terminal/command_exchange.h"

#include <algorithm>

#include "zelk/common/hex.h"
#include "zelk/terminal/code_page.h"
#include "zelk/terminal/hex_text.h"

namespace zelk::terminal {

namespace {

constexpr std::int32_t kFromTx = -1;  // request: TxLen bytes

enum class Shown { None, ReaderInfo, CardId, Block, Default };

// When the answer's own length replaces the preset expected length. The preset still
// decides what an ACK means, so it is never left out for a row that replaces it.
enum class Taken { Never, Always, OnSuccess };

// Answers that can outlast a short total time-out on a slow line, in data bytes.
// A whole Mifare Classic 4K card: 32 sectors of 4 blocks and 8 of 16, and a tail shorter
// than a block.
constexpr std::int32_t kLongestCardDump = 256 * 16 + 15;
// The largest ISO/IEC 14443-4 frame, the FSD of 256 bytes the terminal announces in RATS.
constexpr std::int32_t kLongestLevel4Frame = 256;

struct Row {
    std::int32_t request;
    std::int32_t expected;
    Shown shown;
    Taken taken = Taken::Never;
    std::int32_t longest = 0;  // longest answer when it can be long, else 0
};

Row row(std::uint8_t command, const std::uint8_t* tx, std::int32_t txLen)
{
    switch (command) {
    case 0x00: return {0, 40, Shown::ReaderInfo};
    case 0x01: {
        const std::uint8_t id = tx[0];
        const std::int32_t n = id == 0x02 || id == 0x06 || id == 0x82 ? 2 : id == 0x80 ? 9 : id == 0x81 ? 7 : txLen;
        return {n, 40, Shown::None};
    }
    case 0x02: return {1, 255, Shown::None, Taken::OnSuccess};
    case 0x03: return {0, 0, Shown::Default};
    case 0x21: return {1, 0, Shown::None};
    case 0x22: return {0, 0, Shown::None};
    case 0x82: return {1, 0, Shown::None};
    case 0x23: return {0, 0, Shown::None};
    case 0x30: return {kFromTx, 0, Shown::None, Taken::Always};
    case 0x43: return {0, 0, Shown::None};
    case 0x45: return {1, 7, Shown::CardId};
    case 0x46: return {0, 1, Shown::None};
    case 0x4A: return {kFromTx, 0, Shown::None, Taken::Always, kLongestLevel4Frame};
    case 0x50: return {8, 1, Shown::None};
    case 0x51: return {1, 16, Shown::Block};
    case 0x52: return {17, 0, Shown::None};
    case 0x53: case 0x54: case 0x55: return {5, 0, Shown::None};
    case 0x56: case 0x57: return {1, 0, Shown::None};
    case 0x5A: return {0, 0, Shown::Default};
    case 0x5B: return {kFromTx, 0, Shown::None, Taken::Always, kLongestCardDump};
    case 0x5F: return {7, 0, Shown::None};
    case 0x60: return {kFromTx, 0, Shown::Default};
    case 0x71: return {2, 0, Shown::Default};
    case 0x72: return {1, 1, Shown::Default};
    case 0x73: return {2, 0, Shown::Default};
    case 0x75: return {1, 16, Shown::Default};
    case 0x76: return {17, 0, Shown::Default};
    case 0x77: return {0, 0, Shown::Default};
    default: return {kFromTx, 0, Shown::Default};
    }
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

CommandExchange::TableEntry CommandExchange::tableEntry(std::uint8_t command) const
{
    const Row r = row(command, TxData.data(), TxLen);
    return {r.request == kFromTx ? TxLen : r.request, r.expected};
}

ReaderInfoText decodeReaderInfo(const std::uint8_t* rx)
{
    ReaderInfoText t;
    std::size_t n = 0;
    while (n < 20 && rx[n] != 0)
        ++n;
    t.name = Cp1251ToUtf8(reinterpret_cast<const char*>(rx), n);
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

void CommandExchange::applyDefaultDisplay(std::uint8_t code, std::int32_t& expected)
{
    display_.kind = AnswerDisplay::Default;
    auto& f = display_.fields;
    if (code != 0 || RxLen <= 0)
        return;
    f.collision = hexWithTrailingBlanks(RxData.data(), 1);
    RxLen -= 1;
    if (RxLen > 0) {
        f.rxFlags = hexWithTrailingBlanks(RxData.data() + 1, 1);
        RxLen -= 1;
        if (RxData[1] & 0x01) {
            if (RxLen > 0)
                f.rxError = hexWithTrailingBlanks(RxData.data() + 2, 1);
        } else {
            f.rxData = hexWithTrailingBlanks(RxData.data() + 2, static_cast<std::size_t>(RxLen));
        }
    }
    expected = RxLen;
}

std::uint8_t CommandExchange::ExecCommand(std::uint8_t command)
{
    const Row r = row(command, TxData.data(), TxLen);
    if (command == 0x82)
        command = 0x22;
    const std::int32_t request = r.request == kFromTx ? std::max(0, std::min<std::int32_t>(TxLen, kExchangeBufferSize)) : r.request;
    std::int32_t expected = r.expected;
    display_ = {};

    if (onTraffic)
        onTraffic("TX " + hex2(command, ": ") + hexWithTrailingBlanks(TxData.data(), static_cast<std::size_t>(request)));

    // A port record switches the library to the serial port, so on the network a write error
    // is answered with the network settings alone, and a port record is followed by them.
    const std::optional<NetworkSettings> network = configuredNetwork ? configuredNetwork() : std::nullopt;
    // The total time-out runs from the request to the end of the answer: a long answer gets
    // its worst-case wire time on top of the configured time-out, for this exchange only. That
    // push also reopens the configured port after a write error.
    const bool stretched = r.longest > 0 && configuredPort;
    if (stretched) {
        TComInfo record = configuredPort();
        const std::uint64_t total =
            std::uint64_t{record.ReadTotalTimeout} + answerWireMs(r.longest, record.BaudRate);
        record.ReadTotalTimeout = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFFu));
        link_.setPortParams(record);
        if (network)
            link_.setIPParams(network->proto, network->addr);
    } else if (lastResult_ == static_cast<std::int8_t>(0xFD)) {
        if (network)
            link_.setIPParams(network->proto, network->addr);
        else if (configuredPort)
            link_.setPortParams(configuredPort());
    }

    RxLen = 0;
    std::uint8_t code = link_.io(address(), command, request, TxData.data(), &RxLen, RxData.data());
    lastResult_ = static_cast<std::int8_t>(code);

    if (code == 0xFD && !network) {
        if (configuredPort) {
            // Park the library on COM1 so that the configured port is opened afresh next time.
            TComInfo parked = configuredPort();
            parked.Port = 1;
            link_.setPortParams(parked);
        }
    } else if (stretched) {
        link_.setPortParams(configuredPort());
    }
    if (network && (stretched || code == 0xFD))
        link_.setIPParams(network->proto, network->addr);

    if (onTraffic)
        onTraffic("RX " + hex2(code, ": ") + hexWithTrailingBlanks(RxData.data(), static_cast<std::size_t>(RxLen)));

    if (r.taken == Taken::Always || (r.taken == Taken::OnSuccess && code == 0))
        expected = RxLen;
    if (RxLen == expected + 8)
        RxLen -= 8;

    bool lengthFailed = false;
    switch (r.shown) {
    case Shown::None:
        break;
    case Shown::ReaderInfo:
        display_.kind = AnswerDisplay::ReaderInfo;
        if (code == 0 && RxLen >= 40)
            display_.info = decodeReaderInfo(RxData.data());
        break;
    case Shown::CardId:
        display_.kind = AnswerDisplay::CardId;
        if (code == 0) {
            if (decodeCardId(RxData.data(), RxLen, display_.card))
                expected = RxLen;
            else
                lengthFailed = true;
        }
        break;
    case Shown::Block:
        display_.kind = AnswerDisplay::BlockContent;
        if (code == 0 && RxLen >= 16)
            display_.block = StrToHex(RxData.data(), 16);
        break;
    case Shown::Default:
        applyDefaultDisplay(code, expected);
        break;
    }

    if (code == 0 && (lengthFailed || RxLen != expected))
        code = 0xF1;
    else if (code == 0x55)
        code = expected != 0 ? 0xF2 : 0;
    lastResult_ = static_cast<std::int8_t>(code);

    // The ticket loop moves its step here, and the panels show the display. A listener may
    // add or remove listeners; one removed before its turn is not told.
    std::vector<int> ids;
    for (const auto& l : listeners_)
        ids.push_back(l.first);
    for (int id : ids) {
        const auto it = std::find_if(listeners_.begin(), listeners_.end(), [id](const auto& l) { return l.first == id; });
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
