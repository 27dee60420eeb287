#include "engine/time_spec_parse.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/base/calendar.h"

namespace {

// Days before each month in a common year.
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int MONTH_DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 9999;
constexpr int LAST_DAY_OF_FEBRUARY = 60;  // in a leap year, counted from 1 January

constexpr std::size_t RELATIVE_TEXT_LIMIT = 5;  // the whole text shorter than this
// Field buffers, in digits; a longer field is refused as a wrong format.
constexpr std::size_t MONTH_DIGITS = 2, DAY_DIGITS = 2, YEAR_DIGITS = 6;
constexpr int REDUCED_YEAR_FROM = 1900;
constexpr int FIRST_FULL_YEAR = 1000;  // four digits
constexpr int EARLIEST_YEAR = 80;      // reduced
constexpr char RANGE_MARK = '-';

struct DateFields {
    int month = 0;
    int day = 0;
    int year = 0;
};

int leap_years_through(int year) {
    return year / 4 - year / 100 + year / 400;
}

// The same calendar as validate_date, for a full year of 1980 or later.
bool calendar_date(int full_year, int month, int day) {
    if (full_year > LAST_YEAR || month < 1 || month > 12) return false;
    const int length = month == 2 && calendar_leap_year(full_year) ? 29 : MONTH_DAYS[month - 1];
    return day >= 1 && day <= length;
}

bool is_letter(char c) {
    return ascii_lower(c) != ascii_upper(c);
}

bool is_date_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), ascii_digit);
}

// Empty counts as 0. Pre: digits only, at most 6 of them.
int decimal_value(std::string_view digits) {
    int value = 0;
    for (char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

// Month, separator, day, separator, year; each field digits only, possibly
// empty, and no longer than its buffer.
bool parse_date(std::string_view text, DateFields& date) {
    if (std::count_if(text.begin(), text.end(), is_date_separator) != 2) return false;
    const std::size_t first =
        std::find_if(text.begin(), text.end(), is_date_separator) - text.begin();
    const std::size_t second =
        std::find_if(text.begin() + first + 1, text.end(), is_date_separator) - text.begin();
    const std::string_view month = text.substr(0, first);
    const std::string_view day = text.substr(first + 1, second - first - 1);
    const std::string_view year = text.substr(second + 1);
    if (!all_digits(month) || !all_digits(day) || !all_digits(year)) return false;
    if (month.size() > MONTH_DIGITS || day.size() > DAY_DIGITS || year.size() > YEAR_DIGITS) {
        return false;
    }
    date = {decimal_value(month), decimal_value(day), decimal_value(year)};
    return true;
}

// The day number of an accepted date, or why the date is refused. The
// calendar checks the full year, so 02/29/2000 passes and 02/29/2100 fails.
TimeSpecRefusal check_date(DateFields date, int today, bool first, int& day) {
    // A full year before 1900 is no reduced one: 1899 is not 3799.
    if (date.year >= FIRST_FULL_YEAR && date.year < REDUCED_YEAR_FROM)
        return TimeSpecRefusal::before_1980;
    if (date.year >= REDUCED_YEAR_FROM) date.year -= REDUCED_YEAR_FROM;
    if (date.year < EARLIEST_YEAR) return TimeSpecRefusal::before_1980;
    if (!calendar_date(REDUCED_YEAR_FROM + date.year, date.month, date.day)) {
        return first ? TimeSpecRefusal::first_invalid : TimeSpecRefusal::second_invalid;
    }
    day = day_number(date.month, date.day, date.year);
    if (day > today) return first ? TimeSpecRefusal::first_later : TimeSpecRefusal::second_later;
    return TimeSpecRefusal::none;
}

TimeSpecRefusal parse_relative(std::string_view text, TimeFilter& filter) {
    const std::string_view digits = text.substr(1);
    if (digits.empty() || !all_digits(digits)) return TimeSpecRefusal::invalid_format;
    filter.first_day = filter.today - decimal_value(digits);
    filter.cumulative = text[0] == '+' ? 1 : 0;
    filter.relative = 1;
    return TimeSpecRefusal::none;
}

TimeSpecRefusal parse_single(std::string_view text, TimeFilter& filter, TimeSpecParse& parse) {
    (text[0] == '>' ? filter.after : filter.before) = 1;
    const std::string_view date_text = text.substr(1);
    DateFields date;
    if (!parse_date(date_text, date)) return TimeSpecRefusal::invalid_format;
    parse.first_text = date_text.substr(0, TIME_SPEC_FIRST_TEXT_LIMIT);
    return check_date(date, filter.today, true, filter.first_day);
}

TimeSpecRefusal parse_range(std::string_view text, TimeFilter& filter, TimeSpecParse& parse) {
    const std::size_t mark = text.find(RANGE_MARK);
    if (mark == std::string_view::npos) return TimeSpecRefusal::invalid_format;
    filter.range = 1;
    filter.cumulative = 1;
    const std::string_view first_text = text.substr(0, mark);
    if (std::any_of(first_text.begin(), first_text.end(), is_letter)) {
        return TimeSpecRefusal::invalid_format;
    }
    DateFields first;
    if (!parse_date(first_text, first)) return TimeSpecRefusal::invalid_format;
    parse.first_text = first_text.substr(0, TIME_SPEC_FIRST_TEXT_LIMIT);
    const TimeSpecRefusal refusal = check_date(first, filter.today, true, filter.first_day);
    if (refusal != TimeSpecRefusal::none) return refusal;

    // The second date ends at a further mark; the rest is ignored.
    std::string_view second_text = text.substr(mark + 1);
    second_text = second_text.substr(0, second_text.find(RANGE_MARK));
    DateFields second;
    if (!parse_date(second_text, second)) return TimeSpecRefusal::invalid_format;
    parse.second_text = second_text.substr(0, TIME_SPEC_SECOND_TEXT_LIMIT);
    const TimeSpecRefusal second_refusal =
        check_date(second, filter.today, false, filter.second_day);
    if (second_refusal != TimeSpecRefusal::none) return second_refusal;
    return filter.second_day > filter.first_day ? TimeSpecRefusal::none : TimeSpecRefusal::order;
}

TimeSpecRefusal parse_specification(std::string_view text, TimeFilter& filter,
                                    TimeSpecParse& parse) {
    const char lead = text[0];
    if ((lead == '=' || lead == '+') && text.size() < RELATIVE_TEXT_LIMIT) {
        return parse_relative(text, filter);
    }
    if (lead == '>' || lead == '<') return parse_single(text, filter, parse);
    if (ascii_digit(lead)) return parse_range(text, filter, parse);
    return TimeSpecRefusal::invalid_format;
}

}  // namespace

TimeSpecParse time_spec_parse(std::string_view text, int today) {
    TimeSpecParse parse;
    parse.filter.today = today;
    if (text.empty()) return parse;
    // Filled on the side: a refused text leaves no half-set form behind.
    TimeFilter filter = parse.filter;
    parse.refusal = parse_specification(text, filter, parse);
    if (parse.refusal == TimeSpecRefusal::none) {
        filter.time_filter_on = 1;
        parse.filter = filter;
    }
    return parse;
}

int day_number(int month, int day, int year) {
    const int full_year = REDUCED_YEAR_FROM + year;
    const int before = DAYS_BEFORE_MONTH[std::clamp(month, 1, 12) - 1];
    int leaps = leap_years_through(full_year) - leap_years_through(FIRST_YEAR - 1);
    // This year's leap day has not come yet.
    if (calendar_leap_year(full_year) && before + day <= LAST_DAY_OF_FEBRUARY &&
        !(month == 3 && day == 1)) {
        --leaps;
    }
    return (full_year - FIRST_YEAR) * 365 + before + day + leaps;
}
