/*
 * Rings the terminal bell by writing BEL to standard error, only when standard error is a
 * terminal.
 */
#include "zelk/platform/alert_sound.h"

#include <unistd.h>

namespace zelk::platform {

void alertSound()
{
    if (::isatty(STDERR_FILENO)) [[maybe_unused]]
        auto beep = ::write(STDERR_FILENO, "\a", 1);
}

}  // namespace zelk::platform
