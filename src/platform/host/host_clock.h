#pragma once
// The date and time of day: the host's local clock, read and set. Tests put a
// clock of their own in its place, so no test touches the machine's clock.

#include <string>

struct LocalTime {
    int year = 0;  // four digits
    int month = 0;
    int day = 0;
    int weekday = 0;  // 0 = Sunday
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int hundredths = 0;
};

inline constexpr int CLOCK_SET = 0;
inline constexpr int CLOCK_REFUSED = -1;        // the value is not a time or date the clock takes
inline constexpr int CLOCK_NOT_PERMITTED = -2;  // the host would not let us; the reason says why

class HostClock {
  public:
    virtual ~HostClock() = default;
    virtual LocalTime now() = 0;
    // The date stays. Pre: the values passed dos_set_time's checks.
    virtual int set_time(int hours, int minutes, int seconds, int hundredths,
                         std::string& reason) = 0;
    // The time of day stays. Pre: the values passed dos_set_date's checks.
    virtual int set_date(int year, int month, int day, std::string& reason) = 0;
};

// The clock in use: the host's own until a test installs another.
HostClock& host_clock();
// Not owned; nullptr puts back the host's own.
void set_host_clock(HostClock* clock);

// The set-time and set-date services: a value outside the ranges DOS takes
// (hours 0-23, minutes and seconds 0-59, hundredths 0-99; years 1980-2099 and
// real calendar dates) is refused with CLOCK_REFUSED before the clock is
// asked; otherwise the clock's own result.
int dos_set_time(int hours, int minutes, int seconds, int hundredths, std::string& reason);
int dos_set_date(int year, int month, int day, std::string& reason);
