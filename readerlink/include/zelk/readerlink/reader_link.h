#pragma once
// The serial reader link of the card issuers and of the HID readers' setup tool: one COM port
// opened by the program itself, found by walking the ports and line speeds, and the reader
// frame with no address byte and the PPP FCS. Every reader command runs through Transact();
// where the programs differ, a LinkPolicy says how.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "zelk/common/bytes.h"
#include "zelk/readerlink/transactor.h"

namespace zelk::platform {
class SerialPort;
}

namespace zelk::readerlink {

// Where the link reports its progress ("Search reader at COM3", "Lost reader"). The search
// blocks the caller's thread, so a window repaints inside the call to keep the text visible.
using StatusSink = std::function<void(const std::string& text)>;

// The traffic lines of Transact(): "TX cc: data" once a port with a reader is open, "RX rc: data"
// when it returns. `secret` tells which requests carry secrets (keys, the block that holds the
// system key); their data bytes and their answers' bytes are shown as "**".
struct TrafficLog {
    std::function<void(const std::string& line)> line;
    std::function<bool(std::uint8_t command, ByteView data)> secret;
};

// How a program's link behaves where the programs differ. The defaults are the issuers' rules:
// a pause before each frame (setFramePause), 100 ms of silence ends an attempt, and the search
// probes each speed with the probe factor, takes only a reader of the issuers' family, resets
// its field and moves it up to 115200 bit/s.
struct LinkPolicy {
    bool pauseBeforeFrame = true;
    // false: silence inside an attempt waits for the attempt's deadline.
    bool silenceEndsAttempt = true;
    // The probe's time-out factor at the fastest speed, and what each slower speed adds.
    std::uint8_t probeFactor = 10;  // ReaderLink::kProbeFactor
    std::uint8_t probeFactorStep = 0;
    // false: any 40-byte information answer is a reader.
    bool checkFamily = true;
    // false: the reader is left as it answered, at the speed it answered at.
    bool resetFieldAndRaiseSpeed = true;
    // Opens the status text of a reader found: "<foundLabel>01.02.03.04 at COM3".
    const char* foundLabel = "Reader ";
};

// Exchange() and Transact() return 0 for a data answer (data in RxData, length in RxLength),
// a reader status byte, or kLinkFailure for anything that went wrong on the line: write
// failed, silence, deadline, an answer for another command, or a check error the reader
// reported twice. Transact() also reports an ACK (0x55) as 0 and status 0x07 as 0x06.
class ReaderLink final : public Transactor {
public:
    // Time-out factors: probing and housekeeping, card commands.
    static constexpr std::uint8_t kProbeFactor = 10;
    static constexpr std::uint8_t kCardFactor = 50;
    // Longest request data: every byte may be stuffed to two inside the 512-byte frame buffer.
    static constexpr std::size_t kMaxRequestData = 251;
    // Speed-change commands a port gets each time the search visits it; a reader still found
    // below 115200 bit/s after them is passed over.
    static constexpr int kMaxSpeedChanges = 2;

    explicit ReaderLink(const LinkPolicy& policy = {});
    // Puts the reader into its low-power state if a port is open, then closes it.
    ~ReaderLink() override;
    ReaderLink(const ReaderLink&) = delete;
    ReaderLink& operator=(const ReaderLink&) = delete;

    // Once the window exists: status texts go to `sink` from now on, and one get-information
    // command runs the reader search so the status shows the reader or "No reader".
    void Start(StatusSink sink);
    // Status texts go to `sink` from now on (nowhere while it is empty).
    void setStatusSink(StatusSink sink) { sink_ = std::move(sink); }

    // The command with the first `length` bytes of TxData: searches for a reader while no
    // port is open, sends up to four attempts, and after the fifth failing transaction in a row
    // reports "Lost reader", searches again from the same port and sends the command once more.
    // A request longer than kMaxRequestData sends nothing and gives kLinkFailure.
    std::uint8_t Transact(std::uint8_t command, std::size_t length) override;

    // One framed attempt on the open port. `factor` scales the deadlines: the answer must
    // start within 10 x factor ms and end within 40 x factor ms; 100 ms of silence always ends
    // the attempt. A check error reported by the reader resends the identical frame once.
    std::uint8_t Exchange(std::uint8_t command, std::size_t length, std::uint8_t factor);

    // Sends the minimise-power command if a port is open, then closes the port. The next
    // Transact() searches again, starting at PortNumber().
    void Close();

    // The Plus build logs its traffic and pauses before each frame (the cards need the time),
    // where the policy pauses at all.
    void setTrafficLog(TrafficLog log) { traffic_ = std::move(log); }
    void setFramePause(unsigned ms) { framePauseMs_ = ms; }
    void setPolicy(const LinkPolicy& policy) { policy_ = policy; }
    // While set, the link never searches: with no port open, or after failures that would
    // count the reader as lost, Transact() gives kLinkFailure, so that a command meant for the
    // reader found cannot reach another one.
    void setStayOnReader(bool stay) { stayOnReader_ = stay; }

    // From now on the search looks at COM<port> alone (its speeds as ever) and reports
    // "No reader" when the reader is not there; 0 walks all ports again.
    void useOnlyPort(std::uint32_t port);
    // Hands `text` to the status sink, if there is one yet.
    void ShowStatus(const std::string& text) const;

    bool IsOpen() const;
    // Asks the reader on the open port for its information: true when it is still the reader
    // the search found there (the same serial number). Never searches.
    bool confirmReader();
    // The same question, taking the answer's serial number as the reader's from now on (a port
    // kept open may have had its reader changed); false when no reader answers.
    bool renewReaderSerial();
    // The port of the reader found, or the one the search is at; 256 after a search that
    // found nothing.
    std::uint32_t PortNumber() const { return portNumber_; }
    // Why the last search found no reader where one may be: "COM3 is held by another program
    // (lvd_um-cli, pid 4242)" for each port it could not open for that reason; empty otherwise.
    const std::string& searchNote() const { return searchNote_; }
    // The reader's serial number in display order.
    const std::array<std::uint8_t, 4>& ReaderSerial() const { return readerSerial_; }

    // The request frame as it goes on the wire: 0xFD, stuffed sequence, command, data and FCS
    // (low byte first), 0xFE.
    static Bytes requestFrame(std::uint8_t sequence, std::uint8_t command, ByteView data);

private:
    std::uint8_t exchange(std::uint8_t command, ByteView data, std::uint8_t factor);
    std::uint8_t receive(std::uint8_t sequence, std::uint8_t command, std::uint8_t factor);
    // Walks the ports from PortNumber(); true with the port open at 115200 and a reader on it.
    bool search(bool& restarted);
    // Opens COM<portNumber_>; a port another program holds is said and noted.
    bool openPort();
    void logTraffic(const char* tag, std::uint8_t code, ByteView bytes, bool secret) const;
    bool probe();
    // The serial number of the information answer in RxData, in display order.
    std::array<std::uint8_t, 4> answeredSerial() const;
    // The serial number the reader on the open port gives now.
    std::optional<std::array<std::uint8_t, 4>> askSerial();
    bool setUpPort();
    void closePort();

    std::unique_ptr<platform::SerialPort> port_;
    StatusSink sink_;
    std::uint32_t portNumber_ = 1;
    std::uint32_t onlyPort_ = 0;
    TrafficLog traffic_;
    unsigned framePauseMs_ = 0;
    LinkPolicy policy_;
    bool stayOnReader_ = false;
    std::array<std::uint8_t, 4> readerSerial_{};
    std::string searchNote_;
    // Consecutive transactions that ended in a link failure; a program has one link, so a
    // member counts for the whole program.
    int failures_ = 0;
};

}  // namespace zelk::readerlink
