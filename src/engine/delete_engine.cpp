/*
 * Deletes the current entry once any required confirmation agrees, then puts the outcome on the
 * run window's op_line and in the log. Each outcome pairs its two texts, so screen and log agree.
 * op_line is shared state: it moves on one line per file reported, and a page pause sets it back
 * to 0. A result of -1 stops the walk.
 */
#include "engine/delete_engine.h"

#include "engine/file_confirmation.h"
#include "engine/log_file.h"
#include "engine/operation_window.h"
#include "messages/messages.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "records/operation_params.h"
#include "ui/key_input.h"

namespace {

struct Outcome {
    const char* window;
    const char* log;
};
constexpr Outcome TERMINATED = {"OPERATION TERMINATED", "\nOPERATION TERMINATED"};
constexpr Outcome OMITTED = {"FILE NOT DELETED", "\nFILE OMITTED\n\n"};
constexpr Outcome DELETED = {"File Deleted", "\nFile deleted!\n\n"};
constexpr Outcome DENIED = {"FILE NOT DELETED!  ACCESS DENIED",
                            "\nFILE NOT DELETED!  ACCESS DENIED\n\n"};

// The room a path line of the next file needs beyond its directory.
constexpr int NEXT_PATH_ALLOWANCE = 10;

void show(const Outcome& outcome) {
    run_window_show(run_state.op_line, outcome.window);
}

bool page_is_full() {
    // The next file's name is not known yet, so its path length is estimated: a directory of 60
    // characters counts as 70.
    const int next_path = screen_length(dos_current_directory()) + NEXT_PATH_ALLOWANCE;
    return run_state.op_line + window_lines_of_length(next_path) > RUN_WINDOW_LAST_LINE;
}

// False when the user ended the run with ESC.
bool page_pause() {
    help_line(HELP_LINE_TERMINATE);
    log_flush();
    const KeyCode key = page_pause_key();
    run_window_clear();
    run_state.op_line = 0;
    help_line(HELP_LINE_BLANK);
    run_window_goto(0);
    if (key != KEY_ESC) return true;
    // A stopped run must not read as a complete one.
    log_write(TERMINATED.log);
    run_window_close();
    run_state.run_aborted = 1;
    return false;
}

}  // namespace

int delete_file() {
    bool delete_it = true;
    if (run_state.confirm_each) {
        run_state.user_declined = 0;
        const int answer = confirm_file();
        // After a yes the cursor is placed once the deletion has been tried.
        if (answer != 1) run_window_goto(run_state.op_line);
        if (answer == -1) {
            show(TERMINATED);
            log_write(TERMINATED.log);
            log_close();
            return -1;
        }
        if (answer == 0) {
            show(OMITTED);
            log_write(OMITTED.log);
            delete_it = false;
        }
    }
    if (delete_it) {
        // Any error code is reported as access denied; a failed deletion does not itself end the
        // run.
        const Outcome& outcome = dos_delete_entry(run_state.current_entry) == 0 ? DELETED : DENIED;
        run_window_goto(run_state.op_line);
        show(outcome);
        log_record(outcome.log);
    }
    // An omitted file uses up a line too, and the page test needs the line where the next file
    // starts.
    ++run_state.op_line;
    return delete_page_turn();
}

int delete_page_turn() {
    run_window_goto(run_state.op_line);
    if (page_is_full() && !page_pause()) return -1;
    return 1;
}
