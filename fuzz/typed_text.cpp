// Text typed into the terminal's boxes and read from its settings: hexadecimal bytes of a
// fixed count or up to a limit, decimal and 32-bit numbers, the hexadecimal scanner under each
// syntax the tools use; and the hex text of bytes read back.
#include <array>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

#include "zelk/common/hex.h"
#include "zelk/common/numbers.h"
#include "zelk/terminal/hex_text.h"

using namespace zelk;
using namespace zelk::terminal;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::string text = in.ConsumeRemainingBytesAsString();

    std::array<std::uint8_t, 64> bytes{};
    ParseHexBytes(text, bytes.data(), count);
    std::size_t stored = 0;
    if (ParseHexUpTo(text, bytes.data(), count, stored) == ParseResult::Ok && stored > count)
        __builtin_trap();
    ParseDecimal(text);
    parseUnsigned32(text);
    FirstLine(text);
    if (const auto parsed = HexToStr(text)) {
        // What the box shows again parses to the same bytes.
        if (HexToStr(StrToHex(*parsed)) != parsed)
            __builtin_trap();
    }
    for (const common::HexSyntax& syntax :
         {common::HexSyntax{}, common::HexSyntax{" .-:", "\r\n;", true, common::HexSyntax::LoneDigit::Drop},
          common::HexSyntax{" ", {}, false, common::HexSyntax::LoneDigit::Byte}}) {
        const common::HexScan scan = common::scanHex(text, syntax, count);
        if (scan.bytes.size() > count || scan.consumed > text.size())
            __builtin_trap();
    }
    std::uint32_t number = 0;
    common::parseUnsignedInto(text, number);
    return 0;
}
