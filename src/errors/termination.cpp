#include "errors/termination.h"

#include <cstring>

#include "platform/base/program_end.h"
#include "platform/dos/critical_error_hook.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_file.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"
#include "ui/window_stack.h"

namespace {

constexpr int EXIT_STATUS = 1;

struct TerminationTitle {
    int code;
    const char* title;
};

constexpr TerminationTitle TERMINATION_TITLES[] = {
    {TERMINATE_NOT_OPENED, " File Could Not Be Opened "},
    {TERMINATE_NOT_CREATED, " File Could Not Be Created "},
    {TERMINATE_GUARD_CHANGED, " NULL POINTER ASSIGNMENT "},
    {TERMINATE_HEAP_CORRUPTED, "  HEAP CORRUPTED  "},
};
constexpr const char* MEMORY_TITLE = "  Memory Termination  ";
constexpr const char* USER_TITLE = "  User Termination  ";
constexpr const char* TERMINATION_FOOTER = " Press any key to EXIT ";

constexpr int WINDOW_TOP = 21, WINDOW_LEFT = 24, WINDOW_ROWS = 0, WINDOW_COLUMNS = 29;
constexpr int WINDOW_FG = 14, WINDOW_BG = 1;
constexpr int BLANKED_COLUMNS = 54;

// The table wins over the break flag: -1 gets its file title even with user_break set, while 0 is
// not listed and so depends on the flag.
const char* title_of(int code) {
    for (const TerminationTitle& t : TERMINATION_TITLES) {
        if (t.code == code) return t.title;
    }
    return run_state.user_break ? USER_TITLE : MEMORY_TITLE;
}

// Compares pointers, not text; this works because title_of returns USER_TITLE itself.
bool is_user_break(int code) {
    return title_of(code) == USER_TITLE;
}

// What the log still holds of the file in hand goes out before the end.
void write_held_log() {
    if (run_state.log_handle != 0 && !run_state.log_pending.empty()) {
        std::size_t written = 0;
        dos_write(run_state.log_handle, run_state.log_pending.data(), run_state.log_pending.size(),
                  written);
    }
    // Cleared whether or not the write succeeded, so a second call on the way out cannot write the
    // same text twice.
    run_state.log_pending.clear();
    run_state.log_counted_ends.clear();
}

[[noreturn]] void end_normally() {
    // Failures on the way out are ignored: the end goes on regardless.
    write_held_log();
    if (run_state.log_handle != 0) {
        dos_close(run_state.log_handle);
        run_state.log_handle = 0;
    }
    dos_select_drive(startup_drive);
    restore_critical_error_hook();
    dos_change_directory(startup_directory);
    leave_program();
}

}  // namespace

void note_abnormal_end() {
    write_held_log();
    if (run_state.log_handle == 0) return;
    std::size_t written = 0;
    // One less than sizeof leaves the terminating zero byte out of the log.
    dos_write(run_state.log_handle, TERMINATION_LOG_NOTE, sizeof TERMINATION_LOG_NOTE - 1, written);
    dos_close(run_state.log_handle);
    run_state.log_handle = 0;
}

void leave_program() {
    restore_critical_error_hook();
    clear_screen();  // the terminal itself is cleared as the program leaves it
    set_border(startup_border);
    cursor_on();
    end_program(EXIT_STATUS);
}

void terminate_program(int code) {
    if (code >= 1) end_normally();

    // The guard bytes are put back before the window code runs; a zero first byte in guard_copy
    // skips this.
    if ((code == TERMINATE_GUARD_CHANGED || code == TERMINATE_HEAP_CORRUPTED) &&
        guard_copy[0] != 0) {
        std::memcpy(guard_area(), guard_copy.data(), GUARD_AREA_BYTES);
    }
    const char* title = title_of(code);
    if (is_user_break(code)) {
        // Must come before the window opens, or it would paint over it.
        restore_whole_screen(saved_screen.data());
    }
    set_cursor(SCREEN_LAST_ROW, 0);
    const std::string blanks(BLANKED_COLUMNS, ' ');
    put_string(blanks.c_str(), 7, 7);

    Window* window = window_open({.top = WINDOW_TOP,
                                  .left = WINDOW_LEFT,
                                  .rows = WINDOW_ROWS,
                                  .cols = WINDOW_COLUMNS,
                                  .fill = {WINDOW_FG, WINDOW_BG},
                                  .frame = 2,
                                  .frame_colours = {WINDOW_FG, WINDOW_BG},
                                  .title = title,
                                  .footer = TERMINATION_FOOTER});
    if (!window) {
        clear_screen();
        end_program(EXIT_STATUS);
    }
    // Closed before the key is awaited: however the wait ends, the log is whole.
    note_abnormal_end();
    read_key(0);
    end_normally();
}
