#include "zelk/readersim/setup_memory.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "zelk/common/hex.h"
#include "zelk/platform/file_read.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {

namespace {

constexpr std::size_t kMaxImage = 64 * 1024;
constexpr const char* kSetupKey = "setup:";

}  // namespace

SetupMemory::SetupMemory()
{
    // As delivered: report id 3, version 0x21, no jumpers set, wake-up time-out 6, hexadecimal
    // card number.
    record_[0] = 3;
    record_[1] = 0x21;
    record_[12] = 6;
    const std::string tmpl = "%03.D";
    std::copy(tmpl.begin(), tmpl.end(), record_.begin() + 16);
}

ReaderAnswer SetupMemory::handle(ByteView data)
{
    if (data.empty())
        return ReaderAnswer::data(Bytes(record_.begin(), record_.end()));
    if (data.size() != kLength)
        return ReaderAnswer::status(kNack3);
    if (refuse_) {
        --refuse_;
        return ReaderAnswer::status(kNack3);
    }
    record_[0] = 3;
    std::copy(data.begin() + 3, data.end(), record_.begin() + 3);
    save();
    return ReaderAnswer::status(kAck);
}

bool SetupMemory::setRecord(ByteView bytes)
{
    if (bytes.size() != kLength)
        return false;
    std::copy(bytes.begin(), bytes.end(), record_.begin());
    save();
    return true;
}

bool SetupMemory::parseImage(const std::string& text, std::array<std::uint8_t, kLength>& out, std::string* error)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        if (!line.starts_with(kSetupKey))
            continue;
        const auto scan = common::scanHex(std::string_view(line).substr(std::string_view(kSetupKey).size()),
                                          common::HexSyntax{" \t\r"});
        if (scan.status != common::HexScan::Ok || scan.bytes.size() != kLength) {
            if (error)
                *error = "the setup line holds 128 hexadecimal bytes";
            return false;
        }
        std::copy(scan.bytes.begin(), scan.bytes.end(), out.begin());
        return true;
    }
    if (error)
        *error = "no setup line";
    return false;
}

std::string SetupMemory::formatImage(const std::array<std::uint8_t, kLength>& record)
{
    return "# readersim reader image: the configuration record of command 7A\n" + std::string(kSetupKey) + " " +
           common::toHex(record) + "\n";
}

bool SetupMemory::attachImage(const std::string& path, std::string* error)
{
    imagePath_ = path;
    if (::access(path.c_str(), F_OK) != 0)
        return true;
    const auto text = platform::readRegularFile(path, kMaxImage);
    if (!text) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    std::string why;
    if (!parseImage(*text, record_, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

void SetupMemory::save() const
{
    if (imagePath_.empty())
        return;
    std::ofstream(imagePath_, std::ios::trunc) << formatImage(record_);
}

}  // namespace zelk::sim
