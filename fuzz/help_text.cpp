// A help file as the issuers and the HID setup show it: RTF in code page 1251 turned into the
// page's HTML, and code page 1251 text turned into UTF-8.
#include <string_view>

#include "zelk/common/code_page.h"
#include "zelk/common/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zelk::common::rtfToHtml(text);
    zelk::common::cp1251ToUtf8(text);
    return 0;
}
