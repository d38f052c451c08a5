#pragma once
// The 128-byte configuration record of a keyboard-emulation reader on a serial line, read and
// written with command 0x7A. It outlives requests and, with a reader image file, the
// simulator itself.
#include <array>
#include <cstdint>
#include <string>

#include "zelk/common/bytes.h"

namespace zelk::sim {

struct ReaderAnswer;

class SetupMemory {
public:
    static constexpr std::uint8_t kCommand = 0x7A;
    static constexpr std::size_t kLength = 128;

    SetupMemory();

    // No data: the record as a data answer. 128 bytes: stored (the version and jumper bytes
    // stay the reader's own) and acknowledged. Anything else, or a record that cannot be
    // saved: NACK3.
    ReaderAnswer handle(ByteView data);

    const std::array<std::uint8_t, kLength>& record() const { return record_; }
    // Fault: the next `count` writes are refused with NACK3 and change nothing.
    void refuseWrites(unsigned count) { refuse_ = count; }
    unsigned writesToRefuse() const { return refuse_; }
    // Replaces the whole record (control channel); false, and `error` says why, unless it has
    // 128 bytes and its image (if any) could be saved.
    bool setRecord(ByteView bytes, std::string* error = nullptr);

    // The reader image: loaded now when the file exists, saved atomically with every change.
    // A change that cannot be saved is not made, and a write of 0x7A is refused with NACK3.
    bool attachImage(const std::string& path, std::string* error);
    // "setup: XX XX ..." as a reader image holds it.
    static bool parseImage(const std::string& text, std::array<std::uint8_t, kLength>& out, std::string* error);
    static std::string formatImage(const std::array<std::uint8_t, kLength>& record);

private:
    // Saves `record` to the image, then takes it.
    bool keep(const std::array<std::uint8_t, kLength>& record, std::string* error);

    std::array<std::uint8_t, kLength> record_{};
    std::string imagePath_;
    unsigned refuse_ = 0;
};

}  // namespace zelk::sim
