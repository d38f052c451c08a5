// An INI file as the tools read their settings from it: keys looked up in sections the file
// itself names, a key written back and read again (the rewrite keeps every other line).
#include "zelk/platform/ini_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

using namespace zelk;

namespace {

const std::string& ScratchFile()
{
    static const std::string path = [] {
        // In memory where there is a tmpfs: every run writes the file and renames over it.
        char name[] = "/dev/shm/zelk-fuzz-ini-XXXXXX";
        char fallback[] = "/tmp/zelk-fuzz-ini-XXXXXX";
        int fd = ::mkstemp(name);
        char* chosen = name;
        if (fd < 0) {
            fd = ::mkstemp(fallback);
            chosen = fallback;
        }
        if (fd >= 0)
            ::close(fd);
        return std::string(chosen);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string section = in.ConsumeRandomLengthString(16);
    const std::string key = in.ConsumeRandomLengthString(16);
    const std::string value = in.ConsumeRandomLengthString(32);
    const std::string text = in.ConsumeRemainingBytesAsString();
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    platform::IniFile ini(ScratchFile());
    ini.read(section, key);
    ini.readInt(section, key, 7);
    ini.readBool("Settings", key, false);
    // Plain names and a plain value written are read back as written, whatever the file held.
    const auto plain = [](const std::string& s) {
        return !s.empty() &&
               std::all_of(s.begin(), s.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    };
    if (ini.write(section, key, value) && plain(section) && plain(key) && plain(value) &&
        ini.read(section, key) != value)
        __builtin_trap();
    return 0;
}
