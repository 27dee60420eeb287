#pragma once
// A typed time specification ("+3", "=0", ">10/01/91", "<10/01/91",
// "10/01/91-10/15/91") read into a TimeFilter, or the reason it is refused.
// No screen, no keys, no clock: today comes in as a day number.

#include <cstddef>
#include <string>
#include <string_view>

#include "records/operation_params.h"

// Each refusal has its own box in the step.
enum class TimeSpecRefusal {
    none,
    invalid_format,  // validation message 1, "INVALID FORMAT!"
    first_invalid,   // the single date, or the first of a range
    first_later,     // later than today
    before_1980,     // either date
    second_invalid,
    second_later,
    order,  // the second date is not after the first
};

// The dates as typed are kept this long for the messages.
inline constexpr std::size_t TIME_SPEC_FIRST_TEXT_LIMIT = 11;
inline constexpr std::size_t TIME_SPEC_SECOND_TEXT_LIMIT = 12;

struct TimeSpecParse {
    TimeSpecRefusal refusal = TimeSpecRefusal::none;
    // Accepted: time_filter_on 1 and the form's fields. An empty text (no
    // specification) and a refused one: time_filter_on 0, nothing else set.
    // today is the one given, always.
    TimeFilter filter;
    // The single or first date as typed (up to a "-"), and the second date
    // (after it, without the blank cell the message puts before it); empty
    // when the parse did not get that far.
    std::string first_text;
    std::string second_text;
};

// Pre: today is a day number, as day_number gives for a year from 1900.
TimeSpecParse time_spec_parse(std::string_view text, int today);

// Days counted from 1 January 1980 = day 1, leap years as the calendar has
// them. The year counts from 1900 (92 is 1992, 101 is 2001).
int day_number(int month, int day, int year);
