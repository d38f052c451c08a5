/*
 * Implements CHIDDevice over platform::HidSystem. Interfaces are listed by index through
 * GetDevicePath, and each candidate is opened and tested against the match profile: vendor and
 * product ids, three string prefixes, and a usage. Open takes the position-th device that passes.
 * Held devices count as matches, so positions agree with CountDevices. Report lengths come from
 * the parsed report descriptor. The report calls check the open state and the buffer bounds before
 * they touch the handle. Reset returns every member to the closed state, and Close, IsOpen and the
 * destructor all go through it.
 */
#include "zelk/hidsetup/hid_device.h"

#include <algorithm>

#include "zelk/platform/hid_descriptor.h"

namespace zelk::hidsetup {

CHIDDevice::CHIDDevice(platform::HidSystem& system) : system_(system)
{
    ReadTimeout = kInfinite;
    Reset();
}

CHIDDevice::~CHIDDevice()
{
    Close();
}

void CHIDDevice::Reset()
{
    handle_.reset();
    openFlag_ = false;
    inputLength_ = outputLength_ = featureLength_ = 0;
    // The kernel keeps a fixed queue per open file (no call changes it); a device once open
    // tells its own number.
    inputBuffers_ = kSystemInputQueue;
    gone_ = false;
}

bool CHIDDevice::GetDevicePath(int index, std::string& path)
{
    // Indices from kMaxDeviceIndex up are refused even when the system lists more, so enumeration
    // stops at 64 interfaces.
    if (index < 0 || index >= kMaxDeviceIndex)
        return false;
    // The system is asked for the full path list on every call, so each step of an enumeration
    // loop sees the list as it is at that moment.
    const auto paths = system_.devicePaths();
    if (static_cast<std::size_t>(index) >= paths.size())
        return false;
    path = paths[static_cast<std::size_t>(index)];
    return true;
}

bool CHIDDevice::matchString(platform::HidHandle& h, platform::HidString which, std::uint16_t count,
                             const std::string& templ)
{
    // A count of 0 turns the test off, and the string is not even read.
    if (count == 0)
        return true;
    const auto s = h.string(which);
    if (!s)
        return false;
    // Both sides end at their NUL or their last character, whichever comes first, so neither
    // is read past its end.
    for (std::size_t p = 0; p <= kTemplateChars; ++p) {
        if (p == count)
            return true;
        const std::uint8_t want = p < std::min(templ.size(), kTemplateChars) ? static_cast<std::uint8_t>(templ[p]) : 0;
        // Only the low byte of each device character takes part in the comparison.
        const std::uint8_t got = p < s->size() ? static_cast<std::uint8_t>((*s)[p] & 0xFF) : 0;
        if (got != want)
            return false;
        if (want == 0)
            return true;
    }
    // If 128 characters are all equal, the strings are taken as matching.
    return true;
}

std::optional<platform::HidCaps> CHIDDevice::caps(platform::HidHandle& h)
{
    const auto desc = h.reportDescriptor();
    if (!desc)
        return std::nullopt;
    // There are no caps when the descriptor cannot be read or parsed. passesProfile needs only a
    // non-empty result.
    const auto collections = platform::parseReportDescriptor(*desc);
    if (!collections)
        return std::nullopt;
    // One node may carry several top-level collections; the profile's usage picks one.
    return UsageTest ? platform::hidCaps(*collections, UsagePage, Usage) : platform::hidCaps(*collections);
}

bool CHIDDevice::passesProfile(platform::HidHandle& h)
{
    // A non-zero VendorProductTest turns the id test on. If the attributes cannot be read, the
    // device does not pass.
    if (VendorProductTest) {
        const auto a = h.attributes();
        if (!a || a->vendorId != VendorId || a->productId != ProductId)
            return false;
    }
    if (!matchString(h, platform::HidString::Product, ProductCount, ProductTemplate) ||
        !matchString(h, platform::HidString::Manufacturer, ManufacturerCount, ManufacturerTemplate) ||
        !matchString(h, platform::HidString::Serial, SerialCount, SerialTemplate))
        return false;
    return !UsageTest || caps(h);
}

std::unique_ptr<platform::HidHandle> CHIDDevice::OpenMatching(const std::string& path, bool* busy)
{
    // busy is cleared first, so every outcome other than a held, matching device leaves it false.
    if (busy)
        *busy = false;
    platform::HidOpenFailure why = platform::HidOpenFailure::None;
    auto h = system_.open(path, &why);
    if (!h) {
        // A held device is looked at without disturbing its holder: a reader in use is still
        // a reader, and no reason to look for another elsewhere.
        if (busy && why == platform::HidOpenFailure::Busy) {
            const auto peeked = system_.peek(path);
            *busy = peeked && passesProfile(*peeked);
        }
        return nullptr;
    }
    // A handle that opens but fails the profile is dropped here.
    return passesProfile(*h) ? std::move(h) : nullptr;
}

int CHIDDevice::CountDevices()
{
    int n = 0;
    std::string path;
    for (int i = 0; GetDevicePath(i, path); ++i) {
        bool busy = false;
        // Each matching device is opened and released in turn. Held devices count too, so the
        // total agrees with Open's positions.
        if (OpenMatching(path, &busy) || busy)
            ++n;
    }
    return n;
}

std::uint8_t CHIDDevice::Open(int position, std::uint32_t buffers)
{
    if (openFlag_)
        return kHidAlreadyOpen;
    int matches = 0;
    std::string path;
    for (int i = 0; GetDevicePath(i, path); ++i) {
        bool busy = false;
        auto h = OpenMatching(path, &busy);
        if (!h && !busy)
            continue;
        // After the wanted device is open, later candidates still count but are dropped. For
        // example, with position 1 and interfaces A (matches), B (held) and C: A is match 0 and is
        // skipped, and B is match 1, so the result is kHidBusy.
        if (matches++ != position || openFlag_)
            continue;
        if (busy)
            return kHidBusy;
        handle_ = std::move(h);
        openFlag_ = true;
        gone_ = false;
        // The lengths stay 0 when there are no caps or a field reads 0. The queue length is asked
        // for only when the caps are known; otherwise it keeps the value Reset gave it.
        if (const auto c = caps(*handle_)) {
            if (c->inputLength)
                inputLength_ = c->inputLength;
            if (c->outputLength)
                outputLength_ = c->outputLength;
            if (c->featureLength)
                featureLength_ = c->featureLength;
            inputBuffers_ = static_cast<std::uint32_t>(handle_->inputQueueLength());
            // The queue is enlarged only when more buffers are asked for than the device reports
            // and the enlargement succeeds. Otherwise the reported number stands.
            if (buffers != 0 && inputBuffers_ != 0 && inputBuffers_ < buffers && handle_->setInputQueueLength(buffers))
                inputBuffers_ = buffers;
        }
    }
    // kHidNoDevice when fewer than position + 1 devices match.
    return openFlag_ ? kHidOk : kHidNoDevice;
}

bool CHIDDevice::IsOpen()
{
    // Repairs the state when the open flag is set but the handle is missing.
    if (openFlag_ && !handle_)
        Reset();
    return openFlag_ && handle_;
}

std::uint8_t CHIDDevice::Close()
{
    if (!openFlag_)
        return kHidNotOpen;
    const bool valid = handle_ != nullptr;
    // The state is reset even when the handle was already lost. The caller only learns of it from
    // kHidBadHandle.
    Reset();
    return valid ? kHidOk : kHidBadHandle;
}

std::uint8_t CHIDDevice::SetFeature(std::span<const std::uint8_t> buffer, std::size_t length)
{
    if (!openFlag_ || !handle_)
        return kHidNotOpen;
    if (length == 0 || length > buffer.size())
        return kHidBufferCheck;
    return handle_->setFeature(buffer.data(), length) ? kHidOk : kHidSystemError;
}

std::uint8_t CHIDDevice::GetFeature(std::span<std::uint8_t> buffer, std::size_t length)
{
    if (!openFlag_ || !handle_)
        return kHidNotOpen;
    // A length of 0 would clear everything behind the buffer; one past it, memory not ours.
    if (length == 0 || length > buffer.size())
        return kHidBufferCheck;
    // Byte 0 is left alone because it carries the report id.
    std::fill(buffer.begin() + 1, buffer.begin() + static_cast<std::ptrdiff_t>(length), 0);
    return handle_->getFeature(buffer.data(), length) ? kHidOk : kHidSystemError;
}

std::uint8_t CHIDDevice::ReadInput(std::span<std::uint8_t> buffer, std::size_t length, std::uint32_t count,
                                   std::size_t& received)
{
    // The product is taken in 64 bits so a large count cannot overflow. For example, an input
    // length of 9 with count 3 needs a length of at least 27.
    const std::uint64_t need = static_cast<std::uint64_t>(inputLength_) * count;
    if (length == 0 || length > buffer.size() || length < need || count > inputBuffers_)
        return kHidBufferCheck;
    // The buffer is cleared before the open check, so the caller sees zeros even on kHidNotOpen.
    std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length), 0);
    if (!IsOpen())
        return kHidNotOpen;
    // The driver hands out one report per read: `count` reads, each given what is left of the
    // time-out's whole span.
    std::size_t total = 0;
    // A count of 0 still makes one read, sized to the whole length.
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
        std::size_t got = 0;
        // kInfinite becomes -1, and any other value is capped at the largest int.
        const int timeout =
            ReadTimeout == kInfinite ? -1 : static_cast<int>(std::min<std::uint32_t>(ReadTimeout, 0x7FFFFFFF));
        // With several reports each read gets one report-sized slot; with one report it gets the
        // whole length.
        const std::size_t slot = count > 1 ? inputLength_ : length;
        switch (handle_->readInput(buffer.data() + total, std::min(slot, length - total), timeout, &got)) {
        case platform::HidRead::Ok: total += got; break;
        case platform::HidRead::TimedOut:
        case platform::HidRead::Cancelled: return kHidTimeout;
        // deviceGone() reports this flag. A cancelled read is reported as kHidTimeout, the same as
        // a time-out.
        case platform::HidRead::Gone: gone_ = true; return kHidSystemError;
        case platform::HidRead::Failed: return kHidSystemError;
        }
    }
    received = total;
    return kHidOk;
}

std::uint8_t CHIDDevice::GetInputReport(std::span<std::uint8_t> buffer, std::size_t length)
{
    if (length < inputLength_ || length == 0 || length > buffer.size())
        return kHidBufferCheck;
    std::fill(buffer.begin() + 1, buffer.begin() + static_cast<std::ptrdiff_t>(length), 0);
    if (!IsOpen())
        return kHidNotOpen;
    // Asks for exactly the descriptor's input length, with byte 0 keeping the caller's report id.
    return handle_->getInputReport(buffer.data(), inputLength_) ? kHidOk : kHidSystemError;
}

void CHIDDevice::cancelRead()
{
    // Does nothing when no device is open.
    if (handle_)
        handle_->cancelRead();
}

const char* hidResultText(std::uint8_t code)
{
    switch (code) {
    case kHidOk: return "success";
    case kHidNoDevice: return "no matching device";
    case kHidNotOpen: return "no device is open";
    case kHidAlreadyOpen: return "a device is already open";
    case kHidTimeout: return "the read timed out";
    case kHidSystemError: return "the device refused the request";
    case kHidBusy: return "another program holds the device";
    case kHidBadHandle: return "the device handle was lost";
    case kHidBufferCheck: return "the buffer does not fit the report";
    // Any code outside the HidResult values lands here.
    default: return "unknown result";
    }
}

}  // namespace zelk::hidsetup
