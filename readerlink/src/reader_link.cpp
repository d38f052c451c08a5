#include "zelk/readerlink/reader_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "zelk/common/hex.h"
#include "zelk/link/frame.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/port_names.h"
#include "zelk/platform/serial_port.h"
#include "zelk/readerlink/answer_receiver.h"

namespace zelk::readerlink {

namespace {

namespace protocol = link::protocol;

const link::FrameSettings kFrame{true, link::CheckMode::Fcs};

// Tried from the fastest down; a reader found below the first is moved up to it.
constexpr std::uint32_t kSpeeds[] = {115200, 57600, 38400, 19200, 9600};
// The port's read time-out: the longest silence between two bytes of an answer.
constexpr unsigned kSilenceMs = 100;
// Deadlines per unit of the time-out factor: for the answer's first byte, and for its end.
constexpr std::uint64_t kIdleMsPerFactor = 10;
constexpr std::uint64_t kFrameMsPerFactor = 40;
constexpr int kAttempts = 4;
// Results above this are the link's own failures; the reader's codes lie at or below it.
constexpr std::uint8_t kLastReaderCode = 0xF0;
// The fifth failing transaction in a row means the reader is gone.
constexpr int kFailuresBeforeLost = 4;
constexpr std::uint32_t kPortsEnd = platform::kLastComPort + 1;

// Where a reader of this family reveals itself in its information record.
constexpr std::size_t kInfoLength = 40;
constexpr std::size_t kFamilyAt = 21;
constexpr std::uint8_t kFamily[] = {0x1C, 0x03, 0x00};
constexpr std::size_t kSerialAt = 32;

// One counter for the whole program, whatever link sends: 0 at start, so the first request
// carries 1, and every value 0..255 is used (the stuffing takes care of 0xFD..0xFF).
std::uint8_t gSequence = 0;

std::uint8_t nextSequence()
{
    return ++gSequence;
}

}  // namespace

ReaderLink::ReaderLink(const LinkPolicy& policy) : port_(platform::makeSerialPort()), policy_(policy) {}

ReaderLink::~ReaderLink()
{
    Close();
}

void ReaderLink::Start(StatusSink sink)
{
    setStatusSink(std::move(sink));
    Transact(protocol::cmdGetInfo, 0);
}

Bytes ReaderLink::requestFrame(std::uint8_t sequence, std::uint8_t command, ByteView data)
{
    return link::buildRequest(kFrame, 0, sequence, command, data);
}

std::uint8_t ReaderLink::Exchange(std::uint8_t command, std::size_t length, std::uint8_t factor)
{
    return exchange(command, ByteView(TxData.data(), std::min(length, TxData.size())), factor);
}

std::uint8_t ReaderLink::exchange(std::uint8_t command, ByteView data, std::uint8_t factor)
{
    // Longer requests would not fit the frame buffer once stuffed; refused before they count.
    if (data.size() > kMaxRequestData)
        return kLinkFailure;
    if (framePauseMs_ && policy_.pauseBeforeFrame)
        platform::sleepMs(framePauseMs_);
    const std::uint8_t sequence = nextSequence();
    const Bytes frame = requestFrame(sequence, command, data);
    if (!port_->writeAll(frame.data(), frame.size()))
        return kLinkFailure;
    std::uint8_t r = receive(sequence, command, factor);
    if (r != protocol::rcNack1)
        return r;
    // The reader saw a spoilt request: the same bytes once more, same sequence byte.
    if (!port_->writeAll(frame.data(), frame.size()))
        return kLinkFailure;
    r = receive(sequence, command, factor);
    return r == protocol::rcNack1 ? kLinkFailure : r;
}

std::uint8_t ReaderLink::receive(std::uint8_t sequence, std::uint8_t command, std::uint8_t factor)
{
    AnswerReceiver rx;
    const std::uint64_t t0 = platform::monoMs();
    for (;;) {
        std::uint8_t byte = 0;
        const long got = port_->read(&byte, 1, kSilenceMs);
        if (got < 0 || (got == 0 && policy_.silenceEndsAttempt))
            return kLinkFailure;
        if (got == 1 && rx.push(byte, sequence)) {
            const ByteView f = rx.frame();
            if (f[1] == link::kStatusKind && f.size() == 5)
                return f[2];
            if (f[1] != command)
                return kLinkFailure;
            RxLength = f.size() - 4;
            std::copy(f.begin() + 2, f.end() - 2, RxData.begin());
            return protocol::rcOk;
        }
        // Noise keeps the line busy without bringing an answer; the deadline still holds.
        const std::uint64_t limit = (rx.inFrame() ? kFrameMsPerFactor : kIdleMsPerFactor) * factor;
        if (platform::monoMs() - t0 >= limit)
            return kLinkFailure;
    }
}

std::uint8_t ReaderLink::Transact(std::uint8_t command, std::size_t length)
{
    // A request that cannot be framed is the caller's mistake, not a sign of a lost reader.
    if (length > kMaxRequestData)
        return kLinkFailure;
    bool restarted = false;
    int attempts = 0;
    const ByteView request(TxData.data(), length);
    const bool secret = traffic_.secret && traffic_.secret(command, request);
    auto answered = [&](std::uint8_t r) {
        logTraffic("RX", r, ByteView(RxData.data(), std::min(RxLength, RxData.size())), secret);
        return r;
    };
    for (;;) {
        if (!IsOpen() && (stayOnReader_ || !search(restarted))) {
            RxLength = 0;
            return kLinkFailure;
        }
        logTraffic("TX", command, request, secret);
        // An answer without data (an ACK, a status, a failure) must not pass off an earlier
        // answer's bytes as its own, in RxData's length or in the traffic line; a search has
        // just left its probe's answer there.
        RxLength = 0;
        std::uint8_t r;
        do {
            r = Exchange(command, length, kCardFactor);
            ++attempts;
        } while (r > kLastReaderCode && attempts < kAttempts);
        if (r > kLastReaderCode) {
            if (stayOnReader_ || failures_++ < kFailuresBeforeLost)
                return answered(r);
            // Search again from this port; the command then gets one more attempt.
            restarted = false;
            closePort();
            failures_ = 0;
            ShowStatus("Lost reader");
            continue;
        }
        failures_ = 0;
        if (r == protocol::rcAck)
            return answered(protocol::rcOk);
        // The card layers know status 7 by the code 6.
        return answered(r == 0x07 ? 0x06 : r);
    }
}

void ReaderLink::logTraffic(const char* tag, std::uint8_t code, ByteView bytes, bool secret) const
{
    if (!traffic_.line)
        return;
    std::string text = std::string(tag) + " ";
    common::appendHex(text, code);
    text += ": ";
    if (!secret) {
        text += common::toHexSpaced(bytes);
    } else {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            text += "** ";
    }
    traffic_.line(text);
}

void ReaderLink::useOnlyPort(std::uint32_t port)
{
    if (port != onlyPort_)
        Close();
    onlyPort_ = port;
    if (port != 0)
        portNumber_ = port;
}

bool ReaderLink::openPort()
{
    if (port_->open(static_cast<int>(portNumber_), kSpeeds[0]))
        return true;
    if (port_->lastError() == EBUSY) {
        const std::string holder = platform::comPortHolder(static_cast<int>(portNumber_));
        const std::string text = platform::comPortName(static_cast<int>(portNumber_)) +
                                 " is held by another program" + (holder.empty() ? "" : " (" + holder + ")");
        ShowStatus(text);
        // The walk may pass a port twice.
        if (searchNote_.find(text) == std::string::npos)
            searchNote_ += (searchNote_.empty() ? "" : "; ") + text;
    }
    return false;
}

bool ReaderLink::search(bool& restarted)
{
    searchNote_.clear();
    if (onlyPort_ != 0) {
        portNumber_ = onlyPort_;
        ShowStatus("Search reader at " + platform::comPortName(static_cast<int>(portNumber_)));
        if (openPort() && setUpPort() && probe())
            return true;
        closePort();
        ShowStatus("No reader");
        return false;
    }
    for (;;) {
        ShowStatus("Search reader at " + platform::comPortName(static_cast<int>(portNumber_)));
        if (!openPort()) {
            // A gap in the numbering: look at the low ports once more before the long walk.
            if (!restarted) {
                restarted = true;
                portNumber_ = 0;
            }
        } else if (setUpPort() && probe()) {
            return true;
        } else {
            closePort();
        }
        if (++portNumber_ >= kPortsEnd) {
            ShowStatus("No reader");
            return false;
        }
    }
}

bool ReaderLink::setUpPort()
{
    // The readers use no handshake, so both modem lines stay off; bytes left from whoever had
    // the port before are nobody's answer.
    return port_->setDtr(false) && port_->setRts(false) && port_->purge();
}

bool ReaderLink::probe()
{
    const std::uint8_t toTopSpeed[] = {protocol::paramSpeed, protocol::speedCodeOfBaud(kSpeeds[0]).value_or(0)};
    int speedChanges = 0;
    for (std::size_t i = 0; i < std::size(kSpeeds);) {
        const auto factor = static_cast<std::uint8_t>(policy_.probeFactor + policy_.probeFactorStep * i);
        if (!port_->setBaud(kSpeeds[i]) || exchange(protocol::cmdGetInfo, {}, factor) != protocol::rcOk ||
            RxLength != kInfoLength ||
            (policy_.checkFamily && !std::equal(std::begin(kFamily), std::end(kFamily), RxData.begin() + kFamilyAt))) {
            ++i;
            continue;
        }
        readerSerial_ = answeredSerial();
        if (policy_.resetFieldAndRaiseSpeed)
            exchange(protocol::cmdResetField, {}, kProbeFactor);
        if (i == 0 || !policy_.resetFieldAndRaiseSpeed) {
            char text[64];
            std::snprintf(text, sizeof text, "%s%2.2x.%2.2x.%2.2x.%2.2x at COM%u", policy_.foundLabel, readerSerial_[0],
                          readerSerial_[1], readerSerial_[2], readerSerial_[3], static_cast<unsigned>(portNumber_));
            ShowStatus(text);
            return true;
        }
        // A reader that acknowledges the speed and stays where it was would be moved up for ever.
        if (speedChanges++ == kMaxSpeedChanges)
            return false;
        exchange(protocol::cmdWriteParam, ByteView(toTopSpeed), kProbeFactor);
        i = 0;
    }
    return false;
}

std::array<std::uint8_t, 4> ReaderLink::answeredSerial() const
{
    std::array<std::uint8_t, 4> serial{};
    for (std::size_t b = 0; b < serial.size(); ++b)
        serial[b] = RxData[kSerialAt + serial.size() - 1 - b];
    return serial;
}

std::optional<std::array<std::uint8_t, 4>> ReaderLink::askSerial()
{
    if (!IsOpen() || exchange(protocol::cmdGetInfo, {}, kProbeFactor) != protocol::rcOk || RxLength != kInfoLength)
        return std::nullopt;
    return answeredSerial();
}

bool ReaderLink::confirmReader()
{
    return askSerial() == readerSerial_;
}

bool ReaderLink::renewReaderSerial()
{
    const auto serial = askSerial();
    if (serial)
        readerSerial_ = *serial;
    return serial.has_value();
}

void ReaderLink::Close()
{
    if (!IsOpen())
        return;
    exchange(protocol::cmdMinimisePower, {}, kProbeFactor);
    closePort();
}

void ReaderLink::closePort()
{
    port_->close();
}

bool ReaderLink::IsOpen() const
{
    return port_->isOpen();
}

void ReaderLink::ShowStatus(const std::string& text) const
{
    if (sink_)
        sink_(text);
}

}  // namespace zelk::readerlink
