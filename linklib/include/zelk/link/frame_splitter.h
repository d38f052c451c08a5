#pragma once
// Cuts request frames out of an incoming byte stream: 0xFD starts a frame anew, 0xFE ends it,
// anything outside a frame is line noise.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zelk/link/frame.h"

namespace zelk::link {

class FrameSplitter {
public:
    // Longer frames are dropped whole, so garbage cannot make the buffer grow without bound.
    explicit FrameSplitter(std::size_t maxFrame = 1024) : max_(maxFrame) {}

    // The frames completed by `bytes`, each from 0xFD to 0xFE inclusive.
    std::vector<Bytes> feed(ByteView bytes);
    void reset()
    {
        inFrame_ = false;
        buf_.clear();
    }
    std::size_t dropped() const { return dropped_; }

private:
    std::size_t max_;
    bool inFrame_ = false;
    Bytes buf_;
    std::size_t dropped_ = 0;
};

}  // namespace zelk::link
