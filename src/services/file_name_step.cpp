/*
 * Asks for the name or wild-card pattern in a window of its own and stores it in two forms, one to
 * show and one as typed. read_pattern draws the window and returns the raw field text, in which an
 * ESC or TAB that ended the entry is still present. run_file_name_step sorts that text into a
 * StepExit, fills the operation's fields and hands the exit to step_leave.
 */
#include "services/file_name_step.h"

#include <string>

#include "errors/termination.h"
#include "messages/messages.h"
#include "messages/wizard_step.h"
#include "platform/base/ascii.h"
#include "platform/dos/dos_names.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "screen/cursor.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"
#include "widgets/line_input.h"

namespace {

constexpr int WINDOW_TOP = 7, WINDOW_LEFT = 14, WINDOW_ROWS = 6, WINDOW_COLUMNS = 50;
constexpr int WINDOW_FG = 1, WINDOW_BG = 3, WINDOW_FRAME = 2, FRAME_FG = 14, FRAME_BG = 1;

struct WindowLine {
    int line;
    const char* text;
};
// Lines count from 0 inside the window: 3 stays blank, and INPUT_LINE, 5, is the last of the 6
// rows.
constexpr WindowLine WINDOW_LINES[] = {
    {0, "Please enter File/Directory name"},
    {1, "Wild cards accepted.  Example: *.*"},
    {2, "Pressing the ENTER key with no choice selects *.*"},
    {4, "        When finished press the ENTER key"},
};
constexpr int INPUT_LINE = 5;
constexpr int PATTERN_MAXIMUM = FILE_PATTERN_WIDTH - 1;
constexpr const char* EVERY_FILE = "*.*";

std::string read_pattern() {
    Window* window = window_open({.top = WINDOW_TOP,
                                  .left = WINDOW_LEFT,
                                  .rows = WINDOW_ROWS,
                                  .cols = WINDOW_COLUMNS,
                                  .fill = {WINDOW_FG, WINDOW_BG},
                                  .frame = WINDOW_FRAME,
                                  .frame_colours = {FRAME_FG, FRAME_BG},
                                  .title = "",
                                  .footer = ""});
    if (!window) terminate_program(TERMINATE_NO_MEMORY);
    for (const WindowLine& line : WINDOW_LINES) {
        window_goto(line.line, 0);
        window_puts(window, line.text);
    }
    window_goto(INPUT_LINE, 0);
    // Sized in bytes, not characters, since one place of the field may take LINE_INPUT_PLACE_BYTES
    // of them.
    char text[PATTERN_MAXIMUM * LINE_INPUT_PLACE_BYTES + 2] = {};
    cursor_on();
    line_input(PATTERN_MAXIMUM, EXIT_ENTER, KEY_ESC, 0, DELETE_BACKSPACE, text, 0, KEY_TAB, true);
    cursor_off();
    window_close(window);
    help_line(HELP_LINE_BLANK);
    return text;
}

}  // namespace

StepExit run_file_name_step(StepMode mode) {
    step_begin(&wizard.back_from_name);
    help_line(HELP_LINE_MAIN_MENU);
    std::string& pattern = operation.file_pattern;
    pattern = read_pattern();

    StepExit how = StepExit::accepted;
    // ESC and TAB are looked for before the empty test, because the key itself makes the text
    // non-empty. On either one file_pattern_typed keeps its earlier value.
    if (pattern.find(static_cast<char>(KEY_ESC)) != std::string::npos) {
        how = StepExit::esc;
    } else if (pattern.find(static_cast<char>(KEY_TAB)) != std::string::npos) {
        how = StepExit::tab;
    } else if (pattern.empty()) {
        pattern = EVERY_FILE;
        operation.file_pattern_typed = EVERY_FILE;
    } else {
        // The upper-cased text is what the screens show; the typed spelling
        // is what the walk looks for first.
        operation.file_pattern_typed = host_name_from_display(pattern);
        // Overwrites the text in place, so it must come after the typed spelling is taken:
        // "read*.txt" becomes "READ*.TXT" here.
        for (char& c : pattern)
            c = ascii_upper(c);
    }
    // Going back before any target drive was chosen must reach the source
    // directory, not the target's.
    if (how == StepExit::esc && operation_kind_row().has_target &&
        operation.target_drive_letter == 0) {
        wizard.choosing_target_dir = 0;
    }
    return step_leave(StepKind::file_name, mode, how, &wizard.back_from_name);
}

int file_name_step(StepMode mode) {
    run_file_name_step(mode);
    return wizard.step_result;
}
