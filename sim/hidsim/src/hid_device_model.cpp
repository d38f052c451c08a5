/*
 * The device model's answers to host requests, and the factory functions for the reader, keyboard
 * and mouse. Each request first spends a pending fault from faults, counting it down, and only
 * then checks the device and report id, so a fault is used up even by a request that would be
 * refused anyway. The reader keeps its configuration in record, whose first byte is the report id,
 * so getFeature returns it unchanged as a report and setFeature writes it back from byte 3 on.
 */
#include "zelk/hidsim/hid_device_model.h"

#include <algorithm>

namespace zelk::hidsim {

namespace {

// The reader's descriptor: a boot keyboard as report 1, then the vendor collection 0xFF00/1
// with input and feature report 3 of 127 data bytes each.
const Bytes kReaderDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01,                          // keyboard, report 1
    0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,              // modifiers
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02,                                      //
    0x95, 0x01, 0x75, 0x08, 0x81, 0x01,                                      // reserved byte
    0x95, 0x05, 0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02,  // LEDs
    0x95, 0x01, 0x75, 0x03, 0x91, 0x01,                                      // LED padding
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,  // keys
    0xC0,                                                                                            //
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03,  // vendor collection, report 3
    0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x7F,  // 127 bytes of 0..255
    0x09, 0x02, 0x81, 0x02,                                // input: the test report
    0x09, 0x03, 0xB1, 0x02,                                // feature: the configuration
    0xC0,
};

// HID 1.11 appendix B.1, the boot keyboard, unnumbered.
const Bytes kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01,
    0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01,
    0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06,
    0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// HID 1.11 appendix B.2, the boot mouse.
const Bytes kMouseDescriptor = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01, 0x29, 0x03, 0x15,
    0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05, 0x81, 0x01, 0x05, 0x01,
    0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
};

// Offset of the text template within record.
constexpr std::size_t kTemplateAt = 16;

}  // namespace

Bytes HidDeviceModel::testReport(std::uint8_t id, const std::string& text)
{
    // Always kReaderReportLength bytes with zero padding: text of 5 bytes fills r[1..5] and leaves
    // r[6..127] at 0, and longer text is cut to 127 bytes.
    Bytes r(kReaderReportLength, 0);
    r[0] = id;
    std::copy_n(text.begin(), std::min(text.size(), kReaderReportLength - 1), r.begin() + 1);
    return r;
}

std::optional<Bytes> HidDeviceModel::getFeature(std::uint8_t id, std::size_t length)
{
    if (faults.getFeature) {
        --faults.getFeature;
        return std::nullopt;
    }
    // Only the reader answers, and only for report 3; a zero length is refused, not answered
    // empty.
    if (!isReader || id != kReaderReportId || length == 0)
        return std::nullopt;
    // The host's length caps the answer, e.g. 64 gives the first 64 record bytes; shortFeature
    // then halves it, 128 to 64, and a length of 1 gives an empty report.
    std::size_t size = std::min(length, record.size());
    if (faults.shortFeature) {
        --faults.shortFeature;
        size /= 2;
    }
    return Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size));
}

bool HidDeviceModel::setFeature(ByteView report)
{
    if (faults.setFeature) {
        --faults.setFeature;
        return false;
    }
    // A write must be the whole 128-byte report starting with id 3; anything else is refused and
    // record stays as it was.
    if (!isReader || report.size() != kReaderReportLength || report[0] != kReaderReportId)
        return false;
    // Version and jumpers are the reader's own: what a host writes there is ignored.
    std::copy(report.begin() + 3, report.end(), record.begin() + 3);
    return true;
}

std::optional<Bytes> HidDeviceModel::getInput(std::uint8_t id, std::size_t length)
{
    if (faults.getInput) {
        --faults.getInput;
        return std::nullopt;
    }
    if (!isReader || id != kReaderReportId || length == 0)
        return std::nullopt;
    // The current input is the last test text rebuilt as a report, so an empty lastReport gives id
    // 3 and then zeros.
    Bytes r = testReport(id, lastReport);
    // A shorter length cuts the report; a longer one never extends it past 128 bytes.
    r.resize(std::min(length, r.size()));
    return r;
}

HidDeviceModel makeReaderModel()
{
    HidDeviceModel m;
    m.vendorId = 0x16C0;
    m.productId = 0x27DB;
    m.manufacturer = kReaderManufacturer;
    m.product = "RFID reader";
    m.serial = "00000001";
    m.descriptor = kReaderDescriptor;
    m.isReader = true;
    // record[0] holds the report id, so getFeature's answer begins with it.
    m.record[0] = kReaderReportId;
    m.record[1] = 0x12;
    m.record[2] = 0x01;
    // The wake-up time-out of 6 from the header sits in byte 12.
    m.record[12] = 6;
    const std::string tmpl = "%01.D";
    // Copies the template's 5 characters with no terminator; the bytes after it stay 0 from
    // record{}.
    std::copy(tmpl.begin(), tmpl.end(), m.record.begin() + kTemplateAt);
    return m;
}

namespace {

HidDeviceModel plainDevice(const std::string& manufacturer, std::uint16_t productId, const char* product,
                           const Bytes& descriptor)
{
    HidDeviceModel m;
    // Both plain devices share this vendor id, have no serial and leave isReader false, so the
    // reader's requests to them are all refused.
    m.vendorId = 0x046D;
    m.productId = productId;
    m.manufacturer = manufacturer;
    m.product = product;
    m.descriptor = descriptor;
    return m;
}

}  // namespace

HidDeviceModel makeKeyboardModel(const std::string& manufacturer)
{
    return plainDevice(manufacturer, 0xC31C, "USB Keyboard", kKeyboardDescriptor);
}

HidDeviceModel makeMouseModel(const std::string& manufacturer)
{
    return plainDevice(manufacturer, 0xC077, "USB Optical Mouse", kMouseDescriptor);
}

}  // namespace zelk::hidsim
