// The system clock, settable by tests.
#pragma once

#include <ctime>

namespace platform {

// Current time: the real clock, or the fixed time a test set.
time_t Now();

// Fixes the clock at `when` (tests). ClearClock returns to the real clock.
void SetClock(time_t when);
void ClearClock();

}  // namespace platform
