/*
 * Gives kev-cli its Classic edition: six-byte sector keys, for the kev window's cards.
 */
#include "edition.h"

namespace zelk::issuer::cli {

const Edition& ThisEdition()
{
    static const Edition edition{"kev-cli", "kev", CardFamily::Classic, 6, "11.22.33.44.55.66"};
    return edition;
}

}  // namespace zelk::issuer::cli
