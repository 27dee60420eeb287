#include "engine/time_spec.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "errors/program_state.h"
#include "errors/termination.h"
#include "platform/heap.h"
#include "platform/host_clock.h"
#include "platform/video_memory.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/line_input.h"
#include "screen/screen_helpers.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "services/messages.h"
#include "services/wizard_state.h"
#include "services/wizard_step.h"
#include "ui/key_input.h"

Window* time_spec_help = nullptr;
PopupBox* time_spec_date_box = nullptr;

namespace {

// Days before each month in a common year.
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr int FIRST_YEAR = 1980;
constexpr int LAST_DAY_OF_FEBRUARY = 60;  // in a leap year, counted from 1 January

constexpr int DATE_BOX_TOP = 16, DATE_BOX_LEFT = 20, DATE_BOX_BOTTOM = 21, DATE_BOX_RIGHT = 58;
constexpr int DATE_BOX_FG = 15, DATE_BOX_BG = 0, DATE_BOX_FRAME_FG = 8, DATE_BOX_FRAME_BG = 1;
constexpr int DATE_LINE_ROW = 17, DATE_BOX_LAST_LINE_ROW = 20, DATE_BOX_COLUMN = 21;
constexpr const char* DATE_FORMAT = " System Date: %s %02d/%02d/%02d %02d:%02d:%02d";
constexpr const char* DAY_NAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* DATE_BOX_REMINDER = "   Choose Time/Date Format Above!";
constexpr const char* DATE_BOX_PRESS_KEY = "     Press any key to continue";

constexpr int HELP_TOP = 5, HELP_LEFT = 10, HELP_ROWS = 8, HELP_COLUMNS = 56;
constexpr int HELP_FG = 1, HELP_BG = 3, HELP_FRAME = 2, HELP_FRAME_FG = 14, HELP_FRAME_BG = 1;
struct HelpText {
    int line;
    const char* text;
};
constexpr HelpText HELP_TEXTS[] = {
    {0, "Type +0 or =0  for files created today (0-999) VALID."},
    {1, "+ is cummulative, all files n days ago until today."},
    {2, "= specifies all files n days ago only."},
    {4, ">10/01/91 to choose files SUBSEQUENT TO Oct 1, 1991."},
    {5, "<10/01/91 to choose files PRIOR TO Oct 1, 1991."},
    {6, "10/01/91-10/15/91 to choose files BETWEEN those dates."},
};
constexpr int NO_CHOICE_ROW = 9, NO_CHOICE_COLUMN = 25, NO_CHOICE_FG = 4, NO_CHOICE_BG = 3;
constexpr const char* NO_CHOICE = "PRESS ENTER FOR NO CHOICE";
constexpr int INPUT_ROW = 13, INPUT_COLUMN = 11;

constexpr int ERROR_TOP = 16, ERROR_LEFT = 17, ERROR_ROWS = 5, ERROR_COLUMNS = 43;
constexpr int ERROR_FG = 15, ERROR_BG = 0, ERROR_FRAME = 1, ERROR_FRAME_FG = 0, ERROR_FRAME_BG = 8;
constexpr int ERROR_TITLE_LINE = 0, ERROR_MESSAGE_LINE = 2, ERROR_RESELECT_LINE = 4;
constexpr const char* ERROR_TITLE = "            INVALID DATE/TIME!";
constexpr const char* ERROR_RESELECT = "    Press any key to reselect date/time ";

constexpr int INVALID_FORMAT = 1;  // the validation message

constexpr int RELATIVE_TEXT_LIMIT = 5;  // the whole text shorter than this
// Field buffers, in digits; a longer field is refused as a wrong format.
constexpr std::size_t MONTH_DIGITS = 2, DAY_DIGITS = 2, YEAR_DIGITS = 6;
constexpr std::size_t FIRST_TEXT_LIMIT = 11, SECOND_TEXT_LIMIT = 12;
constexpr int REDUCED_YEAR_FROM = 1900;
constexpr int EARLIEST_YEAR = 80;          // reduced
constexpr char SECOND_DATE_LEAD = '\xff';  // shows as a blank cell
constexpr char RANGE_MARK = '-';

enum class Problem {
    none,
    format,
    first_invalid,
    first_later,
    before_1980,
    second_invalid,
    second_later,
    order,
};

struct DateFields {
    int month = 0;
    int day = 0;
    int year = 0;
};

// The attempt's parse state.
struct Attempt {
    Problem problem = Problem::none;
    std::string first_text;
    std::string second_text;  // with its leading blank cell
};

// Line 2 of the error window: its format takes up to two of the date texts.
struct ProblemText {
    Problem problem;
    const char* format;
    std::string Attempt::*first;
    std::string Attempt::*second;
};

constexpr ProblemText PROBLEM_TEXTS[] = {
    {Problem::first_invalid, " Date %s is invalid ", &Attempt::first_text, &Attempt::first_text},
    {Problem::first_later, " Date %s is later than system date ", &Attempt::first_text,
     &Attempt::first_text},
    {Problem::before_1980, " Date before 01/01/80 ", &Attempt::first_text, &Attempt::first_text},
    {Problem::second_invalid, " Date %s is invalid ", &Attempt::second_text, &Attempt::second_text},
    {Problem::second_later, " Date %s is later than system date ", &Attempt::second_text,
     &Attempt::second_text},
    {Problem::order, " 1st Date %s later than 2nd Date %s ", &Attempt::first_text,
     &Attempt::second_text},
};

bool leap_year(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int leap_years_through(int year) {
    return year / 4 - year / 100 + year / 400;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_date_separator(char c) {
    return c == '\\' || c == '/' || c == ':';
}

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_digit);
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

// The day number of an accepted date, or the problem the date has. The
// calendar checks the full year, so 02/29/2000 passes and 02/29/2100 fails.
Problem check_date(DateFields date, int today, bool first, int& day) {
    if (date.year >= REDUCED_YEAR_FROM) date.year -= REDUCED_YEAR_FROM;
    if (date.year < EARLIEST_YEAR) return Problem::before_1980;
    if (validate_date(REDUCED_YEAR_FROM + date.year, date.month, date.day) != 0) {
        return first ? Problem::first_invalid : Problem::second_invalid;
    }
    day = day_number(date.month, date.day, date.year);
    if (day > today) return first ? Problem::first_later : Problem::second_later;
    return Problem::none;
}

Problem parse_relative(std::string_view text, TimeFilter& filter) {
    const std::string_view digits = text.substr(1);
    if (digits.empty() || !all_digits(digits)) return Problem::format;
    filter.first_day = filter.today - decimal_value(digits);
    filter.cumulative = text[0] == '+' ? 1 : 0;
    filter.relative = 1;
    return Problem::none;
}

Problem parse_single(std::string_view text, TimeFilter& filter, Attempt& attempt) {
    (text[0] == '>' ? filter.after : filter.before) = 1;
    const std::string_view date_text = text.substr(1);
    DateFields date;
    if (!parse_date(date_text, date)) return Problem::format;
    attempt.first_text = date_text.substr(0, FIRST_TEXT_LIMIT);
    return check_date(date, filter.today, true, filter.first_day);
}

Problem parse_range(std::string_view text, TimeFilter& filter, Attempt& attempt) {
    const std::size_t mark = text.find(RANGE_MARK);
    if (mark == std::string_view::npos) return Problem::format;
    filter.range = 1;
    filter.cumulative = 1;
    const std::string_view first_text = text.substr(0, mark);
    if (std::any_of(first_text.begin(), first_text.end(), is_letter)) return Problem::format;
    DateFields first;
    if (!parse_date(first_text, first)) return Problem::format;
    attempt.first_text = first_text.substr(0, FIRST_TEXT_LIMIT);
    const Problem problem = check_date(first, filter.today, true, filter.first_day);
    if (problem != Problem::none) return problem;

    // The second date ends at a further mark; the rest is ignored.
    std::string_view second_text = text.substr(mark + 1);
    second_text = second_text.substr(0, second_text.find(RANGE_MARK));
    DateFields second;
    if (!parse_date(second_text, second)) return Problem::format;
    attempt.second_text = SECOND_DATE_LEAD;
    attempt.second_text += second_text.substr(0, SECOND_TEXT_LIMIT);
    const Problem second_problem = check_date(second, filter.today, false, filter.second_day);
    if (second_problem != Problem::none) return second_problem;
    return filter.second_day > filter.first_day ? Problem::none : Problem::order;
}

Problem parse_specification(std::string_view text, TimeFilter& filter, Attempt& attempt) {
    const char lead = text[0];
    if ((lead == '=' || lead == '+') && text.size() < RELATIVE_TEXT_LIMIT) {
        return parse_relative(text, filter);
    }
    if (lead == '>' || lead == '<') return parse_single(text, filter, attempt);
    if (is_digit(lead)) return parse_range(text, filter, attempt);
    return Problem::format;
}

void help_window_close() {
    if (!time_spec_help) return;
    window_close(time_spec_help);
    time_spec_help = nullptr;
}

void date_box_close() {
    if (!time_spec_date_box) return;
    popup_close(time_spec_date_box);
    time_spec_date_box = nullptr;
}

// A new attempt puts back the whole saved screen, which removes the box
// anyway, so it goes without its closing animation.
void date_box_forget() {
    if (!time_spec_date_box) return;
    free_screen_buffer(time_spec_date_box->saved);
    heap_free(time_spec_date_box);
    time_spec_date_box = nullptr;
}

void attempt_start(TimeFilter& filter) {
    filter.relative = filter.cumulative = filter.after = filter.before = filter.range = 0;
    filter.first_day = filter.second_day = filter.time_filter_on = 0;
    wizard.esc_pressed = wizard.tab_pressed = 0;
    operation.time_spec_text.clear();
    help_window_close();
    date_box_forget();
    restore_whole_screen(saved_screen.data());
    operation.time_spec_chosen = 1;
}

void help_window_open() {
    time_spec_help = window_open(HELP_TOP, HELP_LEFT, HELP_ROWS, HELP_COLUMNS, HELP_FG, HELP_BG,
                                 HELP_FRAME, HELP_FRAME_FG, HELP_FRAME_BG, "", HELP_FRAME_FG,
                                 HELP_FRAME_BG, "", HELP_FRAME_FG, HELP_FRAME_BG);
    if (!time_spec_help) terminate_program(TERMINATE_NO_MEMORY);
    for (const HelpText& line : HELP_TEXTS) {
        window_goto(line.line, 0);
        window_puts(time_spec_help, line.text);
    }
    put_string_at(NO_CHOICE_ROW, NO_CHOICE_COLUMN, NO_CHOICE_FG, NO_CHOICE_BG, NO_CHOICE);
}

void report(const Attempt& attempt) {
    if (attempt.problem == Problem::format) {
        date_box_close();
        validation_message(INVALID_FORMAT);
        return;
    }
    if (attempt.problem == Problem::first_invalid || attempt.problem == Problem::first_later) {
        date_box_close();
    }
    if (attempt.problem == Problem::first_later) help_window_close();
    for (const ProblemText& text : PROBLEM_TEXTS) {
        if (text.problem != attempt.problem) continue;
        char message[SCREEN_PRINTF_BUFFER];
        std::snprintf(message, sizeof message, text.format, (attempt.*text.first).c_str(),
                      (attempt.*text.second).c_str());
        invalid_date_time_box(message);
    }
}

int step_end(int result) {
    operation.time.time_filter_on = operation.time_spec_chosen > 0 ? 1 : 0;
    return result;
}

}  // namespace

int day_number(int month, int day, int year) {
    const int full_year = REDUCED_YEAR_FROM + year;
    const int before = DAYS_BEFORE_MONTH[std::clamp(month, 1, 12) - 1];
    int leaps = leap_years_through(full_year) - leap_years_through(FIRST_YEAR - 1);
    // This year's leap day has not come yet.
    if (leap_year(full_year) && before + day <= LAST_DAY_OF_FEBRUARY && !(month == 3 && day == 1)) {
        --leaps;
    }
    return (full_year - FIRST_YEAR) * 365 + before + day + leaps;
}

int day_number_today() {
    const LocalTime now = host_clock().now();
    return day_number(now.month, now.day, now.year - REDUCED_YEAR_FROM);
}

int day_number_of_entry(std::uint16_t dos_date) {
    return day_number((dos_date >> 5) & 0x0F, dos_date & 0x1F,
                      (dos_date >> 9) + FIRST_YEAR - REDUCED_YEAR_FROM);
}

int time_filter_selects(const TimeFilter& filter, int file_day) {
    if (!filter.time_filter_on) return 1;
    bool selected;
    if (filter.relative && filter.cumulative) {
        selected = filter.first_day <= file_day && file_day <= filter.today;
    } else if (filter.relative) {
        selected = file_day == filter.first_day;
    } else if (filter.after) {
        selected = filter.first_day < file_day && file_day <= filter.today;
    } else if (filter.before) {
        selected = file_day < filter.first_day;
    } else {
        selected = filter.first_day < file_day && file_day < filter.second_day;
    }
    return selected ? 1 : 0;
}

PopupBox* system_date_box(int reminder) {
    const LocalTime now = host_clock().now();
    PopupBox* box =
        popup_open(DATE_BOX_TOP, DATE_BOX_LEFT, DATE_BOX_BOTTOM, DATE_BOX_RIGHT, FRAME_SINGLE,
                   DATE_BOX_FG, DATE_BOX_BG, DATE_BOX_FRAME_FG, DATE_BOX_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    set_cursor(DATE_LINE_ROW, DATE_BOX_COLUMN);
    screen_printf(0, DATE_BOX_FG, DATE_BOX_BG, DATE_FORMAT, DAY_NAMES[(now.weekday % 7 + 7) % 7],
                  now.month, now.day, now.year, now.hours, now.minutes, now.seconds);
    put_string_at(DATE_BOX_LAST_LINE_ROW, DATE_BOX_COLUMN, DATE_BOX_FG, DATE_BOX_BG,
                  reminder ? DATE_BOX_REMINDER : DATE_BOX_PRESS_KEY);
    return box;
}

void invalid_date_time_box(const char* message) {
    Window* window = window_open(ERROR_TOP, ERROR_LEFT, ERROR_ROWS, ERROR_COLUMNS, ERROR_FG,
                                 ERROR_BG, ERROR_FRAME, ERROR_FRAME_FG, ERROR_FRAME_BG, "",
                                 ERROR_FG, ERROR_BG, "", ERROR_FG, ERROR_BG);
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    window_goto(ERROR_TITLE_LINE, 0);
    window_puts(window, ERROR_TITLE);
    if (message) {
        window_goto(ERROR_MESSAGE_LINE, 0);
        window_puts(window, message);
    }
    window_goto(ERROR_RESELECT_LINE, 0);
    window_puts(window, ERROR_RESELECT);
    help_line(HELP_LINE_BLANK);
    read_key();
    window_close(window);
}

void time_spec_close_windows() {
    help_window_close();
    date_box_close();
}

int time_spec_step(int) {
    step_heap_check();
    TimeFilter& filter = operation.time;
    filter.today = day_number_today();
    for (;;) {
        attempt_start(filter);
        time_spec_date_box = system_date_box(1);
        help_line(HELP_LINE_MAIN_MENU);
        help_window_open();

        char text[TIME_SPEC_MAXIMUM + 2] = {};
        set_cursor(INPUT_ROW, INPUT_COLUMN);
        cursor_on();
        line_input(TIME_SPEC_MAXIMUM, EXIT_ENTER, KEY_ESC, 0, DELETE_BACKSPACE, text, 0, KEY_TAB);
        cursor_off();
        const std::string_view typed(text);
        operation.time_spec_text = typed;

        if (typed.empty()) {
            operation.time_spec_chosen = 0;
            return step_end(1);
        }
        if (typed.find(static_cast<char>(KEY_ESC)) != std::string_view::npos) {
            ++wizard.esc_pressed;
            operation.time_spec_chosen = 0;
            return step_end(0);
        }
        if (typed.find(static_cast<char>(KEY_TAB)) != std::string_view::npos) {
            ++wizard.tab_pressed;
            operation.time_spec_chosen = 0;
            return step_end(0);
        }

        Attempt attempt;
        attempt.problem = parse_specification(typed, filter, attempt);
        if (attempt.problem == Problem::none) {
            if (filter.relative) help_window_close();
            return step_end(1);
        }
        report(attempt);
    }
}
