#pragma once
// The terminal's reader link for fuzz targets: every exchange is answered from the input with
// an answer code (mostly 0) and up to 300 bytes; as the link library does, data come only with
// code 0, and the end of the input is a reader that no longer answers.
#include <algorithm>
#include <fuzzer/FuzzedDataProvider.h>

#include "zelk/terminal/reader_link.h"

namespace zelk::fuzz {

class FuzzedReaderLink final : public terminal::ReaderLink {
public:
    explicit FuzzedReaderLink(FuzzedDataProvider& in) : in_(in) {}
    bool setPortParams(TComInfo) override { return true; }
    bool setIPParams(std::int32_t, const sockaddr_in&) override { return true; }
    void setTimeouts(TComInfo) override {}
    void setProtocolParams(TProtocolInfo) override {}
    std::uint8_t io(std::uint8_t, std::uint8_t, std::int32_t, const std::uint8_t*, std::int32_t* answerLen,
                    std::uint8_t* answer) override
    {
        *answerLen = 0;
        if (in_.remaining_bytes() == 0)
            return 0xFF;
        const auto code = in_.ConsumeBool() ? std::uint8_t{0} : in_.ConsumeIntegral<std::uint8_t>();
        const auto bytes = in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 300));
        if (code == 0) {
            std::copy(bytes.begin(), bytes.end(), answer);
            *answerLen = static_cast<std::int32_t>(bytes.size());
        }
        return code;
    }

private:
    FuzzedDataProvider& in_;
};

}  // namespace zelk::fuzz
