// A keyboard-emulation reader's configuration: the 128-byte record as a reader returns it,
// shown in the window's fields and built back; and a record file as lvd_um-cli reads it, which
// written out again reads back to the same record.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "zelk/hidsetup/config_record.h"
#include "zelk/hidsetup/record_file.h"

using namespace zelk::hidsetup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        ConfigRecord record{};
        const auto bytes = in.ConsumeBytes<std::uint8_t>(record.size());
        std::copy(bytes.begin(), bytes.end(), record.begin());
        BuildConfigRecord(ShowConfigRecord(record));
        return 0;
    }
    RecordFileError error;
    const auto record = parseRecordFile(in.ConsumeRemainingBytesAsString(), error);
    if (!record)
        return 0;
    const auto again = parseRecordFile(formatRecordFile(*record), error);
    if (!again || *again != *record)
        __builtin_trap();
    return 0;
}
