/*
 * Checks the socket wrapper over loopback: parsing dotted IPv4, a datagram exchange with a
 * clashing bind, and a stream connection from listen and accept through to end of stream. Ports
 * are picked by binding to 0, so the tests hard-code none.
 */
#include "zelk/platform/socket.h"

#include <gtest/gtest.h>

#include "zelk/platform/serial_port.h"

namespace zelk::platform {
namespace {

TEST(Socket, ParsesAddresses)
{
    std::uint32_t a = 0;
    EXPECT_TRUE(parseIPv4("127.0.0.1", a));
    EXPECT_EQ(a, 0x7F000001u);
    EXPECT_FALSE(parseIPv4("127.0.0", a));
    EXPECT_FALSE(parseIPv4("256.0.0.1", a));
    EXPECT_FALSE(parseIPv4(nullptr, a));
}

TEST(Socket, DatagramRoundTripAndPortInUse)
{
    Socket server;
    ASSERT_TRUE(server.create(Socket::Datagram));
    // Port 0 lets the system choose; localPort() reads the chosen one back.
    ASSERT_TRUE(server.bind(0x7F000001, 0));
    const auto port = server.localPort();

    Socket clash;
    ASSERT_TRUE(clash.create(Socket::Datagram));
    // Binding the same port on the any-address (0) is refused while server holds it.
    EXPECT_FALSE(clash.bind(0, port)) << "a bound port is not taken twice";

    Socket client;
    ASSERT_TRUE(client.create(Socket::Datagram));
    ASSERT_TRUE(client.connect(makeAddress(0x7F000001, port)));
    ASSERT_EQ(client.send("abc", 3), 3);
    ASSERT_EQ(server.waitReadable(1000), 1);
    EXPECT_EQ(server.pending(), 3);
    char buf[8];
    sockaddr_in from{};
    // from receives the client's address, which the reply on the next line goes back to.
    ASSERT_EQ(server.recvFrom(buf, sizeof buf, &from), 3);
    ASSERT_EQ(server.sendTo("xy", 2, from), 2);
    ASSERT_EQ(client.waitReadable(1000), 1);
    EXPECT_EQ(client.recv(buf, sizeof buf), 2);
    // With nothing more sent, the wait ends with 0 after its 10 ms time-out.
    EXPECT_EQ(client.waitReadable(10), 0);
}

TEST(Socket, StreamAcceptAndEndOfStream)
{
    Socket listener;
    ASSERT_TRUE(listener.create(Socket::Stream));
    ASSERT_TRUE(listener.bind(0x7F000001, 0));
    ASSERT_TRUE(listener.listen());
    Socket client;
    ASSERT_TRUE(client.create(Socket::Stream));
    ASSERT_TRUE(client.connect(makeAddress(0x7F000001, listener.localPort())));
    Socket peer = listener.accept();
    ASSERT_TRUE(peer.valid());
    ASSERT_EQ(peer.send("hello", 5), 5);
    // The peer closes right after sending, and the data still reaches the client before end of
    // stream.
    peer.close();
    ASSERT_EQ(client.waitReadable(1000), 1);
    char buf[8];
    EXPECT_EQ(client.recv(buf, sizeof buf), 5);
    // A recv of 0 marks the orderly end of the stream.
    EXPECT_EQ(client.recv(buf, sizeof buf), 0) << "end of stream";
}

}  // namespace
}  // namespace zelk::platform
