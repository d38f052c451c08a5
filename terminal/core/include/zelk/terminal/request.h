#pragma once
// The terminal's requests are the shared ones.
#include "zelk/link/request.h"

namespace zelk::terminal {

using link::Request;

}  // namespace zelk::terminal
