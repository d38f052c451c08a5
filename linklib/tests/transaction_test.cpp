// W_IO and the other exports, through the shared library, against scripted readers on a
// virtual COM port and on loopback sockets.
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "scripted_peer.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/port_lock.h"
#include "zelk/testsupport/temp_env.h"
#include "zelk232.h"

namespace zelk::link::test {
namespace {

using platform::monoMs;

const FrameSettings kFcs{true, CheckMode::Fcs};

Bytes dataAnswer(const ParsedRequest& r, Bytes data)
{
    // The answer repeats the request's sequence and command; the "wrong sequence" case shows that
    // a different sequence ends in 0xF7.
    return buildAnswer(kFcs, r.sequence, r.command, data);
}
Bytes statusAnswer(const ParsedRequest& r, std::uint8_t status)
{
    // A status answer puts kStatusKind where the command would be and carries one status byte.
    return buildAnswer(kFcs, r.sequence, kStatusKind, Bytes{status});
}

class LinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // DisableAddress 1 and check mode 3 are set again in every test, because the library keeps
        // its settings for the whole process.
        TProtocolInfo p{1, {}, 3};
        W_SetProtocolParams(&p);
    }
    void TearDown() override
    {
        // The log is disabled and the port closed so that the next test starts from a known state.
        W_DisableLog();
        // Size 8 covers Port but not BaudRate (see SettingsExports), so Port 0 ends the serial
        // link while the rest of the record stays.
        TComInfo none{};
        none.Size = 8;
        W_SetPortParams(&none);  // closes the port, keeps the time-outs
    }

    // Returns W_SetPortParams' result, which is false when the port cannot be opened yet; the
    // settings are stored anyway, as PortStates and SettingsExports show.
    bool usePort(int port, std::uint32_t total = 300, std::uint32_t nextByte = 50, std::uint32_t waitPort = 200)
    {
        TComInfo c{};
        c.Size = sizeof c;
        c.Port = static_cast<std::uint8_t>(port);
        c.BaudRate = 9600;
        c.WaitPortTimeout = waitPort;
        c.ReadTotalTimeout = total;
        c.ReadNextByteTimeout = nextByte;
        return W_SetPortParams(&c);
    }

    std::uint8_t io(std::uint8_t cmd, Bytes data = {})
    {
        answerLen = -1;
        // 0xEE filling and a length of -1 make a call that writes nothing visible; afterwards
        // answer is cut to the reported length, and a negative length counts as empty.
        answer.assign(ZELK232_MAX_ANSWER, 0xEE);
        const auto rc = W_IO(0, cmd, static_cast<int32_t>(data.size()), data.data(), &answerLen, answer.data());
        answer.resize(static_cast<std::size_t>(std::max(answerLen, 0)));
        return rc;
    }

    // The first call, with a null buffer, only reports the length; the second call copies into a
    // buffer of that size.
    static Bytes last(void (*fn)(int32_t*, uint8_t*))
    {
        int32_t len = 0;
        fn(&len, nullptr);
        Bytes b(static_cast<std::size_t>(len));
        fn(&len, b.data());
        return b;
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv ports{"ZELK_PORT_DIR", dir.path().c_str()};
    testsupport::ScopedEnv locks{"ZELK_LOCK_DIR", dir.path().c_str()};
    int32_t answerLen = 0;
    Bytes answer;
};

TEST_F(LinkTest, SerialAnswersAndTheirCodes)
{
    struct Case {
        const char* what;
        Script script;
        std::uint8_t code;
        Bytes data;
    };
    const Case cases[] = {
        {"data answer",
         [](auto&, auto& r) {
             return Reply().then(dataAnswer(r, {1, 2, 0xFD}));
         },
         0,
         {1, 2, 0xFD}},
        {"ack", [](auto&, auto& r) { return Reply().then(statusAnswer(r, 0x55)); }, 0x55, {}},
        {"nack3", [](auto&, auto& r) { return Reply().then(statusAnswer(r, 0x03)); }, 0x03, {}},
        {"echo and noise first",
         [](auto& frame, auto& r) {
             // Noise, then the host's own request echoed back, then the real answer: W_IO has to
             // skip the first two and return {7}.
             return Reply().then(Bytes{0x00, 0xFE, 0x13}).then(frame).then(dataAnswer(r, {7}));
         },
         0,
         {7}},
        {"dribbled with gaps",
         [](auto&, auto& r) {
             Reply reply;
             // Each answer byte goes as its own chunk 15 ms after the previous one, well inside
             // the 200 ms next-byte time-out these cases use.
             for (auto b : dataAnswer(r, {9, 8}))
                 reply.then({b}, 15);
             return reply;
         },
         0,
         {9, 8}},
        {"wrong sequence",
         [](auto&, auto& r) { return Reply().then(buildAnswer(kFcs, r.sequence + 1, r.command, Bytes{1})); },
         0xF7,
         {}},
        {"bad check",
         [](auto&, auto& r) {
             Bytes b = dataAnswer(r, {1});
             // Flipping the low bit of the byte before the closing one spoils the check, so the
             // result is 0xF8 instead of data.
             b[b.size() - 2] ^= 0x01;
             return Reply().then(b);
         },
         0xF8,
         {}},
        {"too short",
         [](auto&, auto&) {
             // Start byte, one byte, end byte is shorter than any valid answer and gives 0xF9, the
             // same code as an answer over ZELK232_MAX_ANSWER.
             return Reply().then({0xFD, 0x05, 0xFE});
         },
         0xF9,
         {}},
        {"longest answer", [](auto&, auto& r) { return Reply().then(dataAnswer(r, Bytes(ZELK232_MAX_ANSWER, 0xFF))); },
         0, Bytes(ZELK232_MAX_ANSWER, 0xFF)},
        {"answer over the maximum",
         [](auto&, auto& r) { return Reply().then(dataAnswer(r, Bytes(ZELK232_MAX_ANSWER + 1, 1))); },
         0xF9,
         {}},
    };
    // Each case gets a fresh peer on COM3 with a 3000 ms total and a 200 ms next-byte time-out, so
    // only the content of the answer decides the code.
    for (const auto& c : cases) {
        ScriptedPeer peer(ScriptedPeer::Serial, 3, c.script);
        ASSERT_TRUE(peer.ready());
        ASSERT_TRUE(usePort(3, 3000, 200));
        EXPECT_EQ(io(0x51, {0x04}), c.code) << c.what;
        EXPECT_EQ(answer, c.data) << c.what;
        // No data length is reported for any nonzero code, the ACK status 0x55 included.
        if (c.code != 0) {
            EXPECT_EQ(answerLen, 0) << c.what;
        }
    }
}

TEST_F(LinkTest, TimeOuts)
{
    // Silence: just over ReadTotalTimeout.
    {
        // A peer that never answers: W_IO gives 0xFF once the 300 ms total has passed, and the raw
        // answer stays empty.
        ScriptedPeer peer(ScriptedPeer::Serial, 4, [](auto&, auto&) { return Reply(); });
        ASSERT_TRUE(usePort(4, 300, 50));
        const auto t0 = monoMs();
        EXPECT_EQ(io(0x00), 0xFF);
        const auto took = monoMs() - t0;
        EXPECT_GE(took, 300u);
        EXPECT_LT(took, 800u);
        EXPECT_TRUE(last(W_LastAnswer).empty());
    }
    // A reader that stops mid-frame: ends on ReadNextByteTimeout long before the total.
    {
        // Two bytes of a frame followed by silence: the 100 ms next-byte limit ends the wait long
        // before 5000 ms, and those two bytes remain as the raw answer.
        ScriptedPeer peer(ScriptedPeer::Serial, 4, [](auto&, auto& r) { return Reply().then({0xFD, r.sequence}); });
        ASSERT_TRUE(usePort(4, 5000, 100));
        const auto t0 = monoMs();
        EXPECT_EQ(io(0x00), 0xFF);
        EXPECT_LT(monoMs() - t0, 2500u);
        EXPECT_EQ(last(W_LastAnswer).size(), 2u);
    }
    // Noise that never forms a frame does not stretch the call beyond the total.
    {
        // A byte every 10 ms for a second keeps the 50 ms next-byte limit from firing, so only the
        // 300 ms total can end the call.
        ScriptedPeer peer(ScriptedPeer::Serial, 4, [](auto&, auto&) {
            Reply r;
            for (int i = 0; i < 100; ++i)
                r.then({0x11}, 10);
            return r;
        });
        ASSERT_TRUE(usePort(4, 300, 50));
        const auto t0 = monoMs();
        EXPECT_EQ(io(0x00), 0xFF);
        EXPECT_LT(monoMs() - t0, 800u);
    }
}

// W_SetTimeouts gives the next transactions more time and touches nothing else: the port stays
// open as it was (no reopen that would drop DTR and RTS), and the network stays the way in use.
TEST_F(LinkTest, TimeoutsAloneKeepPortAndAccessMethod)
{
    auto setTimeouts = [](std::uint32_t total, std::uint32_t nextByte, std::uint32_t waitPort) {
        TComInfo t{};
        t.Size = sizeof t;
        t.ReadTotalTimeout = total;
        t.ReadNextByteTimeout = nextByte;
        t.WaitPortTimeout = waitPort;
        W_SetTimeouts(&t);
    };
    {
        // The answer comes 400 ms after the request, past the 200 ms total given to usePort, so a
        // success shows that W_SetTimeouts took effect.
        ScriptedPeer peer(ScriptedPeer::Serial, 4,
                          [](auto&, auto& r) { return Reply().then(dataAnswer(r, {6}), 400); });
        // An answer 400 ms late, beyond the 200 ms the port was set up with.
        ASSERT_TRUE(usePort(4, 200, 50));
        setTimeouts(2000, 60, 250);
        EXPECT_EQ(io(0x4A), 0);
        EXPECT_EQ(answer, Bytes{6});
        TComInfo got{};
        W_GetPortParams(&got);
        EXPECT_EQ(got.Port, 4) << "the port record stays";
        EXPECT_EQ(got.BaudRate, 9600u);
        EXPECT_EQ(got.ReadTotalTimeout, 2000u);
        EXPECT_EQ(got.ReadNextByteTimeout, 60u);
        EXPECT_EQ(got.WaitPortTimeout, 250u);
        // A record that ends before the time-outs changes none of them.
        TComInfo shortRec{};
        shortRec.Size = 12;
        W_SetTimeouts(&shortRec);
        W_GetPortParams(&got);
        EXPECT_EQ(got.WaitPortTimeout, 250u);
        EXPECT_EQ(got.ReadTotalTimeout, 2000u);
    }
    ScriptedPeer peer(ScriptedPeer::Udp, 0, [](auto&, auto& r) { return Reply().then(dataAnswer(r, {7})); });
    ASSERT_TRUE(peer.ready());
    W_SetIPParams(ZELK_PROTO_UDP, platform::makeAddress(0x7F000002, peer.netPort()));
    setTimeouts(1000, 100, 200);
    EXPECT_EQ(io(0x4A), 0) << "still over the network";
    EXPECT_EQ(answer, Bytes{7});
}

TEST_F(LinkTest, PortStates)
{
    TComInfo none{};
    none.Size = sizeof none;
    // Port 0 with a full Size selects no port: the set call reports false and W_IO refuses with
    // 0xFA.
    EXPECT_FALSE(W_SetPortParams(&none));
    const Bytes before = last(W_LastRequest);
    EXPECT_EQ(io(0x00), 0xFA);
    EXPECT_EQ(last(W_LastRequest), before) << "a refused call builds no request";

    // Missing port: open fails, the transaction tries again and succeeds once it exists.
    EXPECT_FALSE(usePort(9));
    // COM9 does not exist yet, so the call gives 0xFE. Each transaction retries the open, so once
    // the peer publishes COM9 the next call succeeds without a new W_SetPortParams.
    EXPECT_EQ(io(0x00), 0xFE);
    ScriptedPeer peer(ScriptedPeer::Serial, 9, [](auto&, auto& r) { return Reply().then(dataAnswer(r, {5})); });
    EXPECT_EQ(io(0x00), 0);
    EXPECT_EQ(answer, Bytes{5});
    // The sequence advances by one per request and stays within 0..250.
    const Bytes first = last(W_LastRequest);
    EXPECT_EQ(io(0x00), 0);
    const Bytes second = last(W_LastRequest);
    // Worked case: a request with sequence 250 is followed by one with 0, and 17 is followed by
    // 18.
    EXPECT_EQ(second[1], first[1] == 250 ? 0 : first[1] + 1);
}

TEST_F(LinkTest, PortLockHeldByAnotherProcess)
{
    ScriptedPeer peer(ScriptedPeer::Serial, 7, [](auto&, auto& r) { return Reply().then(statusAnswer(r, 0x55)); });
    ASSERT_TRUE(usePort(7, 300, 50, 100));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child takes the COM7 lock through PortLock and holds it until it is killed; the byte
        // it writes to the pipe tells the parent the lock attempt is over.
        platform::PortLock lock("ZelkCOM7");
        const char c = lock.acquire(0) == platform::LockResult::Acquired ? 'y' : 'n';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    // While another process holds the lock, W_IO gives 0xFB after waiting up to the 100 ms
    // WaitPortTimeout.
    EXPECT_EQ(io(0x00), 0xFB);
    EXPECT_EQ(peer.requests(), 0) << "the port is not touched without the lock";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Killing the child frees the lock, so the next call reaches the reader and returns its status
    // 0x55.
    EXPECT_EQ(io(0x00), 0x55);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST_F(LinkTest, ThreadsOfOneProcessTakeTurns)
{
    // Answers the request's data back behind a marker (an answer equal to the request would
    // pass for an echo).
    ScriptedPeer peer(ScriptedPeer::Serial, 6, [](auto&, auto& r) {
        Bytes back{0xA5};
        back.insert(back.end(), r.data.begin(), r.data.end());
        // The 5 ms pause before each answer widens the window in which a second request could
        // overlap.
        return Reply().then(dataAnswer(r, back), 5);
    });
    // The 5000 ms WaitPortTimeout lets each thread wait out the other's transaction instead of
    // getting busy.
    ASSERT_TRUE(usePort(6, 300, 50, 5000));
    constexpr int kEach = 15;
    // A result counts only when it holds this thread's own two bytes behind 0xA5, so an answer
    // delivered to the wrong thread keeps the count below kEach.
    auto run = [](std::uint8_t who, int& good) {
        for (int i = 0; i < kEach; ++i) {
            const Bytes data{who, static_cast<std::uint8_t>(i)};
            std::uint8_t answer[16];
            int32_t len = 0;
            if (W_IO(0, 0x30, 2, data.data(), &len, answer) == 0 && len == 3 &&
                Bytes(answer, answer + 3) == Bytes{0xA5, who, static_cast<std::uint8_t>(i)})
                ++good;
        }
    };
    int good1 = 0, good2 = 0;
    std::thread a(run, std::uint8_t{1}, std::ref(good1));
    std::thread b(run, std::uint8_t{2}, std::ref(good2));
    a.join();
    b.join();
    EXPECT_EQ(good1, kEach);
    EXPECT_EQ(good2, kEach);
    EXPECT_EQ(peer.overlaps(), 0) << "a request went out while another was unanswered";
}

TEST_F(LinkTest, ThreadWaitingBeyondWaitPortTimeoutGetsBusy)
{
    ScriptedPeer peer(ScriptedPeer::Serial, 6,
                      [](auto&, auto& r) { return Reply().then(dataAnswer(r, {7}), r.data.empty() ? 0 : 400); });
    ASSERT_TRUE(usePort(6, 1000, 50, 100));
    std::thread slow([this] { EXPECT_EQ(io(0x30, {1}), 0); });
    // Spins until the slow request has reached the peer, so the second call below really has to
    // wait for the port.
    while (peer.requests() == 0)
        std::this_thread::yield();
    std::uint8_t answer[16];
    int32_t len = 0;
    const auto t0 = monoMs();
    // The second caller gives up with 0xFB after the 100 ms WaitPortTimeout, well before the 400
    // ms answer; the 350 ms bound checks this.
    EXPECT_EQ(W_IO(0, 0x30, 0, nullptr, &len, answer), 0xFB);
    EXPECT_LT(monoMs() - t0, 350u);
    slow.join();
}

TEST_F(LinkTest, SettingsExports)
{
    // COM42 is missing, so the call reports false, yet its time-outs of 111, 22 and 33 ms are
    // stored.
    ASSERT_FALSE(usePort(42, 111, 22, 33));
    TComInfo shortRec{};
    shortRec.Size = 8;
    shortRec.Port = 43;
    shortRec.BaudRate = 1;  // beyond Size: ignored
    W_SetPortParams(&shortRec);
    TComInfo got{};
    W_GetPortParams(&got);
    // Get reports the full record size of 24; BaudRate keeps 9600 because it lay beyond Size 8 in
    // the set call.
    EXPECT_EQ(got.Size, 24u);
    EXPECT_EQ(got.Port, 43);
    EXPECT_EQ(got.BaudRate, 9600u);
    EXPECT_EQ(got.ReadTotalTimeout, 111u);

    TProtocolInfo p{0, {}, 7};
    W_SetProtocolParams(&p);
    // The record is prefilled with 9 and 0xAA so the checks can see which fields Get overwrites.
    TProtocolInfo pg{9, {0xAA, 0xAA, 0xAA}, 9};
    W_GetProtocolParams(&pg);
    EXPECT_EQ(pg.DisableAddress, 0);
    EXPECT_EQ(pg.CheckMode, 3u) << "an out-of-range check mode is ignored";
    EXPECT_EQ(pg.Reserved[0], 0xAA) << "padding left alone";

    TLogInfo log{};
    W_GetLogParams(&log);
    EXPECT_EQ(log.Size, 376u);
    EXPECT_STREQ(log.FileName, "Zelk232.log");
    EXPECT_STREQ(log.DateFormat, "dd/mm/yyyy hh:nn:ss\".\"zzz ");
    std::strcpy(log.FileName, "/nonexistent-dir/x.log");
    W_SetLogParams(&log);
    // The file cannot be created in a directory that does not exist, so enabling the log fails.
    EXPECT_FALSE(W_EnableLog());

    sockaddr_in a{};
    // An all-zero address is accepted as a setting; only the transaction refuses it.
    EXPECT_TRUE(W_SetIPParams(ZELK_PROTO_UDP, a));
    EXPECT_EQ(io(0x00), 0xFA) << "no address";
    W_GetPortParams(&got);
    EXPECT_EQ(got.Port, 43) << "the port record survives the switch to the network";
}

TEST_F(LinkTest, LastBuffersAndLog)
{
    ScriptedPeer peer(ScriptedPeer::Serial, 5,
                      [](auto& frame, auto& r) { return Reply().then(frame).then(statusAnswer(r, 0x55)); });
    ASSERT_TRUE(usePort(5));
    TLogInfo log{};
    W_GetLogParams(&log);
    std::strcpy(log.FileName, dir.file("traffic.log").c_str());
    log.Options = ZELK_LOG_REQUESTS | ZELK_LOG_ANSWERS | ZELK_LOG_DROP_ECHO | ZELK_LOG_MARKS;
    W_SetLogParams(&log);
    ASSERT_TRUE(W_EnableLog());
    ASSERT_EQ(io(0x00), 0x55);
    W_DisableLog();

    const Bytes request = last(W_LastRequest);
    const Bytes answerRaw = last(W_LastAnswer);
    // The answer's length depends on the sequence byte (its check field may need escaping).
    Bytes echoThenAnswer = request;
    const Bytes status = buildAnswer(kFcs, request[1], kStatusKind, Bytes{0x55});
    echoThenAnswer.insert(echoThenAnswer.end(), status.begin(), status.end());
    ASSERT_EQ(answerRaw, echoThenAnswer) << "the raw answer keeps the echo";
    // With a buffer one byte short, W_LastAnswer writes back the length it needs and copies
    // nothing.
    int32_t tooSmall = static_cast<int32_t>(answerRaw.size() - 1);
    std::uint8_t sentinel[64];
    std::memset(sentinel, 0xEE, sizeof sentinel);
    W_LastAnswer(&tooSmall, sentinel);
    EXPECT_EQ(tooSmall, static_cast<int32_t>(answerRaw.size()));
    EXPECT_EQ(sentinel[0], 0xEE) << "nothing copied into a short buffer";

    const std::string text = dir.read("traffic.log");
    char seq[3];
    std::snprintf(seq, sizeof seq, "%02X", request[1]);
    // The request entry starts with its marker, FD, the sequence as two hex digits and command 00;
    // the answer entry starts after CR LF with the status kind and 0x55.
    EXPECT_EQ(text.substr(0, 11), std::string("> FD ") + seq + " 00 ");
    EXPECT_NE(text.find(std::string("\r\n< FD ") + seq + " 2A 55 "), std::string::npos) << text;
}

TEST_F(LinkTest, NetworkTransactions)
{
    for (auto transport : {ScriptedPeer::Udp, ScriptedPeer::Tcp}) {
        ScriptedPeer peer(transport, 0, [](auto&, auto& r) {
            const Bytes a = dataAnswer(r, {0xAB, 0xCD});
            // Split in two pieces.
            return Reply().then(Bytes(a.begin(), a.begin() + 3)).then(Bytes(a.begin() + 3, a.end()), 20);
        });
        ASSERT_TRUE(peer.ready());
        usePort(0);
        W_SetIPParams(transport == ScriptedPeer::Udp ? ZELK_PROTO_UDP : ZELK_PROTO_TCP,
                      platform::makeAddress(0x7F000002, peer.netPort()));
        // Twice: the first call's closed connection must not block the fixed local port.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(io(0x30), 0) << transport << " round " << round;
            EXPECT_EQ(answer, (Bytes{0xAB, 0xCD})) << transport;
        }
    }
}

TEST_F(LinkTest, NetworkOldFrameThenNewAndBusyLocalPort)
{
    ScriptedPeer peer(ScriptedPeer::Udp, 0, [](auto&, auto& r) {
        // A stale answer with the previous sequence comes before the fresh one in the same
        // datagram, and W_IO has to skip it and return {2}; a sequence of 0 wraps to 255 through
        // the cast.
        Bytes both = buildAnswer(kFcs, static_cast<std::uint8_t>(r.sequence - 1), r.command, Bytes{1});
        const Bytes fresh = dataAnswer(r, {2});
        both.insert(both.end(), fresh.begin(), fresh.end());
        return Reply().then(both);
    });
    usePort(0);
    W_SetIPParams(ZELK_PROTO_UDP, platform::makeAddress(0x7F000002, peer.netPort()));
    EXPECT_EQ(io(0x30), 0);
    EXPECT_EQ(answer, Bytes{2});

    platform::Socket squatter;
    ASSERT_TRUE(squatter.create(platform::Socket::Datagram));
    ASSERT_TRUE(squatter.bind(0x7F000001, peer.netPort()));
    EXPECT_EQ(io(0x30), 0xFE) << "our local port is taken";
}

}  // namespace
}  // namespace zelk::link::test
