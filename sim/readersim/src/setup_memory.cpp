/*
 * Keeps the reader's fixed-length configuration record in memory and, once an image file is
 * attached, on disk. `handle` serves both directions: empty data reads the record back, and a
 * request of exactly `kLength` bytes replaces it. Every change, whether from a request or from
 * `setRecord`, goes through `keep`, which saves the image before updating memory.
 */
#include "zelk/readersim/setup_memory.h"

#include <algorithm>

#include "zelk/readersim/image_file.h"
#include "zelk/readersim/reader.h"

namespace zelk::sim {

namespace {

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
        // Each refused write uses up one count, so a count of N fails the next N correctly sized
        // writes. Reads and wrong-length requests leave the count untouched.
        --refuse_;
        return ReaderAnswer::status(kNack3);
    }
    // Byte 0 is forced to 3 and bytes 1 and 2 stay as stored. Only bytes 3 onward come from the
    // request.
    auto record = record_;
    record[0] = 3;
    std::copy(data.begin() + 3, data.end(), record.begin() + 3);
    // A record the reader could not keep is a failed write, refused as the fault refuses one.
    if (!keep(record, nullptr))
        return ReaderAnswer::status(kNack3);
    return ReaderAnswer::status(kAck);
}

bool SetupMemory::setRecord(ByteView bytes, std::string* error)
{
    if (bytes.size() != kLength) {
        if (error)
            *error = "the setup record is 128 hexadecimal bytes";
        return false;
    }
    std::array<std::uint8_t, kLength> record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return keep(record, error);
}

bool SetupMemory::parseImage(const std::string& text, std::array<std::uint8_t, kLength>& out, std::string* error)
{
    return parseImageLine(text, kSetupKey, out, error);
}

std::string SetupMemory::formatImage(const std::array<std::uint8_t, kLength>& record)
{
    return formatImageLine("readersim reader image: the configuration record of command 7A", kSetupKey, record);
}

bool SetupMemory::attachImage(const std::string& path, std::string* error)
{
    // The path is stored before loading, so `keep` saves to it even when the load fails.
    imagePath_ = path;
    return loadImageFile(path, kSetupKey, record_, error);
}

bool SetupMemory::keep(const std::array<std::uint8_t, kLength>& record, std::string* error)
{
    // The file is written before `record_` changes, so a failed save leaves the old record in
    // memory.
    if (!saveImageFile(imagePath_, formatImage(record), error))
        return false;
    record_ = record;
    return true;
}

}  // namespace zelk::sim
