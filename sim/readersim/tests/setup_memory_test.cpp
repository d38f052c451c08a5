// Command 0x7A of the keyboard-emulation readers: the record read and written through the
// reader's dispatcher, kept across requests and in the reader image file.
#include <gtest/gtest.h>

#include "zelk/readersim/reader.h"
#include "zelk/testsupport/full_disk.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::sim {
namespace {

Bytes record(std::uint8_t fill)
{
    Bytes r(128, fill);
    r[0] = 3;
    return r;
}

TEST(SetupMemory, ReadWriteAndWrongLengths)
{
    Reader reader;
    ReaderAnswer a = reader.handle(SetupMemory::kCommand, {});
    ASSERT_FALSE(a.isStatus);
    ASSERT_EQ(a.body.size(), 128u);
    EXPECT_EQ(a.body[0], 3);
    EXPECT_EQ(a.body[1], 0x21);  // its version
    EXPECT_EQ(a.body[12], 6);

    const Bytes written = record(0x41);
    a = reader.handle(SetupMemory::kCommand, written);
    ASSERT_TRUE(a.isStatus);
    EXPECT_EQ(a.body, Bytes{kAck});
    a = reader.handle(SetupMemory::kCommand, {});
    // Version and jumpers stay the reader's; everything from byte 3 on is what was written.
    EXPECT_EQ(a.body[1], 0x21);
    EXPECT_EQ(a.body[2], 0x00);
    EXPECT_EQ(Bytes(a.body.begin() + 3, a.body.end()), Bytes(written.begin() + 3, written.end()));

    // Fault: a refused write changes nothing.
    reader.setupMemory().refuseWrites(1);
    EXPECT_EQ(reader.handle(SetupMemory::kCommand, record(0x42)).body, Bytes{kNack3});
    EXPECT_EQ(reader.setupMemory().record()[3], 0x41);
    EXPECT_EQ(reader.handle(SetupMemory::kCommand, record(0x42)).body, Bytes{kAck});

    for (std::size_t n : {1u, 127u, 129u}) {
        a = reader.handle(SetupMemory::kCommand, Bytes(n, 0));
        EXPECT_TRUE(a.isStatus) << n;
        EXPECT_EQ(a.body, Bytes{kNack3}) << n;
    }
}

TEST(SetupMemory, KeptInTheReaderImage)
{
    testsupport::TempDir dir;
    const std::string image = dir.file("reader.img");
    {
        SetupMemory m;
        std::string error;
        ASSERT_TRUE(m.attachImage(image, &error)) << error;  // no file yet: the factory record
        m.handle(record(0x5A));
    }
    SetupMemory again;
    std::string error;
    ASSERT_TRUE(again.attachImage(image, &error)) << error;
    EXPECT_EQ(again.record()[3], 0x5A);
    EXPECT_EQ(again.record()[1], 0x21);

    // An image that cannot be saved: the write is refused as a failed one and nothing changes.
    const std::string kept = dir.read("reader.img");
    {
        testsupport::ScopedFullDisk full;
        EXPECT_EQ(again.handle(record(0x6B)).body, Bytes{kNack3});
        std::string why;
        EXPECT_FALSE(again.setRecord(record(0x6C), &why));
        EXPECT_EQ(why.rfind(image + ": cannot write: ", 0), 0u) << why;
    }
    EXPECT_EQ(again.record()[3], 0x5A);
    EXPECT_EQ(dir.read("reader.img"), kept);
    EXPECT_EQ(again.handle(record(0x6D)).body, Bytes{kAck}) << "with room again";

    dir.write("bad.img", "setup: 03 00\n");
    EXPECT_FALSE(again.attachImage(dir.file("bad.img"), &error));
    EXPECT_NE(error.find("128"), std::string::npos);
}

}  // namespace
}  // namespace zelk::sim
