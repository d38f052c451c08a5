#pragma once

namespace zelk::platform {

// Sounds the user's alert: the system's beep on Windows; elsewhere the terminal's bell when
// standard error is a terminal, and nothing when it is not.
void alertSound();

}  // namespace zelk::platform
