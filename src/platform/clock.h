#pragma once
#include <cstdint>

// Milliseconds of a clock that never jumps (not the time of day).
std::int64_t monotonic_ms();
