#pragma once
#include <cstdint>
#include <string>

namespace zelk::link {

// The user-facing text of an answer code, as every tool of the suite shows it.
std::string answerText(std::uint8_t code);

}  // namespace zelk::link
