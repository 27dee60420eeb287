#pragma once
// The Gregorian leap rule, one for the clock setting, the date checks and
// the time specifications, so they never disagree about a 29 February.

constexpr bool calendar_leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}
