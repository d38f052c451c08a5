#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelk/terminal/reader_link.h"
#include "zelk/terminal/request.h"

namespace zelk::terminal {

inline constexpr std::size_t kExchangeBufferSize = 10000;

// What an answer shows, decided here for every sender alike; UTF-8 texts.
struct ReaderInfoText {
    std::string name, ident, revision, protocol, number, flags;
};
struct CardIdText {
    std::string atq, sak, uid;
};
// The read-out of an answer that starts with a collision byte and a flag byte: then either an
// error byte (flag bit 0 set) or the data.
struct DefaultDisplayText {
    std::string collision, rxFlags, rxError, rxData;
};
struct AnswerDisplay {
    enum Kind { None, ReaderInfo, CardId, BlockContent, Default } kind = None;
    ReaderInfoText info;  // empty strings when the command failed
    CardIdText card;
    std::string block;  // the block read; empty when the read failed
    DefaultDisplayText fields;
};

// Every reader command of the terminal: request and answer buffers, the traffic lines, the
// answer checks of the reader's command table and the displays. One exchange serves every
// sender.
class CommandExchange {
public:
    explicit CommandExchange(ReaderLink& link) : link_(link) {}

    std::array<std::uint8_t, kExchangeBufferSize> TxData{};
    std::int32_t TxLen = 0;
    std::array<std::uint8_t, kExchangeBufferSize> RxData{};
    std::int32_t RxLen = 0;

    // Code of the previous exchange, sign-extended from its byte.
    std::int32_t LastResult() const { return lastResult_; }

    // Traffic line sink: one "TX" line per request, one "RX" line per answer.
    std::function<void(const std::string&)> onTraffic;
    // The device address of every request.
    std::function<std::uint8_t()> address = [] { return std::uint8_t{127}; };
    // The configured port record, read afresh from the settings (for the reopen after 0xFD).
    std::function<TComInfo()> configuredPort;
    // The configured network end when the network is the access method, else nothing.
    std::function<std::optional<NetworkSettings>()> configuredNetwork;

    std::uint8_t ExecCommand(std::uint8_t command);
    // Sends `request`: its bytes become TxData and TxLen.
    std::uint8_t run(const Request& request);
    // The answer bytes that count, RxLen of RxData.
    ByteView answer() const
    {
        return ByteView(RxData.data(),
                        static_cast<std::size_t>(std::clamp<std::int32_t>(RxLen, 0, kExchangeBufferSize)));
    }
    // A line of the exchange's own in the traffic memo: what a decoder made of a bad answer.
    void note(const std::string& line)
    {
        if (onTraffic)
            onTraffic(line);
    }
    // What the last ExecCommand displays.
    const AnswerDisplay& display() const { return display_; }
    // Answer bytes the last command brought, before a display read any of them out (RxLen
    // counts only the rest).
    std::int32_t received() const { return received_; }

    // Told the final code and the display of every answer, whoever sent the command; called in
    // the order they were added. The id removes the listener again.
    using AnswerListener = std::function<void(std::uint8_t code, const AnswerDisplay& display)>;
    int addAnswerListener(AnswerListener listener);
    void removeAnswerListener(int id);

private:
    void applyDefaultDisplay(std::uint8_t command, std::uint8_t code);

    ReaderLink& link_;
    std::int32_t lastResult_ = 0;
    std::int32_t received_ = 0;
    AnswerDisplay display_;
    std::vector<std::pair<int, AnswerListener>> listeners_;
    int nextListener_ = 0;
};

// The six texts of the 40-byte reader information.
ReaderInfoText decodeReaderInfo(const std::uint8_t* rx);
// ATQ, SAK and UID of a select answer; false for a length that is not 2, 3, 7, 10 or 13.
bool decodeCardId(const std::uint8_t* rx, std::int32_t len, CardIdText& out);

}  // namespace zelk::terminal
