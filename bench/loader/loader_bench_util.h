#pragma once
// Shared by the loader benchmarks: a 1 MB firmware image as srec_cat writes it, and running a
// program to its end.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

#include "zelk/bench/bench_support.h"

extern char** environ;

namespace zelk::bench {

inline constexpr std::size_t kImageSize = 0x100000;

// Runs a program found on PATH; true when it exits with 0.
inline bool runProgram(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A full 1 MB image of random bytes, written as binary and as Intel HEX by srec_cat.
inline bool makeImage(const ScratchDir& dir, std::vector<std::uint8_t>& image)
{
    std::mt19937 gen(2024);
    image.resize(kImageSize);
    for (auto& b : image)
        b = static_cast<std::uint8_t>(gen());
    std::ofstream(dir.file("image.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return runProgram({"srec_cat", dir.file("image.bin"), "-binary", "-o", dir.file("image.hex"), "-intel"});
}

}  // namespace zelk::bench
