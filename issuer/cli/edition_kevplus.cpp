/*
 * Gives kevplus-cli its Plus edition: 16-byte AES keys, the kevplus window's cards, and the
 * Plus-only commands.
 */
#include "edition.h"

namespace zelk::issuer::cli {

const Edition& ThisEdition()
{
    static const Edition edition{"kevplus-cli", "kevplus", CardFamily::Plus, 16,
                                 "11.22.33.44-55.66.77.88-99.AA.BB.CC-DD.EE.F0.01"};
    return edition;
}

}  // namespace zelk::issuer::cli
