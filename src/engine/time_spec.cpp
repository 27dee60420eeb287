/*
 * Runs the wizard step that asks for a date or time filter, and decides for the file search
 * whether a file's day passes that filter. Each attempt clears the old filter, redraws the screen,
 * shows the system date and the format help, and reads one line. The typed text goes through
 * time_spec_parse: a refusal is reported and the loop starts over, while an accepted filter is
 * stored in operation.time. The two windows are held in module state, so that a later attempt or a
 * caller can remove them. Days are compared as day numbers counted with years from 1900.
 */
#include "engine/time_spec.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/base/module_state.h"
#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "platform/host/host_clock.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"
#include "widgets/line_input.h"

namespace {

// What the step left open; null when closed.
struct TimeSpecState {
    Window* time_spec_help = nullptr;
    PopupBox* time_spec_date_box = nullptr;
    bool operator==(const TimeSpecState&) const = default;
};
ModuleState<TimeSpecState> state("engine/time_spec");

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
constexpr int REDUCED_YEAR_FROM = 1900;
constexpr int FIRST_YEAR = 1980;
constexpr char SECOND_DATE_LEAD = '\xff';  // shows as a blank cell

// The date texts the messages take, as shown.
struct ShownTexts {
    std::string first;
    std::string second;  // with its leading blank cell
};

// Line 2 of the error window: its format takes up to two of the date texts.
struct RefusalText {
    TimeSpecRefusal refusal;
    const char* format;
    std::string ShownTexts::*first;
    std::string ShownTexts::*second;
};

// A refusal that concerns one date names the same member twice, since report always passes two
// texts. snprintf ignores arguments its format does not use, so " Date before 01/01/80 " can stand
// here without a placeholder.
constexpr RefusalText REFUSAL_TEXTS[] = {
    {TimeSpecRefusal::first_invalid, " Date %s is invalid ", &ShownTexts::first,
     &ShownTexts::first},
    {TimeSpecRefusal::first_later, " Date %s is later than system date ", &ShownTexts::first,
     &ShownTexts::first},
    {TimeSpecRefusal::before_1980, " Date before 01/01/80 ", &ShownTexts::first,
     &ShownTexts::first},
    {TimeSpecRefusal::second_invalid, " Date %s is invalid ", &ShownTexts::second,
     &ShownTexts::second},
    {TimeSpecRefusal::second_later, " Date %s is later than system date ", &ShownTexts::second,
     &ShownTexts::second},
    {TimeSpecRefusal::order, " 1st Date %s later than 2nd Date %s ", &ShownTexts::first,
     &ShownTexts::second},
};

// The null test and the reset to null make repeated calls harmless; report and the next
// attempt_start may both ask for the same window to be closed.
void help_window_close() {
    if (!state->time_spec_help) return;
    window_close(state->time_spec_help);
    state->time_spec_help = nullptr;
}

void date_box_close() {
    if (!state->time_spec_date_box) return;
    popup_close(state->time_spec_date_box);
    state->time_spec_date_box = nullptr;
}

// A new attempt puts back the whole saved screen, which removes the box
// anyway, so it goes without its closing animation.
void date_box_forget() {
    if (!state->time_spec_date_box) return;
    // The saved screen buffer is reached through the box, so it has to be freed before the box
    // itself.
    free_screen_buffer(state->time_spec_date_box->saved);
    heap_free(state->time_spec_date_box);
    state->time_spec_date_box = nullptr;
}

// Clears what an earlier attempt left, except filter.today, which the step sets once before its
// loop. Both windows are let go before the saved screen is put back, so no pointer remains to
// something no longer on display.
void attempt_start(TimeFilter& filter) {
    filter.relative = filter.cumulative = filter.after = filter.before = filter.range = 0;
    filter.first_day = filter.second_day = filter.time_filter_on = 0;
    operation.time_spec_text.clear();
    help_window_close();
    date_box_forget();
    restore_whole_screen(saved_screen.data());
    // Provisional: both ways out of the step set time_spec_chosen again before leave_time_step
    // reads it.
    operation.time_spec_chosen = 1;
}

void help_window_open() {
    state->time_spec_help = window_open({.top = HELP_TOP,
                                         .left = HELP_LEFT,
                                         .rows = HELP_ROWS,
                                         .cols = HELP_COLUMNS,
                                         .fill = {HELP_FG, HELP_BG},
                                         .frame = HELP_FRAME,
                                         .frame_colours = {HELP_FRAME_FG, HELP_FRAME_BG},
                                         .title = "",
                                         .footer = ""});
    if (!state->time_spec_help) terminate_program(TERMINATE_NO_MEMORY);
    for (const HelpText& line : HELP_TEXTS) {
        window_goto(line.line, 0);
        window_puts(state->time_spec_help, line.text);
    }
    put_string_at(NO_CHOICE_ROW, NO_CHOICE_COLUMN, NO_CHOICE_FG, NO_CHOICE_BG, NO_CHOICE);
}

// Shows why the text was refused and waits for a key; the caller then starts a new attempt. A
// wrong format gets the general validation message, the other refusals get the error window with
// their dates. Which windows are closed first depends on the refusal: a later first date closes
// both, an invalid first date only the date box, and the rest of the table leaves both open.
void report(const TimeSpecParse& parse) {
    if (parse.refusal == TimeSpecRefusal::invalid_format) {
        date_box_close();
        validation_message(INVALID_FORMAT);
        return;
    }
    if (parse.refusal == TimeSpecRefusal::first_invalid ||
        parse.refusal == TimeSpecRefusal::first_later) {
        date_box_close();
    }
    if (parse.refusal == TimeSpecRefusal::first_later) help_window_close();
    const ShownTexts shown{parse.first_text, SECOND_DATE_LEAD + parse.second_text};
    for (const RefusalText& text : REFUSAL_TEXTS) {
        if (text.refusal != parse.refusal) continue;
        char message[SCREEN_PRINTF_BUFFER];
        // The table holds pointers to members, so the row picks which text fills each place. For
        // the order refusal with first_text 10/15/91 and second_text 10/01/91, the first %s
        // becomes 10/15/91 and the second the blank cell followed by 10/01/91.
        std::snprintf(message, sizeof message, text.format, (shown.*text.first).c_str(),
                      (shown.*text.second).c_str());
        invalid_date_time_box(message);
    }
}

// The filter switch is derived here from time_spec_chosen, so that must be set before the call.
// ESC and TAB set it to 0, which leaves the filter off.
StepExit leave_time_step(StepMode mode, StepExit how) {
    operation.time.time_filter_on = operation.time_spec_chosen > 0 ? 1 : 0;
    return step_leave(StepKind::time_spec, mode, how, nullptr);
}

}  // namespace

int day_number_today() {
    const LocalTime now = host_clock().now();
    return day_number(now.month, now.day, now.year - REDUCED_YEAR_FROM);
}

// Unpacks a directory entry's date onto the same scale as day_number_today, which is what makes
// the two comparable: 0x18C9 becomes day_number(6, 9, 92), as 12 + 1980 - 1900 is 92.
int day_number_of_entry(std::uint16_t dos_date) {
    return day_number((dos_date >> 5) & 0x0F, dos_date & 0x1F,
                      (dos_date >> 9) + FIRST_YEAR - REDUCED_YEAR_FROM);
}

// Tests the flags in a fixed order, and whatever is not relative, after or before is taken as a
// range. With the filter off, each file passes.
int time_filter_selects(const TimeFilter& filter, int file_day) {
    if (!filter.time_filter_on) return 1;
    bool selected;
    if (filter.relative && filter.cumulative) {
        // Both ends count: with first_day 197 and today 200, days 197 to 200 pass, and a file
        // dated in the future does not.
        selected = filter.first_day <= file_day && file_day <= filter.today;
    } else if (filter.relative) {
        selected = file_day == filter.first_day;
    } else if (filter.after) {
        // The named day itself is left out but today is included: with first_day 197 and today
        // 200, days 198 to 200 pass.
        selected = filter.first_day < file_day && file_day <= filter.today;
    } else if (filter.before) {
        selected = file_day < filter.first_day;
    } else {
        // Both ends are left out: first_day 100 and second_day 110 select days 101 to 109.
        selected = filter.first_day < file_day && file_day < filter.second_day;
    }
    return selected ? 1 : 0;
}

// Draws the box and hands it to the caller, who must keep the pointer to close it. A nonzero
// reminder asks for a format in the last line; zero asks for a key press.
PopupBox* system_date_box(int reminder) {
    const LocalTime now = host_clock().now();
    PopupBox* box =
        popup_open(DATE_BOX_TOP, DATE_BOX_LEFT, DATE_BOX_BOTTOM, DATE_BOX_RIGHT, FRAME_SINGLE,
                   DATE_BOX_FG, DATE_BOX_BG, DATE_BOX_FRAME_FG, DATE_BOX_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    set_cursor(DATE_LINE_ROW, DATE_BOX_COLUMN);
    // The double remainder keeps the index within 0 to 6 even for a negative weekday, since %
    // keeps the sign in C++: -1 gives -1 + 7 = 6, "Sat".
    screen_printf(0, DATE_BOX_FG, DATE_BOX_BG, DATE_FORMAT, DAY_NAMES[(now.weekday % 7 + 7) % 7],
                  now.month, now.day, now.year, now.hours, now.minutes, now.seconds);
    put_string_at(DATE_BOX_LAST_LINE_ROW, DATE_BOX_COLUMN, DATE_BOX_FG, DATE_BOX_BG,
                  reminder ? DATE_BOX_REMINDER : DATE_BOX_PRESS_KEY);
    return box;
}

// Blocks until a key is read, then removes its window. A null message leaves the middle line
// empty.
void invalid_date_time_box(const char* message) {
    Window* window = window_open({.top = ERROR_TOP,
                                  .left = ERROR_LEFT,
                                  .rows = ERROR_ROWS,
                                  .cols = ERROR_COLUMNS,
                                  .fill = {ERROR_FG, ERROR_BG},
                                  .frame = ERROR_FRAME,
                                  .frame_colours = {ERROR_FRAME_FG, ERROR_FRAME_BG},
                                  .title = "",
                                  .footer = ""});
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

Window* time_spec_help() {
    return state->time_spec_help;
}

PopupBox* time_spec_date_box() {
    return state->time_spec_date_box;
}

void time_spec_reset() {
    state.reset();
}

// Unlike date_box_forget, this closes the date box through popup_close, for use when no full
// screen restore follows. It may be called with either window already closed.
void time_spec_close_windows() {
    help_window_close();
    date_box_close();
}

StepExit run_time_spec_step(StepMode mode) {
    step_begin(nullptr);
    // A reference, so the clearing in attempt_start and the assignment of the parsed filter both
    // write straight into operation.time.
    TimeFilter& filter = operation.time;
    filter.today = day_number_today();
    for (;;) {
        attempt_start(filter);
        state->time_spec_date_box = system_date_box(1);
        help_line(HELP_LINE_MAIN_MENU);
        help_window_open();

        // Two cells beyond the maximum leave room for the exit key and the closing zero. The zero
        // fill keeps the text terminated.
        char text[TIME_SPEC_MAXIMUM + 2] = {};
        set_cursor(INPUT_ROW, INPUT_COLUMN);
        cursor_on();
        line_input(TIME_SPEC_MAXIMUM, EXIT_ENTER, KEY_ESC, 0, DELETE_BACKSPACE, text, 0, KEY_TAB);
        cursor_off();
        const std::string_view typed(text);
        operation.time_spec_text = typed;

        // The line input leaves its exit key in the text.
        const bool esc = typed.find(static_cast<char>(KEY_ESC)) != std::string_view::npos;
        // ESC or TAB abandons the step whatever was typed before it, so this test must come before
        // the parser sees the text. If both were present, ESC would win.
        if (esc || typed.find(static_cast<char>(KEY_TAB)) != std::string_view::npos) {
            operation.time_spec_chosen = 0;
            return leave_time_step(mode, esc ? StepExit::esc : StepExit::tab);
        }

        const TimeSpecParse parse = time_spec_parse(typed, filter.today);
        if (parse.refusal == TimeSpecRefusal::none) {
            // Replaces the whole filter, today included, with what the parser returned for the day
            // passed to it.
            filter = parse.filter;
            // Follows the parser's verdict: an accepted text that switches no filter on leaves the
            // step as not chosen.
            operation.time_spec_chosen = filter.time_filter_on;
            if (filter.relative) help_window_close();
            return leave_time_step(mode, StepExit::accepted);
        }
        report(parse);
    }
}

// Drops the StepExit and returns the result held in the wizard state, for callers that work with
// the integer code.
int time_spec_step(StepMode mode) {
    run_time_spec_step(mode);
    return wizard.step_result;
}
