#pragma once
// What a card operation of the issuers ended in: success, the card's own status byte, the
// failing reader command's result, or one of the card layers' own codes. Those share byte
// values with the reader link's results (0x06, 0xF3..0xF6), so a result is a type of its own:
// a byte becomes one only where a card layer has judged it (the explicit constructor), never by
// being returned or assigned. Read as a byte it is the code windows and command lines show.
#include <cstdint>

namespace zelk::issuer {

class CardResult {
public:
    constexpr CardResult() = default;
    constexpr explicit CardResult(std::uint8_t code) : code_(code) {}

    constexpr std::uint8_t code() const { return code_; }
    constexpr operator std::uint8_t() const { return code_; }
    friend constexpr bool operator==(CardResult, CardResult) = default;

private:
    std::uint8_t code_ = 0;
};

}  // namespace zelk::issuer
