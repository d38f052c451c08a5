#pragma once
// A random source that repeats itself, so a failing run can be run again as it was.
#include <cstdint>
#include <random>
#include <span>

#include "zelk/issuer/plus_card_access.h"

namespace zelk::issuer::testing {

class SeededRandom final : public RandomSource {
public:
    explicit SeededRandom(unsigned seed) : engine_(seed) {}
    void Fill(std::span<std::uint8_t> bytes) override
    {
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(engine_());
    }

private:
    std::mt19937 engine_;
};

}  // namespace zelk::issuer::testing
