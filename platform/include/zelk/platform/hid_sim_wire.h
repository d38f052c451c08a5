#pragma once
// The wire between the simulated-HID backend and a simulator that publishes devices as Unix
// sequenced-packet sockets in one folder. One packet is one message: an operation byte and its
// data. A host opens a device on one connection (requests and their answers) and reads its
// input reports on a second one, so that a waiting read never holds up a feature request.
#include <cstdint>

namespace zelk::platform::hidsim {

// Requests on the device connection; the answer is kOk (with data) or kRefused.
inline constexpr std::uint8_t kOpen = 'O';        // answer: 4-byte session number
inline constexpr std::uint8_t kAttributes = 'A';  // answer: vendor id, product id (LE16 each)
inline constexpr std::uint8_t kString = 'T';      // data: 0 manufacturer, 1 product, 2 serial; answer UTF-16LE
inline constexpr std::uint8_t kDescriptor = 'D';  // answer: the report descriptor
inline constexpr std::uint8_t kSetFeature = 'S';  // data: the report, id first
inline constexpr std::uint8_t kGetFeature = 'G';  // data: LE16 length, report id; answer: the report
inline constexpr std::uint8_t kGetInput = 'I';    // as kGetFeature, for the current input report
// On the input connection: attach to an open session, then one read request per report wanted.
inline constexpr std::uint8_t kAttachInput = 'L';  // data: the 4-byte session number
inline constexpr std::uint8_t kReadInput = 'R';    // answered, when a report is queued, by kReport
inline constexpr std::uint8_t kReport = 'r';

// Identity requests (kAttributes, kString, kDescriptor) are answered also on a connection that
// has not opened the device, as a kernel answers them for a device another program holds.
inline constexpr std::uint8_t kOk = 'k';
inline constexpr std::uint8_t kRefused = 'e';
// The answer to kOpen while another host holds the device.
inline constexpr std::uint8_t kBusy = 'b';

// Largest packet either side sends.
inline constexpr std::size_t kMaxPacket = 8192;

}  // namespace zelk::platform::hidsim
