#pragma once
// A file's modification time as DOS packs it, together with the host's exact
// time so that a copy keeps it to the nanosecond.

#include <cstdint>

struct FileTime {
    std::uint16_t date = 0;    // (year - 1980) << 9 | month << 5 | day
    std::uint16_t time = 0;    // hour << 11 | minute << 5 | seconds / 2
    std::int64_t seconds = 0;  // host time since the epoch
    std::int32_t nanoseconds = 0;
};

// The packed local date and time of a host time. Times before 1980 count as
// 1 January 1980 00:00:00, times after 2107 as 31 December 2107 23:59:58.
void dos_pack_time(std::int64_t seconds, std::uint16_t& date, std::uint16_t& time);

FileTime file_time_from_host(std::int64_t seconds, std::int32_t nanoseconds);
// The packed fields read as local time; the host time is their moment.
FileTime file_time_from_dos(std::uint16_t date, std::uint16_t time);
