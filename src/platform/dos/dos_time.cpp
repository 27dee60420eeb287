/*
 * Converts between host seconds and the packed 16-bit DOS date and time, both taken in the host's
 * local time zone. Packing clamps to the years 1980 to 2107 and drops odd seconds, so the exact
 * host seconds and nanoseconds travel beside the packed pair. In the other direction the pair is
 * kept as given and the seconds are derived from it.
 */
#include "platform/dos/dos_time.h"

#include <ctime>

namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;
// Month and day count from 1, so the earliest date is 0x0021, not 0.
constexpr std::uint16_t FIRST_DATE = (1 << 5) | 1;
constexpr std::uint16_t FIRST_TIME = 0;
constexpr std::uint16_t LAST_DATE = ((LAST_YEAR - FIRST_YEAR) << 9) | (12 << 5) | 31;
constexpr std::uint16_t LAST_TIME = (23 << 11) | (59 << 5) | 29;

}  // namespace

void dos_pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time) {
    const std::time_t host = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&host, &local)) {
        // Only a time too far from the epoch for the host's calendar fails.
        date = seconds < 0 ? FIRST_DATE : LAST_DATE;
        time = seconds < 0 ? FIRST_TIME : LAST_TIME;
        return;
    }
    const int year = local.tm_year + 1900;
    if (year < FIRST_YEAR) {
        date = FIRST_DATE;
        time = FIRST_TIME;
    } else if (year > LAST_YEAR) {
        date = LAST_DATE;
        time = LAST_TIME;
    } else {
        // 15 March 2024 packs as 44 << 9 | 3 << 5 | 15 = 0x586F.
        date = static_cast<std::uint16_t>(((year - FIRST_YEAR) << 9) | ((local.tm_mon + 1) << 5) |
                                          local.tm_mday);
        // A leap second (60) stays in the minute.
        const int second = local.tm_sec > 59 ? 59 : local.tm_sec;
        time =
            static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    }
}

FileTime file_time_from_host(std::int64_t seconds, std::int32_t nanoseconds) {
    FileTime result;
    result.seconds = seconds;
    result.nanoseconds = nanoseconds;
    dos_pack_time(seconds, result.date, result.time);
    return result;
}

// Out-of-range fields are carried over by mktime: date 0 means month -1, day 0, hence 30 November
// 1979, while result.date stays 0.
FileTime file_time_from_dos(std::uint16_t date, std::uint16_t time) {
    std::tm local{};
    local.tm_year = FIRST_YEAR + (date >> 9) - 1900;
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    // Has mktime work out whether daylight saving applies on that date.
    local.tm_isdst = -1;
    FileTime result;
    result.date = date;
    result.time = time;
    result.seconds = static_cast<std::int64_t>(std::mktime(&local));
    return result;
}
