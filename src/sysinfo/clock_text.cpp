/*
 * Splits a typed time or date into three numbers and completes a two-digit year. It checks form
 * only: 99:99:99 parses, so ranges are for the caller to judge.
 */
#include "sysinfo/clock_text.h"

#include <algorithm>

#include "platform/base/ascii.h"

namespace {

constexpr int TWO_DIGIT_YEARS_FROM = 1900;
constexpr int TWO_DIGIT_YEAR_LIMIT = 100;

// Any of them may stand in either place: 23-16-42 is a time, 06:09:92 a date.
bool is_clock_separator(char c) {
    return c == '\\' || c == '/' || c == ':' || c == '-';
}

bool number_field(std::string_view digits, std::size_t capacity, int& value) {
    // The length limit also keeps the sum below within an int, as the longest field has six
    // digits. An empty field passes all_of and gives 0.
    if (digits.size() > capacity || !std::all_of(digits.begin(), digits.end(), ascii_digit)) {
        return false;
    }
    value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return true;
}

}  // namespace

bool clock_text_parse(std::string_view text, ClockNumbers& numbers) {
    // Exactly two separators means the text is not empty, so text[0] exists, and both searches
    // below find one. For "6/9/92" they stand at 1 and 3, giving 6, 9 and 92.
    if (std::count_if(text.begin(), text.end(), is_clock_separator) != 2) return false;
    if (!ascii_digit(text[0])) return false;
    const std::size_t first =
        std::find_if(text.begin(), text.end(), is_clock_separator) - text.begin();
    const std::size_t second =
        std::find_if(text.begin() + first + 1, text.end(), is_clock_separator) - text.begin();
    return number_field(text.substr(0, first), CLOCK_FIRST_DIGITS, numbers.first) &&
           number_field(text.substr(first + 1, second - first - 1), CLOCK_SECOND_DIGITS,
                        numbers.second) &&
           number_field(text.substr(second + 1), CLOCK_THIRD_DIGITS, numbers.third);
}

int clock_date_year(int third) {
    // 99 becomes 1999 and an empty field 1900, while 100 stays 100.
    return third < TWO_DIGIT_YEAR_LIMIT ? third + TWO_DIGIT_YEARS_FROM : third;
}
