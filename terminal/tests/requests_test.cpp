#include "zelk/terminal/requests.h"

#include <gtest/gtest.h>

#include "fake_link.h"
#include "zelk/terminal/command_exchange.h"

namespace zelk::terminal {
namespace {

// Every builder against the request layout the reader takes: the command code on the wire and
// the data bytes in order. Keys, blocks and values are counting patterns, so that a byte out of
// place or in the wrong order shows.
TEST(Requests, LayoutOnTheWire)
{
    const Key key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    Block block{};
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i);
    struct Case {
        const char* what;
        Request request;
        std::uint8_t wire;  // the command byte the reader receives
        Bytes data;
    };
    const Case cases[] = {
        {"get info", requests::getInfo(), 0x00, {}},
        {"read parameter", requests::readParameter(0x80), 0x02, {0x80}},
        {"write speed", requests::writeParameter(0x02, Bytes{0x07}), 0x01, {0x02, 0x07}},
        {"write authorise",
         requests::writeParameter(0x80, Bytes{1, 2, 3, 4, 5, 6, 7, 8}),
         0x01,
         {0x80, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"write guarantee", requests::writeParameter(0x81, Bytes{1, 2, 3, 4, 5, 6}), 0x01, {0x81, 1, 2, 3, 4, 5, 6}},
        {"minimise power", requests::minimisePower(), 0x03, {}},
        {"buzzer twice", requests::ledsAndBuzzer(0x20), 0x21, {0x20}},
        {"field reset", requests::resetField(), 0x22, {}},
        {"field reset to ISO 15693", requests::resetField(0x01), 0x22, {0x01}},
        {"field off", requests::fieldOff(), 0x23, {}},
        {"select", requests::select(), 0x45, {0x00}},
        {"wake up", requests::wakeUp(), 0x45, {0x80}},
        {"halt", requests::halt(), 0x43, {}},
        {"reselect", requests::reselect(), 0x46, {}},
        {"key A",
         requests::authenticate(KeyType::A, 0x04, key),
         0x50,
         {0x02, 0x04, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
        {"key B",
         requests::authenticate(KeyType::B, 0xFF, key),
         0x50,
         {0x03, 0xFF, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
        // Slot 9: only bit 9 of the mask, least significant byte first.
        {"key memory slot 9",
         requests::authenticateFromKeyMemory(0x05, 9),
         0x50,
         {0x00, 0x05, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00}},
        {"key memory slot 31",
         requests::authenticateFromKeyMemory(0x05, 31),
         0x50,
         {0x00, 0x05, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00}},
        {"store key", requests::storeKey(31, key), 0x5F, {31, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}},
        {"return sector", requests::returnSector(), 0x5A, {}},
        {"read block", requests::readBlock(0x7F), 0x51, {0x7F}},
        {"write block",
         requests::writeBlock(0x06, block),
         0x52,
         {0x06, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {"write page", requests::writePage(0x04, {0xDE, 0xAD, 0xBE, 0xEF}), 0x53, {0x04, 0xDE, 0xAD, 0xBE, 0xEF}},
        {"increment", requests::increment(0x05, 0x01020304), 0x54, {0x05, 0x04, 0x03, 0x02, 0x01}},
        {"decrement", requests::decrement(0x05, 2), 0x55, {0x05, 0x02, 0x00, 0x00, 0x00}},
        {"transfer", requests::transfer(0x05), 0x56, {0x05}},
        {"restore", requests::restore(0x05), 0x57, {0x05}},
        {"card with block 0 and trailers",
         requests::readCard(true, true, {0xFF, 0, 0, 0, 0}),
         0x5B,
         {0x00, 0xFF, 0, 0, 0, 0}},
        {"card without block 0",
         requests::readCard(false, true, {0xFF, 0xFF, 0, 0, 0}),
         0x5B,
         {0x02, 0xFF, 0xFF, 0, 0, 0}},
        {"card without either", requests::readCard(false, false, {1, 2, 3, 4, 5}), 0x5B, {0x03, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.request.data, c.data) << c.what;
        // Through the exchange, whose table fixes how many bytes each command sends: a builder
        // and the table that disagree send a request cut short or padded with stale bytes.
        fakes::FakeLink link;
        link.code = 0x55;
        CommandExchange ex(link);
        ex.TxData.fill(0xEE);
        ex.run(c.request);
        EXPECT_EQ(link.lastCommand, c.wire) << c.what;
        EXPECT_EQ(link.sent, c.data) << c.what;
    }
}

}  // namespace
}  // namespace zelk::terminal
