/*
 * Splits a byte stream into frames that run from a start byte through an end byte; a partial frame
 * stays in buf_ between feed calls.
 */
#include "zelk/readersim/frame_splitter.h"

#include "zelk/link/frame.h"

namespace zelk::sim {

std::vector<Bytes> FrameSplitter::feed(ByteView bytes)
{
    std::vector<Bytes> frames;
    for (std::uint8_t b : bytes) {
        // A start byte restarts the frame even in the middle of one, which throws away what had
        // been gathered.
        if (b == link::kStart) {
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
        if (b == link::kEnd) {
            frames.push_back(std::move(buf_));
            reset();
        }
    }
    return frames;
}

}  // namespace zelk::sim
