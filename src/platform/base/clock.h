#pragma once
#include <cstdint>

// Milliseconds of a clock that never jumps (not the time of day).
std::int64_t monotonic_ms();
// The same clock read cheaply, up to a scheduler tick behind: for intervals of
// tens of milliseconds checked on every change of the screen.
std::int64_t coarse_monotonic_ms();
