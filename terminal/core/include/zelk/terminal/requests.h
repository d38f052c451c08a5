#pragma once
// The terminal builds its requests with the shared builders.
#include "zelk/link/requests.h"
#include "zelk/terminal/mifare_blocks.h"
#include "zelk/terminal/request.h"

namespace zelk::terminal {

using link::requests::KeyType;
namespace requests = link::requests;

}  // namespace zelk::terminal
