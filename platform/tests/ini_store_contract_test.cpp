// The rules every settings store keeps, run against the file store and the in-memory fake, so
// a test that uses the fake sees what the program sees.
#include <memory>

#include <gtest/gtest.h>

#include "zelk/platform/ini_file.h"
#include "zelk/testsupport/fakes.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::platform {
namespace {

// Each fixture exposes its store as a member named store, which is all IniStoreContract reaches;
// dir is declared first, so it exists before the IniFile is built from its path.
struct FileStore {
    testsupport::TempDir dir;
    IniFile store{dir.file("settings.ini")};
};
struct MemoryStore {
    testsupport::MemoryIni store;
};

template <class T>
class IniStoreContract : public ::testing::Test {
protected:
    T backend;
    // Tests use only the IniStore interface, so both backends are held to the same calls.
    const IniStore& ini() const { return backend.store; }
};
using Backends = ::testing::Types<FileStore, MemoryStore>;
// Every TYPED_TEST below runs once for each type in Backends.
TYPED_TEST_SUITE(IniStoreContract, Backends);

TYPED_TEST(IniStoreContract, ReadsWhatWasWrittenUnderAnyCase)
{
    const IniStore& ini = this->ini();
    EXPECT_EQ(ini.read("Port", "ComPort"), std::nullopt);
    ASSERT_TRUE(ini.write("Port", "ComPort", "5"));
    EXPECT_EQ(ini.read("PORT", "comport"), "5");
    ASSERT_TRUE(ini.write("port", "COMPORT", "6"));
    EXPECT_EQ(ini.read("Port", "ComPort"), "6") << "one key, whatever its case";
    ASSERT_TRUE(ini.write("Main", "Memo", "two\r\nlines"));
    // Both stores turn the CR LF in a value into two spaces.
    EXPECT_EQ(ini.read("Main", "Memo"), "two  lines");
    ASSERT_TRUE(ini.write("Main", "Empty", ""));
    EXPECT_EQ(ini.read("Main", "Empty"), "");
    // An empty value is still present, unlike a key in a section never written.
    EXPECT_EQ(ini.read("Other", "Empty"), std::nullopt);
}

TYPED_TEST(IniStoreContract, TypedReadsFallBackToTheirDefaults)
{
    const IniStore& ini = this->ini();
    ASSERT_TRUE(ini.writeInt("Port", "BaudRate", -19200));
    ASSERT_TRUE(ini.writeBool("Port", "AccessMethod", true));
    ASSERT_TRUE(ini.write("Port", "Bad", "12x"));
    EXPECT_EQ(ini.readInt("Port", "BaudRate", 9600), -19200);
    EXPECT_TRUE(ini.readBool("Port", "AccessMethod", false));
    EXPECT_EQ(ini.readInt("Port", "Bad", 7), 7);
    EXPECT_EQ(ini.readInt("Port", "Missing", 3), 3);
    EXPECT_EQ(ini.readString("Port", "Missing", "d"), "d");
}

// A FakeTimer fires its handler and moves the fake clock by its interval on each tick only while
// started; here two ticks of 100 ms move it 200 in all.
TEST(FakeTimer, TicksOnlyWhileStartedAndMovesItsClock)
{
    testsupport::FakeClock clock;
    testsupport::FakeTimer timer(&clock);
    int fired = 0;
    timer.setHandler([&] { ++fired; });
    EXPECT_FALSE(timer.tick());
    timer.start(100);
    const auto t0 = clock.nowMs();
    EXPECT_TRUE(timer.tick());
    EXPECT_TRUE(timer.tick());
    EXPECT_EQ(clock.nowMs() - t0, 200u);
    timer.stop();
    EXPECT_FALSE(timer.tick());
    EXPECT_EQ(fired, 2);
}

}  // namespace
}  // namespace zelk::platform
