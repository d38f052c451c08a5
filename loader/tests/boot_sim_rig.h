#pragma once
// A firmware file written for tests, and bootsim run as a child program on a virtual COM port,
// UDP and TCP: what the loader's session tests and window tests share.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelk/common/bytes.h"
#include "zelk/common/hex.h"
#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace zelk::loader::test {

constexpr int kCom = 5;
constexpr std::uint32_t kMemory = 0x100000;

Bytes randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(gen());
    return b;
}

std::string hexByte(unsigned v)
{
    std::string s;
    zelk::common::appendHex(s, static_cast<std::uint8_t>(v));
    return s;
}

std::string record(unsigned type, unsigned address, const std::uint8_t* data, std::size_t n)
{
    unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF) + type;
    std::string line =
        ":" + hexByte(static_cast<unsigned>(n)) + hexByte(address >> 8) + hexByte(address) + hexByte(type);
    for (std::size_t i = 0; i < n; ++i) {
        line += hexByte(data[i]);
        sum += data[i];
    }
    return line + hexByte(-sum & 0xFF) + "\r\n";
}

// A firmware with three regions: sector 0 full, a piece of sector 3 and a piece above 64 KiB,
// so that sectors 1, 2 and 4-63 of 1 KiB are blank and an extended linear address is needed.
struct Firmware {
    Bytes memory = Bytes(kMemory, 0xFF);
    std::string text;

    explicit Firmware(const std::string& tags = "")
    {
        const std::pair<std::uint32_t, Bytes> regions[] = {
            {0x00000, randomBytes(1024, 1)}, {0x00C10, randomBytes(100, 2)}, {0x10000, randomBytes(200, 3)}};
        text = tags;
        unsigned upper = 0;
        for (const auto& [at, bytes] : regions) {
            std::copy(bytes.begin(), bytes.end(), memory.begin() + at);
            for (std::size_t i = 0; i < bytes.size(); i += 16) {
                const std::uint32_t a = at + static_cast<std::uint32_t>(i);
                if (a >> 16 != upper) {
                    upper = a >> 16;
                    const std::uint8_t base[2] = {static_cast<std::uint8_t>(upper >> 8),
                                                  static_cast<std::uint8_t>(upper)};
                    text += record(4, 0, base, 2);
                }
                text += record(0, a & 0xFFFF, bytes.data() + i, std::min<std::size_t>(16, bytes.size() - i));
            }
        }
        text += ":00000001FF\r\n";
    }
};

// bootsim with its memory saved after every load, in a folder of its own that also holds the
// virtual ports.
class SimRig {
public:
    SimRig() { dir_.mkdir("ports"); }

    void startSim(std::vector<std::string> args)
    {
        for (const char* a : {"--baud", "9600", "--udp", "0", "--tcp", "0"})
            args.push_back(a);
        args.insert(args.end(), {"--com", std::to_string(kCom), "--save", memFile()});
        ASSERT_TRUE(sim.start(testsupport::programPath("bootsim"), args));
        ASSERT_TRUE(sim.waitForLine("bootsim ready", 10000)) << sim.output();
        udpPort_ = portIn(sim.output(), "udp=");
        tcpPort_ = portIn(sim.output(), "tcp=");
    }

    Bytes savedMemory() const
    {
        std::ifstream in(memFile(), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string memFile() const { return dir_.file("mem.bin"); }
    const testsupport::TempDir& dir() const { return dir_; }
    const std::string& udpPort() const { return udpPort_; }
    const std::string& tcpPort() const { return tcpPort_; }

    testsupport::Process sim;

private:
    static std::string portIn(const std::string& text, const std::string& key)
    {
        const auto at = text.find(key);
        return at == std::string::npos ? ""
                                       : text.substr(at + key.size(), text.find_first_of(" \n", at) - at - key.size());
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv portDir_{"ZELK_PORT_DIR", (dir_.path() + "/ports").c_str()};
    std::string udpPort_, tcpPort_;
};

}  // namespace zelk::loader::test
