/*
 * Runs a scripted reader on the master side of a virtual port. The constructor starts a worker
 * thread whose run() polls the line and feeds what it reads through a FrameSplitter. serve() logs
 * each whole frame, asks the script for a reply under the mutex, and writes the reply's pieces
 * with send(). The stop signal shared by these loops ends pauses, stalled writes and the read
 * loop; the destructor raises it before joining. The free helpers build answers and an information
 * record with the same frame settings used to parse requests.
 */
#include "reader_peer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "zelk/link/frame_splitter.h"

namespace zelk::readerlink::test {

namespace {

const link::FrameSettings kFrame{true, link::CheckMode::Fcs};

}  // namespace

ReaderPeer::ReaderPeer(int com, PeerScript script) : script_(std::move(script))
{
    // No thread runs when the port cannot be created; ready() then stays false and the destructor
    // has nothing to join.
    ready_ = port_.create(com);
    if (ready_)
        thread_ = std::thread([this] { run(); });
}

ReaderPeer::~ReaderPeer()
{
    // Raising the stop signal first is what wakes run() from its blocking poll, so the join can
    // finish.
    stop_.raise();
    if (thread_.joinable())
        thread_.join();
}

void ReaderPeer::setScript(PeerScript script)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

std::vector<PeerRequest> ReaderPeer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void ReaderPeer::clear()
{
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool ReaderPeer::send(const Piece& piece)
{
    const int fd = port_.masterFd();
    if (piece.delayMs) {
        // The pause ends early when the test is over.
        pollfd p{stop_.fd(), POLLIN, 0};
        // A stop signal during the pause abandons this piece and every later piece of the reply.
        if (::poll(&p, 1, static_cast<int>(piece.delayMs)) > 0)
            return false;
    }
    for (std::size_t off = 0; off < piece.bytes.size();) {
        const ssize_t n = ::write(fd, piece.bytes.data() + off, piece.bytes.size() - off);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
            continue;
        }
        // When nothing was written, it waits up to 100 ms for room or for stop, then tries again
        // from the same offset.
        pollfd p[2] = {{fd, POLLOUT, 0}, {stop_.fd(), POLLIN, 0}};
        ::poll(p, 2, 100);
        if (p[1].revents)
            return false;
    }
    return true;
}

void ReaderPeer::serve(const Bytes& frame)
{
    PeerRequest request{frame, link::parseRequest(frame, kFrame), port_.hostBaud()};
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        // The script runs under the mutex, so calling requests(), clear() or setScript() from
        // inside it would deadlock. The index is the position in the log, so after clear() it
        // starts again at 0.
        if (script_)
            reply = script_(request, static_cast<int>(requests_.size()) - 1);
    }
    // Writing happens outside the lock, so long delays do not hold up requests() or clear().
    for (const Piece& piece : reply)
        if (!send(piece))
            return;
}

void ReaderPeer::run()
{
    link::FrameSplitter splitter;
    std::uint8_t buf[4096];
    const int fd = port_.masterFd();
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
        // A closed host side reports a hang-up without data; look again a little later.
        if (::poll(p, 2, -1) < 0 || p[1].revents)
            return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A read of zero or less waits 5 ms on the stop signal before polling again, so a hang-up
        // does not spin the loop.
        if (n <= 0) {
            pollfd stop{stop_.fd(), POLLIN, 0};
            if (::poll(&stop, 1, 5) > 0)
                return;
            continue;
        }
        for (const Bytes& frame : splitter.feed(ByteView(buf, static_cast<std::size_t>(n))))
            serve(frame);
    }
}

Bytes dataAnswer(std::uint8_t sequence, std::uint8_t command, ByteView data)
{
    return link::buildAnswer(kFrame, sequence, command, data);
}

Bytes statusAnswer(std::uint8_t sequence, std::uint8_t status)
{
    return link::buildAnswer(kFrame, sequence, link::kStatusKind, Bytes{status});
}

Bytes readerInfo(std::uint32_t serial)
{
    // Name, then device id (family 1C 03 00 in bytes 21..23), revision, protocol, serial, flags.
    Bytes info(20, 0);
    const char name[] = "PEER";
    // The record is a 20-byte name field with four bytes set, then five 32-bit little-endian words
    // appended, 40 bytes in all.
    std::copy(name, name + 4, info.begin());
    for (std::uint32_t v : {0x00031C01u, 0x00000100u, 0x00000001u, serial, 0u})
        putLe32(info, v);
    return info;
}

}  // namespace zelk::readerlink::test
