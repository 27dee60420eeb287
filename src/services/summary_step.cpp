/*
 * Shows the chosen parameters in a window, asks for confirmation and starts the run.
 * run_summary_step writes the lines from top to bottom, with line_counter in the module's state
 * passing the next free line from one writer to the next. Writing the option lines also builds
 * operation.attribute_mask, so the drawing is part of preparing the run. ESC and TAB leave the
 * step at once; any other key goes to create_log_and_run, which closes the window, creates the log
 * where the kind has one and calls run_operation.
 */
#include "services/summary_step.h"

#include <cstdio>
#include <string>

#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "engine/run_controller.h"
#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/base/ascii.h"
#include "platform/base/module_state.h"
#include "platform/dos/dos_entry.h"
#include "platform/dos/dos_names.h"
#include "platform/host/host_clock.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"

// Counts the summaries shown with the preview line since the last reset; run_summary_step ends the
// program once it passes PREVIEW_SUMMARY_LIMIT.
int preview_summaries = 0;

namespace {

// line_counter counts from 0 inside the window and is the line to write next.
struct SummaryStepState {
    Window* summary_window = nullptr;
    int line_counter = 0;
    bool operator==(const SummaryStepState&) const = default;
};
ModuleState<SummaryStepState> state("services/summary_step");

bool preview_summaries_fresh() {
    return preview_summaries == 0;
}
// preview_summaries lies outside the ModuleState above, so its reset and its check for being fresh
// are registered separately.
ModuleRecords records("services/summary_step", "records preview_summaries", summary_step_reset,
                      preview_summaries_fresh);

constexpr int WINDOW_TOP = 5, WINDOW_LEFT = 6, WINDOW_ROWS = 13, WINDOW_COLUMNS = 66;
constexpr int WINDOW_FG = 1, WINDOW_BG = 3, WINDOW_FRAME = 2, FRAME_FG = 14, FRAME_BG = 1;
// One past the window's top 5 and left 6, for the frame. These must move with WINDOW_TOP and
// WINDOW_LEFT, because direct lines are placed by screen position.
constexpr int FIRST_ROW = 6, FIRST_COLUMN = 7;  // of the interior, for direct lines
constexpr int DIRECT_BG = 3, SUBDIRECTORIES_FG = 4, OPTION_FG = 0;

constexpr const char* SUBDIRECTORIES_INCLUDED = "SUBDIRECTORIES INCLUDED";
constexpr const char* NO_SUBDIRECTORIES = "NO SUBDIRECTORIES";
constexpr const char* OPTIONS_CHOSEN = "OPTIONS CHOSEN";
constexpr const char* NO_OPTIONS = "NONE";
constexpr const char* QUESTION = "Are these the correct parameters?";
constexpr const char* CONTINUE = "Continue? Y/N";
constexpr const char* PREVIEW_LINE = "Files To Be Previewed";

constexpr int ERROR_TOP = 11, ERROR_LEFT = 23, ERROR_BOTTOM = 17, ERROR_RIGHT = 55;
constexpr int ERROR_FILL_FG = 3, ERROR_FILL_BG = 0, ERROR_FRAME_FG = 0, ERROR_FRAME_BG = 8;
constexpr int ERROR_TEXT_FG = 14, ERROR_TEXT_BG = 0;
constexpr const char* ERROR_BLANKS = "                               ";  // the interior's width
// Five lines fill the box: rows 11 to 17 less the two frame rows.
constexpr const char* ERROR_LINES[] = {
    "      FILE CREATION ERROR!",   ERROR_BLANKS, " Log file will not be created.", ERROR_BLANKS,
    "   Press any key to continue",
};

constexpr const char* WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Joins a counter in the operation record to the line it shows and the attribute bit it adds.
struct OptionLine {
    int OperationParams::*flag;
    const char* text;
    int mask_bit;
};
// After the time specification, in this order.
constexpr OptionLine OPTION_LINES[] = {
    {&OperationParams::want_hidden, "Hidden Specification", ATTRIBUTE_HIDDEN},
    {&OperationParams::want_read_only, "Read-Only Specification", ATTRIBUTE_READ_ONLY},
    {&OperationParams::want_system, "System Specification", ATTRIBUTE_SYSTEM},
    {&OperationParams::want_directory, "Directory Specification", ATTRIBUTE_DIRECTORY},
};

// Writes to the screen past the window, which lets a line have its own foreground; DIRECT_BG
// equals WINDOW_BG so that it blends in.
void direct_line(int line, const char* text, int foreground) {
    put_string_at(FIRST_ROW + line, FIRST_COLUMN, foreground, DIRECT_BG, text);
}

void window_line(int line, const char* text) {
    window_goto(line, 0);
    window_puts(state->summary_window, text);
}

// The pattern is already what the field showed, upper-cased.
void window_text_line(int line, const char* format, const std::string& shown) {
    window_goto(line, 0);
    window_printf(state->summary_window, 0, format, shown.c_str());
}

// A directory as typed or found, in the host's bytes.
void window_path_line(int line, const char* format, const std::string& host_path) {
    // Paths are held in the host's bytes and must be converted for display, unlike the pattern,
    // which is already display text.
    window_text_line(line, format, typed_name_to_display(host_path));
}

// Drops the drive letter and colon: "C:\WORK" gives "\WORK", and a text of two characters or fewer
// gives an empty one.
std::string from_third(const std::string& path) {
    return path.size() > 2 ? path.substr(2) : std::string();
}

void write_heading() {
    const OperationKindRow& kind = operation_kind_row();
    if (kind.summary_heading_fg == IN_WINDOW_COLOURS) {
        window_line(0, kind.summary_heading);
    } else {
        direct_line(0, kind.summary_heading, kind.summary_heading_fg);
    }
}

void write_copy_lines() {
    write_heading();
    window_text_line(1, "FILE NAME %s", operation.file_pattern);
    const bool replay = wizard.replay_copy != 0;
    // In a replay, a directory found missing (-1) is replaced by the default that the replay fell
    // back to, so the summary names the one in use.
    const std::string& from = replay && operation.source_dir_missing == -1
                                  ? operation.source_home_dir
                                  : operation.source_dir_full;
    const std::string& to =
        replay && operation.target_dir_missing == -1 ? operation.default_dir : operation.target_dir;
    window_path_line(2, "From %s", from);
    // Kept without its drive, because LAST CHOICE puts the drive letter and colon in front again
    // when it rebuilds the path.
    operation.source_dir = from_third(from);
    window_path_line(3, "To %s", to);
    state->line_counter = 4;
}

void write_search_delete_lines() {
    write_heading();
    window_text_line(1, "FILE NAME %s", operation.file_pattern);
    // The directory the run will use: the default one when LAST CHOICE found
    // the chosen one gone.
    const bool use_default = operation.use_default_dir > 0 || operation.source_dir_missing == -1;
    window_path_line(2, "from %s", use_default ? operation.default_dir : operation.source_dir_full);
    state->line_counter = 3;
}

void write_option_lines() {
    bool any = false;
    if (operation.time_spec_chosen > 0) {
        set_cursor(FIRST_ROW + state->line_counter, FIRST_COLUMN);
        screen_printf(0, OPTION_FG, DIRECT_BG, "Time Specification %s",
                      operation.time_spec_text.c_str());
        ++state->line_counter;
        any = true;
    }
    for (const OptionLine& option : OPTION_LINES) {
        // The counters are above 0 when the option was marked; others get neither a line nor a
        // mask bit.
        if (operation.*option.flag <= 0) continue;
        direct_line(state->line_counter++, option.text, OPTION_FG);
        // Adds to a mask that run_summary_step has cleared, so it holds just the bits of the lines
        // shown this time.
        operation.attribute_mask |= option.mask_bit;
        any = true;
    }
    if (operation.preview > 0) {
        direct_line(state->line_counter++, PREVIEW_LINE, OPTION_FG);
        ++preview_summaries;
        any = true;
    }
    // "NONE" appears only if no time, attribute or preview line was written.
    if (!any) window_line(state->line_counter++, NO_OPTIONS);
}

void file_creation_error_box() {
    save_whole_screen(saved_screen.data());
    PopupBox* box = popup_open(ERROR_TOP, ERROR_LEFT, ERROR_BOTTOM, ERROR_RIGHT, FRAME_SINGLE,
                               ERROR_FILL_FG, ERROR_FILL_BG, ERROR_FRAME_FG, ERROR_FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    int line = 0;
    for (const char* text : ERROR_LINES) {
        popup_goto(box, line++, 0);
        popup_print(box, text, ERROR_TEXT_FG, ERROR_TEXT_BG, 1);
    }
    // Holds the box on the screen until a key is pressed; which key does not matter.
    read_key(0);
    set_cursor(0, 0);
    popup_close(box);
    restore_whole_screen(saved_screen.data());
}

// The run-time library's date text, in English whatever the locale.
std::string date_header() {
    const LocalTime now = host_clock().now();
    char text[64];
    // Both indexes are wrapped so that an odd value cannot leave the tables. Months count from 1:
    // 1 gives 12 % 12 = 0, "Jan", and 12 gives 23 % 12 = 11, "Dec". A weekday of -1 becomes 6,
    // "Sat".
    std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %4d\n\n",
                  WEEKDAYS[((now.weekday % 7) + 7) % 7], MONTHS[((now.month + 11) % 12 + 12) % 12],
                  now.day, now.hours, now.minutes, now.seconds, now.year);
    return text;
}

}  // namespace

// Null before the step has opened its window and after summary_window_close.
Window* summary_window() {
    return state->summary_window;
}

// Does nothing when no window is open. Clearing the pointer keeps a second call from closing the
// same window twice.
void summary_window_close() {
    if (state->summary_window) window_close(state->summary_window);
    state->summary_window = nullptr;
}

void summary_step_reset() {
    state.reset();
    preview_summaries = 0;
}

StepExit run_summary_step(StepMode mode) {
    step_begin(&wizard.back_from_summary);
    // The option lines only add bits, so a mask left from an earlier summary would select
    // attributes no longer chosen.
    operation.attribute_mask = 0;
    state->line_counter = 0;

    state->summary_window = window_open({.top = WINDOW_TOP,
                                         .left = WINDOW_LEFT,
                                         .rows = WINDOW_ROWS,
                                         .cols = WINDOW_COLUMNS,
                                         .fill = {WINDOW_FG, WINDOW_BG},
                                         .frame = WINDOW_FRAME,
                                         .frame_colours = {FRAME_FG, FRAME_BG},
                                         .title = "",
                                         .footer = ""});
    if (!state->summary_window) terminate_program(TERMINATE_NO_MEMORY);
    // Long paths are cut at the window's edge, not wrapped.
    window_word_wrap = 0;
    if (operation_kind_row().has_target) {
        write_copy_lines();
    } else {
        write_search_delete_lines();
    }
    // Wrapping is off only for the heading, name and path lines and must be turned on again for
    // later windows.
    window_word_wrap = 1;

    if (operation.single_directory == 0) {
        direct_line(state->line_counter, SUBDIRECTORIES_INCLUDED, SUBDIRECTORIES_FG);
    } else {
        window_line(state->line_counter, NO_SUBDIRECTORIES);
    }
    // Leaves one blank line. A SEARCH has its subdirectory line on 3, "OPTIONS CHOSEN" on 5 and
    // options from 6; with the time line and all four attributes, "Continue? Y/N" falls on 12, the
    // last of the 13 rows.
    state->line_counter += 2;
    window_line(state->line_counter++, OPTIONS_CHOSEN);
    write_option_lines();
    // Called after the parameters and before the question, so the question is not yet on the
    // screen.
    summary_image_take();
    window_line(state->line_counter++, QUESTION);
    window_line(state->line_counter, CONTINUE);
    window_goto(state->line_counter, 0);

    // Saved before the answer is read, so the parameters are kept for LAST CHOICE even if the user
    // declines or presses ESC.
    save_last_choice();
    const int answer = ascii_lower(static_cast<int>(read_answer_key()));
    if (preview_summaries > PREVIEW_SUMMARY_LIMIT) terminate_program(TERMINATE_NO_MEMORY);

    StepExit how = StepExit::accepted;
    if (answer == KEY_ESC) {
        how = StepExit::esc;
    } else if (answer == KEY_TAB) {
        how = StepExit::tab;
    } else {
        // The whole run takes place inside this call, before step_leave. An answer other than y
        // still counts as accepted for the step.
        create_log_and_run(answer);
    }
    return step_leave(StepKind::summary, mode, how, &wizard.back_from_summary);
}

int summary_step(StepMode mode) {
    run_summary_step(mode);
    return wizard.step_result;
}

// Expects the answer in lower case, since only 'y' starts the run; any other key reports incorrect
// options, and no log is created.
void create_log_and_run(int answer) {
    summary_window_close();
    if (answer != 'y') {
        run_operation(RUN_INCORRECT_OPTIONS);
        return;
    }
    run_state.listing_mode = 0;
    run_state.match_count = 0;
    // A kind whose log_name is null runs without a log.
    if (operation_kind_row().log_name) create_run_log();
    run_operation(RUN_START);
}

// Needs a kind with a log_name. The log is created in the startup directory, and only if that
// directory can be opened. On failure log_handle becomes 0 and the user is told, but the caller
// still starts the run.
void create_run_log() {
    const char* name = operation_kind_row().log_name;
    DirectoryRef home;
    const bool created =
        dos_open_directory(startup_directory, home) == 0 && log_create(home, name) == 0;
    if (!created) {
        run_state.log_handle = 0;
        file_creation_error_box();
        return;
    }
    // Written before RUN_START, so the date heads the log, and flushed at once rather than left
    // waiting for the run's own records.
    log_record(date_header());
    log_flush();
}
