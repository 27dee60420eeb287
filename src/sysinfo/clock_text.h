#pragma once
// What TIME (SET) and DATE (SET) make of the typed text, apart from the
// dialog, so that it can be tested and fuzzed without a screen or a clock.

#include <cstddef>
#include <string_view>

// Field buffers, in digits; a longer field is refused as a wrong format.
inline constexpr std::size_t CLOCK_FIRST_DIGITS = 2, CLOCK_SECOND_DIGITS = 2,
                             CLOCK_THIRD_DIGITS = 6;

// The three number fields of the typed text.
struct ClockNumbers {
    int first = 0;
    int second = 0;
    int third = 0;
};

// Two separators (any of \ / : -), a digit first, digits only in the fields;
// the second and third fields may be empty (0). False for any other text;
// numbers may then hold part of a field.
bool clock_text_parse(std::string_view text, ClockNumbers& numbers);

// The year a typed date's third field names: 80 and 1980 are both 1980.
int clock_date_year(int third);
