#include "link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "zelk/platform/clock.h"
#include "zelk/platform/socket.h"

namespace zelk::link {

using platform::monoMs;

namespace {

std::uint8_t randomSequenceStart()
{
    std::mt19937 gen(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count() ^ platform::monoMs()));
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, kLastSequence - 1)(gen));
}

template <std::size_t N>
void copyText(char (&field)[N], const char* text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

FrameSettings frameSettings(const TProtocolInfo& p)
{
    return {p.DisableAddress != 0, static_cast<CheckMode>(p.CheckMode)};
}

// Milliseconds left until `elapsed` exceeds `limit` (the time-outs compare strictly greater).
std::uint64_t msUntilExceeded(std::uint64_t elapsed, std::uint32_t limit)
{
    return elapsed > limit ? 0 : limit - elapsed + 1;
}

// Where the local socket is bound: the target's port, on the address the kernel would send
// from. A reader answers to its own port number; binding that port on the one source address
// (rather than on every address) lets a reader or relay on this very host listen on it too.
std::uint32_t sourceAddressFor(const sockaddr_in& target)
{
    platform::Socket probe;
    sockaddr_in local{};
    if (probe.create(platform::Socket::Datagram) && probe.connect(target) && probe.localAddress(local))
        return ntohl(local.sin_addr.s_addr);
    return INADDR_ANY;
}

}  // namespace

Link::Link() : sequence_(randomSequenceStart())
{
    com_.Size = sizeof(TComInfo);
    log_.Size = sizeof(TLogInfo);
    copyText(log_.FileName, "Zelk232.log");
    copyText(log_.DateFormat, "dd/mm/yyyy hh:nn:ss\".\"zzz ");
    copyText(log_.RequestMark, "> ");
    copyText(log_.AnswerMark, "< ");
    protocol_.CheckMode = static_cast<std::uint32_t>(CheckMode::Sum);
}

Link::~Link()
{
    closeLog();
    closePort();
}

bool Link::setPortParams(const TComInfo& in)
{
    std::lock_guard turn(mutex_);
    closePort();
    std::memcpy(&com_, &in, std::min<std::size_t>(in.Size, sizeof com_));
    com_.Size = sizeof com_;
    waitPortTimeout_ = com_.WaitPortTimeout;
    access_ = amLocal;
    return openPort();
}

void Link::setTimeouts(const TComInfo& in)
{
    std::lock_guard turn(mutex_);
    // Over a copy, so that a short record leaves the time-outs it does not reach as they were.
    TComInfo given = com_;
    std::memcpy(&given, &in, std::min<std::size_t>(in.Size, sizeof given));
    com_.WaitPortTimeout = given.WaitPortTimeout;
    com_.ReadTotalTimeout = given.ReadTotalTimeout;
    com_.ReadNextByteTimeout = given.ReadNextByteTimeout;
    waitPortTimeout_ = com_.WaitPortTimeout;
}

void Link::setLogParams(const TLogInfo& in)
{
    std::lock_guard turn(mutex_);
    const std::uint8_t failed = log_.WriteFailed;
    std::memcpy(&log_, &in, std::min<std::size_t>(in.Size, sizeof log_));
    log_.Size = sizeof log_;
    log_.WriteFailed = failed;
    // The strings are used as C strings; a caller that filled a field to the brim still gets
    // a terminated one.
    log_.FileName[sizeof log_.FileName - 1] = '\0';
    log_.DateFormat[sizeof log_.DateFormat - 1] = '\0';
    log_.RequestMark[sizeof log_.RequestMark - 1] = '\0';
    log_.AnswerMark[sizeof log_.AnswerMark - 1] = '\0';
}

bool Link::enableLog()
{
    std::lock_guard turn(mutex_);
    closeLog();
    logEnabled_ = logFile_.open(log_.FileName);
    log_.WriteFailed = 0;
    return logEnabled_;
}

void Link::disableLog()
{
    std::lock_guard turn(mutex_);
    closeLog();
}

void Link::closeLog()
{
    logFile_.close();
    logEnabled_ = false;
}

void Link::getProtocolParams(TProtocolInfo& out) const
{
    std::lock_guard turn(mutex_);
    out.DisableAddress = protocol_.DisableAddress;
    out.CheckMode = protocol_.CheckMode;
}

void Link::setProtocolParams(const TProtocolInfo& in)
{
    std::lock_guard turn(mutex_);
    protocol_.DisableAddress = in.DisableAddress;
    if (in.CheckMode < 4)
        protocol_.CheckMode = in.CheckMode;
}

bool Link::setIPParams(std::int32_t proto, const sockaddr_in& addr)
{
    std::lock_guard turn(mutex_);
    proto_ = proto;
    addr_ = addr;
    access_ = amLan;
    closePort();
    return true;
}

bool Link::openPort()
{
    closePort();
    if (!port_)
        port_ = platform::makeSerialPort();
    if (com_.Port == 0 || !port_->open(com_.Port, com_.BaudRate))
        return false;
    port_->setDtr(true);
    port_->setRts(true);
    return true;
}

void Link::closePort()
{
    if (port_)
        port_->close();
}

void Link::logEntry(bool isRequest, ByteView bytes)
{
    if (logEnabled_)
        if (!logFile_.write(log_, isRequest, bytes, lastRequest_))
            log_.WriteFailed = 1;  // the transaction goes on; the caller may ask afterwards
}

std::uint8_t Link::io(std::uint8_t address, std::uint8_t command, std::int32_t dataLen, const std::uint8_t* data,
                      std::int32_t* answerLen, std::uint8_t* answer)
{
    if (answerLen)
        *answerLen = 0;
    const std::uint32_t waitMs = waitPortTimeout_.load();
    const std::uint64_t deadline = monoMs() + waitMs;
    std::unique_lock turn(mutex_, std::defer_lock);
    if (!turn.try_lock_for(std::chrono::milliseconds(waitMs)))
        return ZELK_RC_PORT_BUSY;
    if ((access_ == amLocal && com_.Port == 0) || (access_ == amLan && addr_.sin_addr.s_addr == 0))
        return ZELK_RC_NO_PORT;

    const FrameSettings settings = frameSettings(protocol_);
    const std::uint8_t seq = sequence_.next();
    const std::size_t n = dataLen > 0 && data ? static_cast<std::size_t>(dataLen) : 0;
    lastRequest_ = buildRequest(settings, address, seq, command, ByteView(data, n));

    const Exchange ex = access_ == amLocal ? serialExchange(deadline) : networkExchange();
    if (ex.code != 0)
        return ex.code;

    AnswerCheck checked = checkAnswer(ex.frame, settings, seq, command);
    if (checked.code != 0 || checked.data.empty())
        return checked.code;
    if (checked.data.size() > ZELK232_MAX_ANSWER)
        return ZELK_RC_UNPARSABLE;
    if (answer)
        std::memcpy(answer, checked.data.data(), checked.data.size());
    if (answerLen)
        *answerLen = static_cast<std::int32_t>(checked.data.size());
    return 0;
}

std::uint8_t Link::takePort(std::uint64_t deadline)
{
    const std::string lockName = platform::PortLock::nameForComPort(com_.Port);
    if (!lock_ || lock_->name() != lockName)
        lock_ = std::make_unique<platform::PortLock>(lockName);
    for (unsigned pause = 1;; pause = std::min(pause * 2, 16u)) {
        const std::uint64_t now = monoMs();
        switch (lock_->acquire(static_cast<unsigned>(deadline > now ? deadline - now : 0))) {
        case platform::LockResult::Acquired: break;
        case platform::LockResult::TimedOut: return ZELK_RC_PORT_BUSY;
        default: return ZELK_RC_LOCK_FAILED;
        }
        if ((port_ && port_->isOpen() && port_->purge()) || openPort())
            return 0;
        const bool busy = port_->lastError() == EBUSY;
        closePort();
        lock_->release();
        if (!busy)
            return ZELK_RC_OPEN;
        // Another program keeps the device open between its transactions (it took the port
        // with its settings); it needs the lock we just let go to finish and close it.
        const std::uint64_t later = monoMs();
        if (later >= deadline)
            return ZELK_RC_PORT_BUSY;
        platform::sleepMs(static_cast<unsigned>(std::min<std::uint64_t>(pause, deadline - later)));
    }
}

Link::Exchange Link::serialExchange(std::uint64_t deadline)
{
    Exchange ex;
    struct Release {
        std::unique_ptr<platform::PortLock>& lock;
        ~Release()
        {
            if (lock)
                lock->release();
        }
    } release{lock_};
    ex.code = takePort(deadline);
    if (ex.code != 0)
        return ex;

    SerialTransport transport(*port_);
    SerialAnswerRule rule(protocol_.DisableAddress != 0, lastRequest_);
    return transact(transport, rule);
}

Link::Exchange Link::networkExchange()
{
    Exchange ex;
    ex.code = ZELK_RC_OPEN;
    platform::Socket sock;
    if ((proto_ != platform::Socket::Stream && proto_ != platform::Socket::Datagram) || !sock.create(proto_))
        return ex;
    // Every call uses the same local and remote address and port. A connection we close
    // first would hold that pair in TIME_WAIT and refuse the next call for a minute, so it is
    // reset instead (the answer is in by then); SO_REUSEADDR covers a pair the peer left in
    // TIME_WAIT, while a live socket on the port still makes the bind fail.
    if (proto_ == platform::Socket::Stream) {
        sock.setReuseAddress();
        sock.setAbortiveClose();
    }
    if (!sock.bind(sourceAddressFor(addr_), ntohs(addr_.sin_port)) ||
        !sock.connect(addr_, std::max<unsigned>(com_.ReadTotalTimeout, 3000)))
        return ex;

    SocketTransport transport(sock, proto_ == platform::Socket::Stream);
    NetworkAnswerRule rule(protocol_.DisableAddress != 0);
    return transact(transport, rule);
}

Link::Exchange Link::transact(Transport& transport, AnswerRule& rule)
{
    Exchange ex;
    logEntry(true, lastRequest_);
    if (!transport.send(lastRequest_)) {
        ex.code = ZELK_RC_WRITE;
        return ex;
    }
    // The total time-out runs from the end of the request, the gap between bytes from the
    // last byte once an answer has begun; both compare strictly greater.
    const std::uint64_t t0 = monoMs();
    std::uint64_t last = 0;
    Bytes rx;
    Bytes chunk;
    while (!rule.done() && !transport.ended()) {
        const std::uint64_t now = monoMs();
        std::uint64_t wait = msUntilExceeded(now - t0, com_.ReadTotalTimeout);
        if (rule.started())
            wait = std::min(wait, msUntilExceeded(now - last, com_.ReadNextByteTimeout));
        if (wait == 0)
            break;
        chunk.clear();
        const long got = transport.receive(chunk, static_cast<unsigned>(std::min<std::uint64_t>(wait, 1000)));
        if (got < 0) {
            lastAnswer_ = std::move(rx);
            ex.code = ZELK_RC_READ;
            return ex;
        }
        if (got > 0) {
            last = monoMs();
            rule.take(chunk, rx);
        }
    }
    logEntry(false, rx);
    ex.code = rule.finish(rx, ex.frame);
    lastAnswer_ = std::move(rx);
    return ex;
}

}  // namespace zelk::link
