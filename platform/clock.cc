/*
 * Now returns the fixed time that SetClock stored, or time(nullptr) after ClearClock or when no
 * time was ever set.
 */
#include "platform/clock.h"

#include <optional>

namespace platform {
namespace {
std::optional<time_t> fixed_time;
}

time_t Now() { return fixed_time ? *fixed_time : time(nullptr); }
void SetClock(time_t when) { fixed_time = when; }
void ClearClock() { fixed_time.reset(); }

}  // namespace platform
