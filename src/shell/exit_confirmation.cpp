/*
 * Asks in a small window whether to end the program, reads one answer and either leaves or closes
 * the window again. The window is held in the shared message_window, so a window still needed
 * there must not be open when this is called.
 */
#include "shell/exit_confirmation.h"

#include "errors/termination.h"
#include "platform/base/ascii.h"
#include "ui/window_stack.h"
#include "widgets/line_input.h"

namespace {

constexpr const char* EXIT_TITLE = " EXIT DISKWRANGLER? ";
constexpr const char* EXIT_FOOTER = " Press Y to EXIT ";
constexpr const char* ESC_MESSAGE = "    ESC Key Was Pressed  ";
constexpr int WINDOW_TOP = 20, WINDOW_LEFT = 26, WINDOW_ROWS = 1, WINDOW_COLUMNS = 26;
constexpr int WINDOW_FG = 15, WINDOW_BG = 3;

}  // namespace

void exit_confirmation() {
    message_window = window_open({.top = WINDOW_TOP,
                                  .left = WINDOW_LEFT,
                                  .rows = WINDOW_ROWS,
                                  .cols = WINDOW_COLUMNS,
                                  .fill = {WINDOW_FG, WINDOW_BG},
                                  .frame = 2,
                                  .frame_colours = {WINDOW_FG, WINDOW_BG},
                                  .title = EXIT_TITLE,
                                  .footer = EXIT_FOOTER});
    if (!message_window) terminate_program(TERMINATE_NO_MEMORY);
    window_puts(message_window, ESC_MESSAGE);

    // Zeroed so that an input which stores nothing compares unequal to 'y' and leads back to the
    // menu bar.
    char answer[3] = {};
    line_input(1, EXIT_ENTER, 0, 0, DELETE_BACKSPACE, answer, 0, 0);
    // Lower-casing first lets Y and y both end the program.
    if (ascii_lower(answer[0]) == 'y') {
        // The current drive and directory stay where the program left them.
        leave_program();
    }
    window_close(message_window);
}
