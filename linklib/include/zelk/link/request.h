#pragma once
#include <cstdint>

#include "zelk/common/bytes.h"

namespace zelk::link {

// One reader request: the command code and its data bytes.
struct Request {
    std::uint8_t command = 0;
    Bytes data;
};

}  // namespace zelk::link
