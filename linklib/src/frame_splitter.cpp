/*
 * Cuts a byte stream into frames across feed calls: kStart opens or restarts a buffer, kEnd emits
 * it, bytes outside a frame are skipped, and a frame exceeding max_ bytes is dropped and counted.
 */
#include "zelk/link/frame_splitter.h"

namespace zelk::link {

std::vector<Bytes> FrameSplitter::feed(ByteView bytes)
{
    std::vector<Bytes> frames;
    for (std::uint8_t b : bytes) {
        if (b == kStart) {
            inFrame_ = true;
            buf_.assign(1, b);
            continue;
        }
        if (!inFrame_)
            continue;
        if (buf_.size() >= max_) {
            ++dropped_;
            reset();
            continue;
        }
        buf_.push_back(b);
        if (b == kEnd) {
            frames.push_back(std::move(buf_));
            reset();
        }
    }
    return frames;
}

}  // namespace zelk::link
