/*
 * Drives a serial port for the loader and answers the LoaderLink calls made by ExchangeFrame. open
 * gets a fresh port from the factory and close drops it, so every read, write and speed change
 * depends on the last open having worked. sendAndAwait purges, writes and then reads through
 * readFrame. readFrame calls ReadData in a loop, skips echoes of the request and empty flag pairs,
 * and unescapes the first real frame into the answer buffer. Failures are reported to the user
 * through the owner view.
 */
#include "zelk/loader/comm_port_class.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zelk/platform/clock.h"

namespace zelk::loader {

namespace {

// Shows a warning that names the failed call and its error code.
void warn(LoaderView& view, const char* what, int code)
{
    view.messageBox(std::string("Ошибка выполнения ") + what + " (код " + std::to_string(code) + ")!", kProgramTitle,
                    MsgIcon::Warning);
}

}  // namespace

CCommPortClass::CCommPortClass(LoaderView& owner, PortFactory factory) : owner_(owner), factory_(std::move(factory)) {}

// Any earlier port is closed first. The open is tried up to five times with no pause between
// tries. On success the port number and speed are kept and stale input is purged; on failure the
// port is dropped, so isOpen stays false.
bool CCommPortClass::open(int comPort, std::uint32_t speed)
{
    close();
    port_ = factory_();
    if (!port_)
        return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (port_->open(comPort, speed)) {
            portNumber_ = comPort;
            speed_ = speed;
            port_->purge();
            return true;
        }
    }
    port_.reset();
    return false;
}

// speed_ changes only when the port takes the new rate, so after a refusal connectionLabel and
// answerTimeoutMs still use the old speed.
bool CCommPortClass::setSpeed(std::uint32_t speed)
{
    if (!isOpen())
        return false;
    if (!port_->setBaud(speed)) {
        owner_.messageBox(std::strerror(port_->lastError()), "Информация", MsgIcon::Information);
        return false;
    }
    speed_ = speed;
    return true;
}

void CCommPortClass::close()
{
    if (port_)
        port_->close();
    port_.reset();
}

void CCommPortClass::purge()
{
    if (isOpen())
        port_->purge();
}

bool CCommPortClass::write(const std::uint8_t* data, std::size_t len)
{
    if (!isOpen())
        return false;
    // Some devices and adapters power their line drivers from DTR and RTS.
    if (!port_->setDtr(true) || !port_->setRts(true)) {
        owner_.messageBox(std::strerror(port_->lastError()), "Информация", MsgIcon::Information);
        return false;
    }
    // Reported before sending, so the monitor also shows bytes whose write then fails.
    reportTraffic(owner_, Direction::Out, data, len);
    if (!port_->writeAll(data, len)) {
        warn(owner_, "WriteFile", port_->lastError());
        return false;
    }
    return true;
}

// Returns after the first read that brings any bytes at all. received is increased rather than set
// because buf already points past the bytes held. Nothing means the time ran out; Stopped means
// the signal was raised.
LinkResult CCommPortClass::ReadData(std::uint8_t* buf, std::size_t free, std::size_t& received, unsigned timeoutMs,
                                    const platform::StopSignal* stop)
{
    const std::uint64_t start = platform::monoMs();
    while (!(stop && stop->raised())) {
        const std::uint64_t elapsed = platform::monoMs() - start;
        if (elapsed >= timeoutMs)
            return LinkResult::Nothing;
        // No room left means the answer buffer filled without a complete frame.
        if (free == 0) {
            owner_.messageBox("Переполнение буфера в CCommPortClass::ReadData!", kProgramTitle, MsgIcon::Warning);
            return LinkResult::Error;
        }
        if (!isOpen())
            return LinkResult::Error;
        // Waits on the port and the stop signal together, so a stop ends the wait at once.
        const long n = port_->read(buf, free, static_cast<unsigned>(timeoutMs - elapsed), stop);
        if (n == platform::kReadStopped)
            return LinkResult::Stopped;
        if (n < 0) {
            warn(owner_, "ReadFile", port_->lastError());
            return LinkResult::Error;
        }
        if (n > 0) {
            reportTraffic(owner_, Direction::In, buf, static_cast<std::size_t>(n));
            received += static_cast<std::size_t>(n);
            return LinkResult::Frame;
        }
    }
    return LinkResult::Stopped;
}

LinkResult CCommPortClass::readFrame(std::uint8_t* buf, std::size_t& received, const Bytes& lastRequest,
                                     unsigned timeoutMs, const platform::StopSignal* stop)
{
    // The whole buffer is zeroed, so bytes past received never hold part of an earlier answer.
    std::memset(buf, 0, kAnswerBufferSize);
    received = 0;
    const std::uint64_t start = platform::monoMs();
    while (!(stop && stop->raised())) {
        if (platform::monoMs() - start >= timeoutMs)
            return received > 0 ? LinkResult::Incomplete : LinkResult::Nothing;
        // Each read appends after what is held, so a frame split over several reads joins up
        // before the search for flags.
        const LinkResult r = ReadData(buf + received, kAnswerBufferSize - received, received, timeoutMs, stop);
        if (r != LinkResult::Frame)
            return r;

        for (;;) {
            std::uint8_t* end = buf + received;
            std::uint8_t* first = std::find(buf, end, kFlag);
            if (first == end)
                break;
            std::uint8_t* last = std::find(first + 1, end, kFlag);
            if (last == end)
                break;
            // len counts both flags. An echo must match the escaped request byte for byte.
            const std::size_t len = static_cast<std::size_t>(last - first) + 1;
            const bool echo = len == lastRequest.size() && std::equal(first, last + 1, lastRequest.begin());
            if (echo || len == 2) {
                // Our own request coming back from a line that echoes, or two flags with nothing
                // between them (the end of one frame and the start of the next): look behind it.
                std::uint8_t* resume = echo ? last + 1 : last;
                // Bytes before the first flag are dropped together with the echo or the empty
                // pair.
                std::memmove(buf, resume, static_cast<std::size_t>(end - resume));
                received = static_cast<std::size_t>(end - resume);
                std::memset(buf + received, 0, kAnswerBufferSize - received);
                continue;
            }
            // Bytes before the first flag are junk and are dropped. Bytes after the closing flag
            // are cleared too, so they are lost.
            std::memmove(buf, first, len);
            // Unescaping shrinks the frame in place, and received becomes its unescaped length.
            received = unescapeFrame(buf, len);
            std::memset(buf + received, 0, kAnswerBufferSize - received);
            return LinkResult::Frame;
        }
    }
    return LinkResult::Stopped;
}

LoaderLink::Opened CCommPortClass::openSession(const LoaderSettings& s)
{
    // Every failure to open is reported as a busy port.
    return open(s.comPort, s.defaultBaud) ? Opened::Yes : Opened::PortBusy;
}

std::string CCommPortClass::connectionLabel() const
{
    return "COM " + std::to_string(portNumber_) + "   " + std::to_string(speed_);
}

LoaderLink::SpeedSwitch CCommPortClass::switchSpeed(std::uint32_t speed)
{
    if (!isOpen())
        return SpeedSwitch::Closed;
    return setSpeed(speed) ? SpeedSwitch::Switched : SpeedSwitch::Refused;
}

unsigned CCommPortClass::answerTimeoutMs(Step step, std::size_t requestLen, const DeviceCard& card,
                                         std::uint32_t addTimeoutMs) const
{
    return exchangeTimeoutMs(step, true, requestLen, speed_, card, addTimeoutMs);
}

void CCommPortClass::repeating(const std::string& attempt)
{
    // Marks in the monitor's traffic where the repeated sending begins.
    owner_.monitorLine(attempt + "\r\n");
}

LoaderLink::Outcome CCommPortClass::sendAndAwait(const Bytes& request, AnswerBuffer& answer, std::size_t& answerLen,
                                                 unsigned timeoutMs, const platform::StopSignal& stop)
{
    purge();
    // purge drops leftovers from an earlier answer so they cannot be taken for this one.
    write(request.data(), request.size());  // a failed write is followed by a read all the same
    // Bytes without a frame, a read error or a full buffer: the device may do better next time.
    return outcomeOf(readFrame(answer.data(), answerLen, request, timeoutMs, &stop), Outcome::BadAnswer);
}

}  // namespace zelk::loader
