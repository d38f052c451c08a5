#pragma once
// What sets kev-cli and kevplus-cli apart. The command-line sources are the same for both;
// each program is linked with the one edition_*.cpp that defines ThisEdition().
#include <cstddef>

namespace zelk::issuer::cli {

enum class CardFamily { Classic, Plus };

struct Edition {
    const char* program;  // the name in messages and --help
    const char* window;   // the window program whose cards it writes
    CardFamily family;
    std::size_t keyLength;   // bytes of a sector key: 6 (Classic) or 16 (AES)
    const char* keyExample;  // a key as the help shows one
};

const Edition& ThisEdition();

}  // namespace zelk::issuer::cli
