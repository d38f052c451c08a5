#pragma once
// The configuration record as a text file a person can read and diff, for keeping a site's
// settings and applying them to many readers:
//
//   # lvd_um configuration record, written by lvd_um
//   version 12            the reader's own; written out for reference, ignored when loaded
//   jumpers 01
//   identifier "DOOR-1"
//   autorepeat 0          0..255, steps of 0.1 s; 0 off
//   wakeup-timeout 6      0..15, steps of 0.25 s
//   no-rs232 no           yes | no
//   no-keyboard no
//   no-wakeup no
//   low-power no
//   template "%01.D"
//   # end of the record
//
// Texts are UTF-8 in double quotes and must fit the record in windows-1251 (8 and 112 bytes);
// \" and \\ stand for themselves, \xHH for one record byte (control characters and bytes
// without a character are written that way). A key may be left out (its default applies) but
// not given twice, and a file must give one at least; '#' starts a comment. A file that begins
// with the writer's first line must end with its closing line: without it the file was cut on
// its way, and the keys it lost would blank the reader's settings.
#include <optional>
#include <string>
#include <string_view>

#include "zelk/hidsetup/config_record.h"

namespace zelk::hidsetup {

struct RecordFileError {
    int line = 0;  // 1-based
    std::string reason;
};

inline constexpr std::string_view kRecordFileFirstLine = "# lvd_um configuration record, written by lvd_um";
inline constexpr std::string_view kRecordFileClosingLine = "# end of the record";

std::string formatRecordFile(const ConfigRecord& record);
// The record the file describes, with version and jumpers 0 as a host writes them.
std::optional<ConfigRecord> parseRecordFile(std::string_view text, RecordFileError& error);
// Saves the record file at `path` whole or not at all; false with the reason in `why`.
bool saveRecordFile(const std::string& path, const ConfigRecord& record, std::string& why);

}  // namespace zelk::hidsetup
