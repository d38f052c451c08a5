/*
 * Reads and writes card image files whose data sits on one keyed line of hexadecimal bytes, where
 * '#' starts a comment. loadImageFile treats a missing file as success and leaves out untouched.
 * Otherwise it reads up to 64 KiB and passes the text to parseImageLine, which fills out only when
 * the keyed line holds exactly out.size() bytes. formatImageLine builds such a line with a comment
 * line above it. saveImageFile writes the text atomically and does nothing for an empty path.
 */
#include "zelk/readersim/image_file.h"

#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "zelk/common/hex.h"
#include "zelk/platform/file_read.h"
#include "zelk/platform/file_write.h"

namespace zelk::sim {

namespace {
constexpr std::size_t kMaxImage = 64 * 1024;
}

bool parseImageLine(std::string_view text, std::string_view key, std::span<std::uint8_t> out, std::string* error)
{
    // The key up to its first colon names the line in error messages.
    const std::string name(key.substr(0, key.find(':')));
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        // Only the first line that begins with the key is used. A malformed one fails at once
        // instead of falling through to later lines.
        if (!line.starts_with(key))
            continue;
        const auto scan = common::scanHex(std::string_view(line).substr(key.size()), common::HexSyntax{" \t\r"});
        if (scan.status != common::HexScan::Ok || scan.bytes.size() != out.size()) {
            if (error)
                *error = "the " + name + " line holds " + std::to_string(out.size()) + " hexadecimal bytes";
            return false;
        }
        std::copy(scan.bytes.begin(), scan.bytes.end(), out.begin());
        return true;
    }
    if (error)
        *error = "no " + name + " line";
    return false;
}

std::string formatImageLine(std::string_view comment, std::string_view key, std::span<const std::uint8_t> bytes)
{
    return "# " + std::string(comment) + "\n" + std::string(key) + " " + common::toHex(bytes) + "\n";
}

bool loadImageFile(const std::string& path, std::string_view key, std::span<std::uint8_t> out, std::string* error)
{
    if (::access(path.c_str(), F_OK) != 0)
        return true;
    const auto text = platform::readRegularFile(path, kMaxImage);
    if (!text) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!parseImageLine(*text, key, out, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

bool saveImageFile(const std::string& path, const std::string& text, std::string* error)
{
    platform::FileWriteFailure failure;
    if (path.empty() || platform::writeFileAtomically(path, text, &failure))
        return true;
    if (error)
        *error = path + ": " + platform::describe(failure);
    return false;
}

}  // namespace zelk::sim
