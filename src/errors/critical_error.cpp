/*
 * Puts a box on the screen when a disk operation meets a critical error and lets the user retry or
 * end the program. Installing the handler registers critical_error_box with the platform hook,
 * which passes it the drive, the direction and an error code. A plain return from the box means
 * retry, so the screen and cursor are put back first. Any key but r or R ends the program instead.
 */
#include "errors/critical_error.h"

#include <array>
#include <cctype>

#include "errors/termination.h"
#include "platform/base/video_memory.h"
#include "platform/dos/critical_error_hook.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/popup_box.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "ui/key_input.h"

namespace {

// Indexed directly by error code, so the order is fixed: 0 is the write-protect text, 12 the
// general failure.
constexpr const char* ERROR_TEXTS[] = {
    " Write Protected Disk", "   Unknown Unit",     "   Drive Not Ready", "   Invalid Command",
    "      Data Error",      "  Request Invalid",   "     Seek Error",    "  Non MS-DOS Disk",
    "  Sector Not Found",    "  Unspecified Error", "     Write Fault",   "     Read Fault",
    "   General Failure",
};
constexpr const char* UNSPECIFIED_ERROR = "  Unspecified Error";
constexpr const char* WRITE_ERROR_TITLE = "             DISK WRITE ERROR!";
constexpr const char* READ_ERROR_TITLE = "             DISK READ ERROR!";
constexpr const char* DRIVE_LINE = " Error Drive %c:  Please check drive.";
constexpr const char* TYPE_LINE = " Error Type: %s       ";
constexpr const char* RETRY_LINE = " Press r to retry, press any key to EXIT";

constexpr int BOX_TOP = 15, BOX_LEFT = 19, BOX_BOTTOM = 23, BOX_RIGHT = 61;
constexpr int FILL_FG = 3, FILL_BG = 0, FRAME_FG = 0, FRAME_BG = 8, TEXT_FG = 15, TEXT_BG = 0;

// Only the low byte counts: 0x0102 gives 2, "Drive Not Ready", while 0xFF becomes -1 and, like 13
// and above, gets the unspecified text.
const char* error_text(int code) {
    // The code is the low byte of a register: a signed byte.
    const int byte = static_cast<signed char>(code & 0xFF);
    constexpr int known = static_cast<int>(sizeof ERROR_TEXTS / sizeof ERROR_TEXTS[0]);
    return byte >= 0 && byte < known ? ERROR_TEXTS[byte] : UNSPECIFIED_ERROR;
}

}  // namespace

void install_critical_error_handler() {
    install_critical_error_hook(critical_error_box);
}

void restore_critical_error_handler() {
    restore_critical_error_hook();
}

void critical_error_box(int drive, int writing, int error_code) {
    const char* text = error_text(error_code);
    int cursor_row = 0, cursor_column = 0;
    get_cursor(cursor_row, cursor_column);
    // Saved before the box opens, so the copy holds the screen as the interrupted operation left
    // it.
    std::array<std::uint8_t, PAGE_CELLS * 2> screen;
    save_whole_screen(screen.data());

    PopupBox* box = popup_open(BOX_TOP, BOX_LEFT, BOX_BOTTOM, BOX_RIGHT, FRAME_SINGLE, FILL_FG,
                               FILL_BG, FRAME_FG, FRAME_BG);
    if (!box) terminate_program(TERMINATE_NO_MEMORY);
    popup_goto(box, 0, 0);
    popup_print(box, writing ? WRITE_ERROR_TITLE : READ_ERROR_TITLE, TEXT_FG, TEXT_BG, 1);
    // Screen coordinates, unlike popup_goto's: row 18, column 20 falls inside the box only while
    // BOX_TOP and BOX_LEFT stay 15 and 19.
    set_cursor(18, 20);
    // Drives count from 0: 2 shows as c.
    screen_printf(0, TEXT_FG, TEXT_BG, DRIVE_LINE, 'a' + drive);
    set_cursor(20, 20);
    screen_printf(0, TEXT_FG, TEXT_BG, TYPE_LINE, text);
    popup_goto(box, 6, 0);
    popup_print(box, RETRY_LINE, TEXT_FG, TEXT_BG, 1);

    const KeyCode key = read_key(0);
    popup_close(box);
    if (key == 'r' || key == 'R') {
        restore_whole_screen(screen.data());
        set_cursor(cursor_row, cursor_column);
        return;
    }
    // The call never finished: the log says the run was cut short right after
    // the file's path, and a failing log must not bring the box back.
    restore_critical_error_hook();
    note_abnormal_end();
    terminate_program(TERMINATE_QUIETLY);
}
