/*
 * Plays the user's default system alert sound through MessageBeep.
 */
#include "zelk/platform/alert_sound.h"

#include <windows.h>

namespace zelk::platform {

void alertSound()
{
    MessageBeep(MB_OK);
}

}  // namespace zelk::platform
