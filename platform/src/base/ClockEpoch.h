#pragma once
// Counts the times the tick clock jumped (a test's fake clock turned on or off), so timers set
// before a jump know their due times no longer apply.
#include <cstdint>

namespace platform::base {

uint64_t ClockEpoch();

}  // namespace platform::base
