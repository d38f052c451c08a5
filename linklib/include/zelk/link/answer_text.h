#pragma once
#include "zelk/link/protocol.h"

namespace zelk::link {

using protocol::answerText;

}  // namespace zelk::link
