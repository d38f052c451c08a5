#pragma once
// The card layers and flows talk to the reader through the shared link's Transactor.
#include "zelk/readerlink/transactor.h"

namespace zelk::issuer {

using readerlink::kFrameBufferSize;
using readerlink::kLinkFailure;
using readerlink::Transactor;

}  // namespace zelk::issuer
