// The reader link with the setup tool's policy against a scripted reader on a virtual COM port:
// any 40-byte information answer is a reader, the speed it answered at is kept, and silence
// inside an answer waits for the deadline instead of ending the attempt.
#include <atomic>

#include <gtest/gtest.h>

#include "reader_peer.h"
#include "zelk/hidsetup/setup_session.h"
#include "zelk/link/protocol.h"
#include "zelk/platform/hid.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::readerlink::test {
namespace {

namespace protocol = link::protocol;

// A reader of another family (bytes 21-23 are not those the issuers look for) that listens at
// 38400 only and keeps its record.
Reply otherFamilyAt38400(const PeerRequest& r, int)
{
    if (r.hostBaud != 38400)
        return {};
    if (r.parsed.command == protocol::cmdGetInfo) {
        Bytes info = readerInfo(0x01020304);
        info[21] = 0x55;
        return {{0, dataAnswer(r.parsed.sequence, protocol::cmdGetInfo, info)}};
    }
    if (r.parsed.command == hidsetup::kCmdConfigRecord && r.parsed.data.empty()) {
        Bytes record(128, 0);
        record[0] = 3;
        record[16] = '%';
        return {{0, dataAnswer(r.parsed.sequence, hidsetup::kCmdConfigRecord, record)}};
    }
    return {{0, statusAnswer(r.parsed.sequence, protocol::rcAck)}};
}

class SetupLink : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
};

TEST_F(SetupLink, AnyInformationAnswerIsAReaderLeftAtItsSpeed)
{
    ReaderPeer peer{1, otherFamilyAt38400};
    ASSERT_TRUE(peer.ready());
    ReaderLink link;
    link.setPolicy(hidsetup::kSerialLinkPolicy);
    std::vector<std::string> statuses;
    link.setStatusSink([&](const std::string& s) { statuses.push_back(s); });
    ASSERT_EQ(link.Transact(hidsetup::kCmdConfigRecord, 0), 0);
    EXPECT_EQ(link.RxLength, 128u);
    EXPECT_EQ(statuses.back(), "Reader N01.02.03.04 at COM1");
    // Information at 115200, 57600 (no answer), 38400; then the record at once: no field reset,
    // no speed change.
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::uint32_t speeds[] = {115200, 57600, 38400, 38400};
    const std::uint8_t commands[] = {protocol::cmdGetInfo, protocol::cmdGetInfo, protocol::cmdGetInfo,
                                     hidsetup::kCmdConfigRecord};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].hostBaud, speeds[i]) << i;
        EXPECT_EQ(requests[i].parsed.command, commands[i]) << i;
    }

    // The issuers' policy passes this reader by: its family bytes are not theirs.
    ReaderLink issuerLink;
    issuerLink.useOnlyPort(1);
    link.Close();
    EXPECT_EQ(issuerLink.Transact(protocol::cmdGetInfo, 0), kLinkFailure);
}

TEST_F(SetupLink, SilenceInsideAnAnswerWaitsForTheDeadline)
{
    // The answer comes in two pieces 300 ms apart: longer than the port's 100 ms read time-out,
    // well inside the 2 s frame deadline of factor 50.
    ReaderPeer peer{1, [](const PeerRequest& r, int) -> Reply {
                        if (r.parsed.command != hidsetup::kCmdConfigRecord)
                            return {{0, dataAnswer(r.parsed.sequence, r.parsed.command, readerInfo(1))}};
                        const Bytes f = dataAnswer(r.parsed.sequence, r.parsed.command, Bytes(128, 0x33));
                        return {{0, Bytes(f.begin(), f.begin() + 20)}, {300, Bytes(f.begin() + 20, f.end())}};
                    }};
    ASSERT_TRUE(peer.ready());
    for (const bool setupTool : {true, false}) {
        ReaderLink link;
        link.setPolicy(setupTool ? hidsetup::kSerialLinkPolicy : LinkPolicy{});
        link.useOnlyPort(1);
        ASSERT_EQ(link.Transact(protocol::cmdGetInfo, 0), 0);
        const std::uint8_t r = link.Exchange(hidsetup::kCmdConfigRecord, 0, ReaderLink::kCardFactor);
        if (setupTool) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(link.RxLength, 128u);
        } else {
            EXPECT_EQ(r, kLinkFailure);
        }
    }
}

// A reader that answers the information request and the record read with `serial` and
// acknowledges writes, while `present` holds.
PeerScript recordReader(std::uint32_t serial, const std::atomic<bool>& present)
{
    return [serial, &present](const PeerRequest& r, int) -> Reply {
        if (!present)
            return {};
        if (r.parsed.command == protocol::cmdGetInfo)
            return {{0, dataAnswer(r.parsed.sequence, protocol::cmdGetInfo, readerInfo(serial))}};
        if (r.parsed.command == hidsetup::kCmdConfigRecord && r.parsed.data.empty()) {
            Bytes record(128, 0);
            record[0] = 3;
            return {{0, dataAnswer(r.parsed.sequence, hidsetup::kCmdConfigRecord, record)}};
        }
        return {{0, statusAnswer(r.parsed.sequence, protocol::rcAck)}};
    };
}

bool gotAWrite(const ReaderPeer& peer)
{
    for (const auto& r : peer.requests())
        if (r.parsed.command == hidsetup::kCmdConfigRecord && !r.parsed.data.empty())
            return true;
    return false;
}

TEST_F(SetupLink, AWriteGoesOnlyToTheReaderThatWasRead)
{
    dir.mkdir("nohid");
    auto hid = platform::makeSimulatedHidSystem(dir.file("nohid"));
    std::atomic<bool> firstThere{true}, secondThere{true};
    ReaderPeer first{1, recordReader(0x01020304, firstThere)};
    ReaderPeer second{2, recordReader(0x05060708, secondThere)};
    ASSERT_TRUE(first.ready() && second.ready());
    ReaderLink link;
    link.setPolicy(hidsetup::kSerialLinkPolicy);
    hidsetup::SetupSession session(*hid, link);
    const auto found = session.search();
    ASSERT_EQ(found.path, hidsetup::ReaderPath::Serial);
    ASSERT_EQ(found.comPort, 1u);
    hidsetup::ConfigRecord record{};
    record[0] = 3;

    // The reader read goes silent: however often the write is tried (the link counts a reader
    // lost after five failures and would search every port), the reader on COM2 gets nothing.
    firstThere = false;
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(session.write(record), kLinkFailure) << i;
    EXPECT_FALSE(gotAWrite(second));

    // Another reader in its place on the same port is not the reader read either.
    first.setScript(recordReader(0x0A0B0C0D, firstThere));
    firstThere = true;
    first.clear();
    EXPECT_EQ(session.write(record), kLinkFailure);
    EXPECT_FALSE(gotAWrite(first));

    // A new search reads the reader now there; the write then reaches it.
    ASSERT_EQ(session.search().path, hidsetup::ReaderPath::Serial);
    EXPECT_EQ(session.write(record), 0);
    EXPECT_TRUE(gotAWrite(first));
    EXPECT_FALSE(gotAWrite(second));
}

}  // namespace
}  // namespace zelk::readerlink::test
