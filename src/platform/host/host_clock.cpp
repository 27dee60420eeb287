/*
 * Reads and sets the time of day through a replaceable clock. The DOS services check their ranges
 * first, then pass the values to the installed clock, or to the host's own when none is installed.
 * The host's clock takes the present local time, replaces either the date or the time of day, and
 * converts the result back to a moment for the system. A bad value and an objection by the host
 * come back as different codes.
 */
#include "platform/host/host_clock.h"

#include <errno.h>
#include <time.h>

#include <cstring>

#include "platform/base/calendar.h"
#include "platform/base/module_state.h"

namespace {

constexpr int FIRST_YEAR = 1980, LAST_YEAR = 2099;
constexpr long NANOSECONDS_PER_HUNDREDTH = 10'000'000;
constexpr const char* NO_RIGHTS_REASON = "Only an administrator may set the clock.";

// The month indexes the table, so it must already be known to be 1 to 12.
int month_length(int year, int month) {
    static constexpr int LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && calendar_leap_year(year) ? 29 : LENGTHS[month - 1];
}

class LinuxHostClock : public HostClock {
  public:
    LocalTime now() override {
        timespec moment{};
        clock_gettime(CLOCK_REALTIME, &moment);
        tm local{};
        localtime_r(&moment.tv_sec, &local);
        LocalTime time;
        time.year = local.tm_year + 1900;
        time.month = local.tm_mon + 1;
        time.day = local.tm_mday;
        time.weekday = local.tm_wday;
        time.hours = local.tm_hour;
        time.minutes = local.tm_min;
        // A leap second stays in its minute.
        time.seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
        // Truncates, so 999,999,999 ns gives 99 and never 100.
        time.hundredths = static_cast<int>(moment.tv_nsec / NANOSECONDS_PER_HUNDREDTH);
        return time;
    }

    int set_time(int hours, int minutes, int seconds, int hundredths,
                 std::string& reason) override {
        tm wanted = local_now();
        wanted.tm_hour = hours;
        wanted.tm_min = minutes;
        wanted.tm_sec = seconds;
        return apply(wanted, hundredths, true, reason);
    }

    int set_date(int year, int month, int day, std::string& reason) override {
        tm wanted = local_now();
        wanted.tm_year = year - 1900;
        wanted.tm_mon = month - 1;
        wanted.tm_mday = day;
        // The date change starts at hundredth 0, because local_now delivers whole seconds only.
        return apply(wanted, 0, false, reason);
    }

  private:
    static tm local_now() {
        const time_t seconds = time(nullptr);
        tm local{};
        localtime_r(&seconds, &local);
        return local;
    }

    // mktime moves a moment the local calendar lacks (a day past the month's
    // end, a time in a clock-change gap); such a value is refused, not moved.
    // A new date keeps the time of day even where that moves it.
    static int apply(const tm& wanted, int hundredths, bool exact_time, std::string& reason) {
        tm normal = wanted;
        // The flag copied from the present moment may not fit the wanted one: a summer flag on a
        // January date would shift the hour. With -1, mktime decides afresh.
        normal.tm_isdst = -1;
        const time_t seconds = mktime(&normal);
        // mktime rewrites its argument, so a difference from the untouched copy shows a move: 31
        // April would come back as 1 May.
        const bool date_moved = normal.tm_year != wanted.tm_year ||
                                normal.tm_mon != wanted.tm_mon || normal.tm_mday != wanted.tm_mday;
        const bool time_moved = normal.tm_hour != wanted.tm_hour ||
                                normal.tm_min != wanted.tm_min || normal.tm_sec != wanted.tm_sec;
        if (seconds == static_cast<time_t>(-1) || date_moved || (exact_time && time_moved)) {
            return CLOCK_REFUSED;
        }
        const timespec moment{seconds, hundredths * NANOSECONDS_PER_HUNDREDTH};
        if (clock_settime(CLOCK_REALTIME, &moment) == 0) return CLOCK_SET;
        if (errno == EINVAL) return CLOCK_REFUSED;
        // The reason is written on this path only; the other results leave the caller's string as
        // it was.
        reason = errno == EPERM || errno == EACCES ? NO_RIGHTS_REASON : std::strerror(errno);
        return CLOCK_NOT_PERMITTED;
    }
};

HostClock* installed_clock = nullptr;
// The last function makes the pointer non-null yet keeps the same clock in use, as host_clock()
// returns the host's own when none is installed.
ModuleRecords records(
    "platform/host/host_clock", "records installed_clock", [] { installed_clock = nullptr; },
    [] { return installed_clock == nullptr; }, [] { installed_clock = &host_clock(); });

}  // namespace

HostClock& host_clock() {
    static LinuxHostClock own;
    return installed_clock != nullptr ? *installed_clock : own;
}

void set_host_clock(HostClock* clock) {
    installed_clock = clock;
}

int dos_set_time(int hours, int minutes, int seconds, int hundredths, std::string& reason) {
    // Second 60 is refused too, so a leap second cannot be set.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
        hundredths < 0 || hundredths > 99) {
        return CLOCK_REFUSED;
    }
    return host_clock().set_time(hours, minutes, seconds, hundredths, reason);
}

int dos_set_date(int year, int month, int day, std::string& reason) {
    // The month test must come before month_length: || stops at the first true condition, which
    // keeps the table index in range.
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 ||
        day > month_length(year, month)) {
        return CLOCK_REFUSED;
    }
    return host_clock().set_date(year, month, day, reason);
}
