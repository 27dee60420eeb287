/*
 * Reads the system's monotonic clocks and folds seconds and nanoseconds into whole milliseconds,
 * so only differences between readings mean anything.
 */
#include "platform/base/clock.h"

#include <time.h>

std::int64_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::int64_t coarse_monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
