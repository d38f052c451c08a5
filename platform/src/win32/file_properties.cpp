/*
 * Reads a file's creation time, last-write time and size through GetFileAttributesExA and converts
 * them to Unix seconds and a 64-bit byte count. On failure the system's message text for the error
 * goes into why, with trailing line breaks and full stops stripped, and no properties are
 * returned.
 */
#include <windows.h>

#include "zelk/platform/file_read.h"

namespace zelk::platform {

namespace {

std::time_t unixTime(const FILETIME& ft)
{
    // 100 ns steps since 1601-01-01.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    // Dividing the ticks by ten million gives whole seconds since the Windows epoch; subtracting
    // the seconds between that epoch and the Unix one gives Unix time.
    return static_cast<std::time_t>(ticks / 10000000u) - 11644473600LL;
}

std::string systemText(DWORD error)
{
    char* text = nullptr;
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string out = n ? std::string(text, n) : "error " + std::to_string(error);
    if (text)
        LocalFree(text);
    // Strips trailing line breaks and full stops so the text can be placed inside a longer
    // message.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out;
}

}  // namespace

std::optional<FileProperties> fileProperties(const std::string& path, std::string& why)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
        why = systemText(GetLastError());
        return std::nullopt;
    }
    FileProperties p;
    p.created = unixTime(data.ftCreationTime);
    p.modified = unixTime(data.ftLastWriteTime);
    p.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return p;
}

}  // namespace zelk::platform
