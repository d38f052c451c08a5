// HEX files written by srec_cat and objcopy, with LF, CR LF or CR line ends, load and compare equal.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "zelk/testsupport/process.h"
#include "zelk/testsupport/temp_env.h"

namespace {

using zelk::testsupport::Process;
using zelk::testsupport::programPath;
using zelk::testsupport::ScopedEnv;
using zelk::testsupport::TempDir;

// Searches the PATH folders in order, or /usr/bin:/bin when PATH is unset. Returns the first
// candidate whose owner-execute bit is set, or an empty string when there is none.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // The <= bound lets the loop visit the last entry. A colon that is not found is clamped to the
    // string's end, so that entry ends there and start then passes the size, ending the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        const auto colon = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, colon - start) + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && (st.st_mode & S_IXUSR))
            return candidate;
        start = colon + 1;
    }
    return {};
}

// Returns the status that wait gives within at most 60 seconds and puts the program's output in
// out. Returns -1 when the program cannot be started.
int run(const std::string& program, const std::vector<std::string>& args, std::string& out)
{
    Process p;
    if (!p.start(program, args))
        return -1;
    const int status = p.wait(60000);
    out = p.output();
    return status;
}

// The text with every line ending in `end`.
std::string lineEnds(const std::string& text, const std::string& end)
{
    // Every CR is dropped and every LF becomes end, so CR LF input gives the same result as LF
    // input. For example, "a\r\nb\n" with end "\r" gives "a\rb\r".
    std::string out;
    for (char c : text) {
        if (c == '\r')
            continue;
        if (c == '\n')
            out += end;
        else
            out += c;
    }
    return out;
}

// One converter run. Its arguments get the real file paths in place of {in} and {out}.
struct Tool {
    const char* what;
    const char* program;
    std::vector<std::string> args;  // {in} and {out} stand for the files
    const char* recordType;         // the address record the tool writes for this image
};

TEST(ThirdPartyFiles, LoadAndCompareEqual)
{
    // 70,000 bytes at 0x8000 reach past 64 KiB, so the files need extended address records.
    const Tool tools[] = {
        {"srec_cat", "srec_cat", {"{in}", "-binary", "-offset", "0x8000", "-o", "{out}", "-intel"}, "04"},
        {"objcopy", "objcopy", {"-I", "binary", "-O", "ihex", "--change-addresses", "0x8000", "{in}", "{out}"}, "02"},
    };
    TempDir dir;
    dir.mkdir("ports");
    ScopedEnv portDir("ZELK_PORT_DIR", (dir.path() + "/ports").c_str());
    // A fixed seed, so the image is the same on every run.
    std::mt19937 gen(7);
    std::string binary(70000, '\0');
    for (auto& c : binary)
        c = static_cast<char>(gen());
    dir.write("fw.bin", binary);
    // The memory the simulator must save: 1 MiB of 0xFF with the image copied in from 0x8000. The
    // image ends at 0x8000 + 70000 = 102768, well inside that.
    std::vector<std::uint8_t> expected(0x100000, 0xFF);
    std::copy(binary.begin(), binary.end(), expected.begin() + 0x8000);

    for (const auto& tool : tools) {
        const std::string program = onPath(tool.program);
        // A missing tool fails the test rather than skipping it, and the other tool is still
        // tried.
        if (program.empty()) {
            ADD_FAILURE() << tool.program << " is not installed";
            continue;
        }
        std::vector<std::string> args;
        for (const auto& a : tool.args)
            args.push_back(a == "{in}" ? dir.file("fw.bin") : a == "{out}" ? dir.file("tool.hex") : a);
        std::string out;
        ASSERT_EQ(run(program, args, out), 0) << out;
        const std::string written = dir.read("tool.hex");
        // In Intel HEX, a line starting :020000 is a record of two data bytes at address 0000. The
        // two digits that follow, its type, must match the type expected from this tool.
        ASSERT_NE(written.find(std::string(":020000") + tool.recordType), std::string::npos)
            << tool.what << " wrote no type " << tool.recordType << " record";

        for (const auto& [name, end] : {std::pair{" LF", "\n"}, {" CR LF", "\r\n"}, {" CR", "\r"}}) {
            SCOPED_TRACE(std::string(tool.what) + name);
            dir.write("fw.hex", lineEnds(written, end));
            ::unlink(dir.file("mem.bin").c_str());
            Process sim;
            ASSERT_TRUE(sim.start(programPath("bootsim"), {"--com", "6", "--save", dir.file("mem.bin")}));
            // The loader is started only after the simulator has printed its ready line.
            ASSERT_TRUE(sim.waitForLine("bootsim ready", 10000)) << sim.output();
            ASSERT_EQ(run(programPath("bootloader-cli"), {"-p", "6", "-b", "9600", dir.file("fw.hex")}, out), 0) << out;
            ASSERT_TRUE(sim.waitForLine("loaded 1", 5000));
            std::ifstream in(dir.file("mem.bin"), std::ios::binary);
            const std::vector<std::uint8_t> memory((std::istreambuf_iterator<char>(in)),
                                                   std::istreambuf_iterator<char>());
            EXPECT_TRUE(memory == expected);
            sim.kill(SIGTERM);
            EXPECT_EQ(sim.wait(10000), 0);  // and so its COM6 is free for the next one
        }
    }
}

}  // namespace
