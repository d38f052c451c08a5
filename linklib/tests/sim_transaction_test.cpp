// zelk232.dll as Windows programs use it: bound by ordinal, running transactions with a reader
// simulator over loopback UDP and TCP, and taking the port lock "ZelkCOM<n>" as a named mutex.
// ZELK_READERSIM holds the simulator's endpoints: "udp=ADDR:PORT tcp=ADDR:PORT".
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <windows.h>

#include <gtest/gtest.h>

#include "zelk/link/frame.h"
#include "zelk/platform/clock.h"
#include "zelk/platform/socket.h"
#include "zelk/testsupport/temp_env.h"
#include "zelk232.h"

namespace {

using zelk::platform::Socket;

constexpr char kSimName[] = "WineTest";  // scripts/test-windows.sh starts the simulator so

// "udp" or "tcp" endpoint of ZELK_READERSIM.
sockaddr_in simEndpoint(const std::string& kind)
{
    const char* env = std::getenv("ZELK_READERSIM");
    const std::string all = env ? env : "";
    const auto at = all.find(kind + "=");
    if (at == std::string::npos)
        return {};
    const std::string endpoint = all.substr(at + kind.size() + 1, all.find(' ', at) - at - kind.size() - 1);
    const auto colon = endpoint.rfind(':');
    std::uint32_t addr = 0;
    if (colon == std::string::npos || !zelk::platform::parseIPv4(endpoint.substr(0, colon).c_str(), addr))
        return {};
    return zelk::platform::makeAddress(addr, static_cast<std::uint16_t>(std::atoi(endpoint.c_str() + colon + 1)));
}

void setSerial(int port, std::uint32_t waitPort, std::uint32_t total, std::uint32_t nextByte)
{
    TComInfo com{};
    com.Size = sizeof com;
    com.Port = static_cast<uint8_t>(port);
    com.BaudRate = 9600;
    com.WaitPortTimeout = waitPort;
    com.ReadTotalTimeout = total;
    com.ReadNextByteTimeout = nextByte;
    W_SetPortParams(&com);
}

void setNetwork(int proto, const sockaddr_in& target, std::uint32_t total = 500)
{
    setSerial(0, 100, total, 50);
    ASSERT_TRUE(W_SetIPParams(proto, target));
    TProtocolInfo protocol{};
    protocol.DisableAddress = 1;
    protocol.CheckMode = 3;
    W_SetProtocolParams(&protocol);
}

zelk::link::Bytes last(void(ZELK232_CALL* get)(int32_t*, uint8_t*))
{
    int32_t len = 0;
    get(&len, nullptr);
    zelk::link::Bytes bytes(static_cast<std::size_t>(len));
    get(&len, bytes.data());
    return bytes;
}

class SimTransaction : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (simEndpoint("udp").sin_port == 0 || simEndpoint("tcp").sin_port == 0)
            GTEST_SKIP() << "ZELK_READERSIM is not set: run scripts/test-windows.sh";
    }
    std::int32_t len_ = -1;
    std::uint8_t answer_[ZELK232_MAX_ANSWER] = {};
};

// First in the file: nothing is set yet in this process.
TEST(SimTransactionStart, NothingSetRefusesWithNoPort)
{
    std::int32_t len = -1;
    std::uint8_t answer[16];
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len, answer), ZELK_RC_NO_PORT);
    EXPECT_EQ(len, 0);
}

// Programs bind to the DLL by ordinal: each ordinal is the function of the same name.
TEST(SimTransactionStart, OrdinalsReachTheNamedFunctions)
{
    const char* names[] = {"W_GetPortParams",
                           "W_SetPortParams",
                           "W_GetLogParams",
                           "W_SetLogParams",
                           "W_EnableLog",
                           "W_DisableLog",
                           "W_IO",
                           "W_LastAnswer",
                           "W_LastRequest",
                           "W_GetProtocolParams",
                           "W_SetProtocolParams",
                           "W_GetIPParams",
                           "W_SetIPParams",
                           "W_SetTimeouts"};
    HMODULE dll = GetModuleHandleA("zelk232.dll");
    ASSERT_NE(dll, nullptr);
    for (int ordinal = 1; ordinal <= 14; ++ordinal) {
        SCOPED_TRACE(names[ordinal - 1]);
        FARPROC byOrdinal = GetProcAddress(dll, MAKEINTRESOURCEA(ordinal));
        ASSERT_NE(byOrdinal, nullptr);
        EXPECT_EQ(byOrdinal, GetProcAddress(dll, names[ordinal - 1]));
    }
    EXPECT_EQ(GetProcAddress(dll, MAKEINTRESOURCEA(15)), nullptr);
}

TEST_F(SimTransaction, InformationOverUdpAndTcp)
{
    for (int proto : {ZELK_PROTO_UDP, ZELK_PROTO_TCP}) {
        SCOPED_TRACE(proto == ZELK_PROTO_UDP ? "udp" : "tcp");
        setNetwork(proto, simEndpoint(proto == ZELK_PROTO_UDP ? "udp" : "tcp"));
        // Many in a row: each opens and closes its own socket and Winsock reference.
        for (int i = 0; i < 20; ++i) {
            ASSERT_EQ(W_IO(0, 0x00, 0, nullptr, &len_, answer_), ZELK_RC_OK) << "round " << i;
            ASSERT_EQ(len_, 40);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(answer_)), kSimName);
        }
        const auto request = last(W_LastRequest);
        ASSERT_GE(request.size(), 5u);
        EXPECT_EQ(request.front(), 0xFD);
        EXPECT_EQ(request.back(), 0xFE);
        const auto raw = last(W_LastAnswer);
        ASSERT_GE(raw.size(), 45u);
        EXPECT_EQ(raw[1], request[1]) << "the answer carries the request's sequence byte";

        EXPECT_EQ(W_IO(0, 0x9E, 0, nullptr, &len_, answer_), ZELK_RC_NACK2);
        EXPECT_EQ(len_, 0);
    }
}

TEST_F(SimTransaction, ReaderOnAnotherCheckModeIsNotUnderstood)
{
    setNetwork(ZELK_PROTO_UDP, simEndpoint("udp"), 300);
    TProtocolInfo protocol{};
    protocol.DisableAddress = 1;
    protocol.CheckMode = 1;  // the simulator checks FCS and stays silent on a bad request
    W_SetProtocolParams(&protocol);
    const std::uint64_t t0 = zelk::platform::monoMs();
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len_, answer_), ZELK_RC_NO_ANSWER);
    EXPECT_GE(zelk::platform::monoMs() - t0, 300u);
    EXPECT_EQ(len_, 0);
}

TEST_F(SimTransaction, NoReaderAndBusyLocalPort)
{
    // A port where nobody listens (Wine lets one process bind a port number on one loopback
    // address only, so the silent reader cannot be a socket of ours). The port-unreachable
    // answer to the request must not end the wait early.
    std::uint16_t nobody = 0;
    {
        Socket probe;
        ASSERT_TRUE(probe.create(Socket::Datagram));
        ASSERT_TRUE(probe.bind(0x7F000002, 0));
        nobody = probe.localPort();
    }
    const auto silent = zelk::platform::makeAddress(0x7F000002, nobody);
    setNetwork(ZELK_PROTO_UDP, silent, 200);
    const std::uint64_t t0 = zelk::platform::monoMs();
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len_, answer_), ZELK_RC_NO_ANSWER);
    const std::uint64_t took = zelk::platform::monoMs() - t0;
    EXPECT_GE(took, 200u);
    EXPECT_LT(took, 5000u);

    // The link binds the target's port number locally: taken, the transaction cannot start.
    Socket taken;
    ASSERT_TRUE(taken.create(Socket::Datagram));
    ASSERT_TRUE(taken.bind(0, 0));
    setNetwork(ZELK_PROTO_UDP, zelk::platform::makeAddress(0x7F000002, taken.localPort()), 200);
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len_, answer_), ZELK_RC_OPEN);
}

TEST_F(SimTransaction, TrafficLogFile)
{
    zelk::testsupport::TempDir dir;
    TLogInfo log{};
    W_GetLogParams(&log);
    const std::string path = dir.file("Zelk232.log");
    std::strncpy(log.FileName, path.c_str(), sizeof log.FileName - 1);
    log.Options = ZELK_LOG_REQUESTS | ZELK_LOG_ANSWERS | ZELK_LOG_MARKS;
    W_SetLogParams(&log);
    ASSERT_TRUE(W_EnableLog());
    setNetwork(ZELK_PROTO_TCP, simEndpoint("tcp"));
    ASSERT_EQ(W_IO(0, 0x00, 0, nullptr, &len_, answer_), ZELK_RC_OK);
    W_DisableLog();

    const std::string text = dir.read("Zelk232.log");
    const auto eol = text.find("\r\n");
    ASSERT_NE(eol, std::string::npos);
    EXPECT_EQ(text.substr(0, 5), "> FD ");
    EXPECT_EQ(text.substr(eol + 2, 5), "< FD ");
    EXPECT_EQ(text.substr(text.size() - 5), "FE \r\n");
    EXPECT_EQ(text.find('\n', eol + 2), text.size() - 1) << "two entries, CR LF each";
}

// A serial transaction waits for the named mutex before it touches the port.
TEST(SimTransactionSerial, PortLockIsTheNamedMutexZelkCom)
{
    std::int32_t len = -1;
    std::uint8_t answer[64];
    setSerial(200, 150, 300, 50);  // COM200 does not exist under Wine or on a test machine

    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HANDLE m = CreateMutexA(nullptr, TRUE, "ZelkCOM200");
        SetEvent(taken);
        WaitForSingleObject(letGo, INFINITE);
        ReleaseMutex(m);
        CloseHandle(m);
    });
    WaitForSingleObject(taken, INFINITE);
    const std::uint64_t t0 = zelk::platform::monoMs();
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len, answer), ZELK_RC_PORT_BUSY);
    EXPECT_GE(zelk::platform::monoMs() - t0, 150u);
    SetEvent(letGo);
    holder.join();
    CloseHandle(taken);
    CloseHandle(letGo);

    // Free now: the lock is taken, and the missing port is what fails.
    EXPECT_EQ(W_IO(0, 0x00, 0, nullptr, &len, answer), ZELK_RC_OPEN);
    EXPECT_EQ(len, 0);
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "ZelkCOM200");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "released after the call";
    ReleaseMutex(m);
    CloseHandle(m);
}

}  // namespace
