/*
 * Implements the two transports and the two answer rules. The serial transport reads at most 256
 * bytes per call. The socket transport waits until the socket is readable, asks how many bytes are
 * pending, and reads them straight into `into`. SerialAnswerRule feeds bytes one by one into a
 * FrameFinder and stops at the first complete frame; the first frame equal to the request is set
 * aside as an echo and the finder restarts. NetworkAnswerRule appends whole chunks and rescans
 * from the end. Both rules cap rx at kMaxReceived by dropping the oldest bytes, and mark the
 * answer oversized when nothing can be dropped.
 */
#include "transport.h"

#include <algorithm>

#include "zelk232.h"

namespace zelk::link {

bool SerialTransport::send(ByteView request)
{
    return port_.writeAll(request.data(), request.size());
}

long SerialTransport::receive(Bytes& into, unsigned waitMs)
{
    std::uint8_t chunk[256];
    const long got = port_.read(chunk, sizeof chunk, waitMs);
    if (got > 0)
        into.insert(into.end(), chunk, chunk + got);
    return got;
}

bool SocketTransport::send(ByteView request)
{
    // A partial send counts as failure.
    return socket_.send(request.data(), request.size()) == static_cast<long>(request.size());
}

long SocketTransport::receive(Bytes& into, unsigned waitMs)
{
    const long ready = socket_.waitReadable(waitMs);
    // A time-out (0) or an error (negative) is passed to the caller unchanged.
    if (ready <= 0)
        return ready;
    const long pending = socket_.pending();
    if (pending < 0)
        return -1;
    const std::size_t old = into.size();
    // At least one byte is made room for, so a readable socket with nothing pending still gets a
    // recv. On a stream, that recv returning 0 marks the end.
    into.resize(old + static_cast<std::size_t>(std::max<long>(pending, 1)));
    const long got = socket_.recv(into.data() + old, into.size() - old);
    // The buffer shrinks back to what actually arrived. A failed recv leaves it at its old size.
    into.resize(old + static_cast<std::size_t>(std::max<long>(got, 0)));
    if (got == 0 && stream_)
        ended_ = true;
    return got;
}

void SerialAnswerRule::take(ByteView chunk, Bytes& rx)
{
    // The rest of the chunk after the first frame is what the next transaction's purge drops.
    for (std::size_t i = 0; i < chunk.size() && !done(); ++i) {
        // rx is full before this byte is added. If a frame has started, the bytes before its start
        // are dropped; otherwise the older half goes, which is 16384 bytes at the cap.
        if (rx.size() == kMaxReceived) {
            const std::size_t drop = finder_.started() ? finder_.start() : rx.size() / 2;
            // A drop of 0 means a started frame fills the whole buffer from index 0.
            if (drop == 0) {
                oversized_ = true;  // a frame longer than any answer can be
                return;
            }
            rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(drop));
            finder_.shift(drop);
            // The echo position moves with the erase, and is forgotten when the echo itself was
            // erased.
            if (echoAt_)
                echoAt_ = *echoAt_ >= drop ? std::optional<std::size_t>(*echoAt_ - drop) : std::nullopt;
        }
        rx.push_back(chunk[i]);
        complete_ = finder_.push(chunk[i], rx.size() - 1);
        // Only the first echo is set aside, so a second frame equal to the request counts as the
        // answer. The finder restarts so the next frame is sought afresh, while the echo bytes
        // stay in rx.
        if (complete_ && !echoAt_ && isEcho(rx, finder_.start())) {
            echoAt_ = finder_.start();
            finder_ = FrameFinder(disableAddress_);
            complete_ = false;
        }
    }
}

bool SerialAnswerRule::isEcho(const Bytes& rx, std::size_t start) const
{
    // This is called right after a frame completes, so the end of rx is the end of that frame. The
    // frame must match the request byte for byte.
    return rx.size() - start == request_.size() &&
           std::equal(request_.begin(), request_.end(), rx.begin() + static_cast<std::ptrdiff_t>(start));
}

std::uint8_t SerialAnswerRule::finish(const Bytes& rx, Bytes& frame) const
{
    if (complete_) {
        // take stops once the frame completes, so the frame runs from the finder's start to the
        // end of rx.
        frame.assign(rx.begin() + static_cast<std::ptrdiff_t>(finder_.start()), rx.end());
        return 0;
    }
    if (oversized_)
        return ZELK_RC_UNPARSABLE;
    if (echoAt_) {
        // Nothing came after the echo: it may have been the answer itself after all.
        const auto from = rx.begin() + static_cast<std::ptrdiff_t>(*echoAt_);
        // The echo is returned as the answer: the request's length in bytes, starting at its saved
        // position.
        frame.assign(from, from + static_cast<std::ptrdiff_t>(request_.size()));
        return 0;
    }
    return ZELK_RC_NO_ANSWER;
}

void NetworkAnswerRule::take(ByteView chunk, Bytes& rx)
{
    rx.insert(rx.end(), chunk.begin(), chunk.end());
    scan_ = scanFromEnd(rx, disableAddress_);
    // When the scan is complete or rx is within the cap, everything received is kept.
    if (scan_.complete() || rx.size() <= kMaxReceived)
        return;
    // Keep from the last start on, or the newest half when nothing has started.
    const std::size_t drop = scan_.start ? *scan_.start : rx.size() / 2;
    // A start at index 0 leaves nothing to drop, so rx is cut to the cap and marked oversized.
    if (drop == 0) {
        rx.resize(kMaxReceived);
        oversized_ = true;
        return;
    }
    rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(drop));
    // Positions changed with the erase, so the scan is run again.
    scan_ = scanFromEnd(rx, disableAddress_);
}

std::uint8_t NetworkAnswerRule::finish(const Bytes& rx, Bytes& frame) const
{
    if (oversized_)
        return ZELK_RC_UNPARSABLE;
    if (!scan_.complete())
        return ZELK_RC_NO_ANSWER;
    // The scan's end index includes the last byte, hence the + 1.
    frame.assign(rx.begin() + static_cast<std::ptrdiff_t>(*scan_.start),
                 rx.begin() + static_cast<std::ptrdiff_t>(*scan_.end) + 1);
    return 0;
}

}  // namespace zelk::link
