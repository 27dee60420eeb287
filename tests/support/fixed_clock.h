#pragma once
// 14:05:09 on Monday 6 January 1992, for the flows that write a log's date
// line: no test reads the machine's clock, and none may set it.

#include <string>

#include "platform/host/host_clock.h"

struct FixedClock final : HostClock {
    LocalTime now() override { return {1992, 1, 6, 1, 14, 5, 9, 0}; }
    int set_time(int, int, int, int, std::string&) override { return CLOCK_NOT_PERMITTED; }
    int set_date(int, int, int, std::string&) override { return CLOCK_NOT_PERMITTED; }
};
