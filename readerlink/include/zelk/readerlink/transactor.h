#pragma once
// What the card layers and flows need from the link: one reader command with the request data
// taken from TxData and the answer left in RxData. The link (ReaderLink) is the real one; tests
// put a scripted one in its place.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "zelk/link/request.h"

namespace zelk::readerlink {

// Result codes of a reader command: 0 data or an ACK, a reader status byte (0x07 reported as
// 0x06), or kLinkFailure.
inline constexpr std::uint8_t kLinkFailure = 0xFF;
inline constexpr std::size_t kFrameBufferSize = 512;

class Transactor {
public:
    virtual ~Transactor() = default;
    // Sends `command` with the first `length` bytes of TxData; on 0 the answer's data are in
    // RxData and its length in RxLength.
    virtual std::uint8_t Transact(std::uint8_t command, std::size_t length) = 0;
    // A built request: its data into TxData, then Transact(). One longer than TxData sends
    // nothing and gives kLinkFailure.
    std::uint8_t Transact(const link::Request& request)
    {
        if (request.data.size() > TxData.size())
            return kLinkFailure;
        std::copy(request.data.begin(), request.data.end(), TxData.begin());
        return Transact(request.command, request.data.size());
    }

    std::array<std::uint8_t, kFrameBufferSize> TxData{};
    std::array<std::uint8_t, kFrameBufferSize> RxData{};
    std::size_t RxLength = 0;
};

}  // namespace zelk::readerlink
