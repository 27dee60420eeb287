/*
 * Keeps the cursor's position and shape in the shared video state and answers questions about the
 * video mode and equipment. The movement calls all end in set_cursor and the on and off calls in
 * set_cursor_shape, and these two report each change through video_changed. The monochrome test
 * picks the scan lines.
 */
#include "screen/cursor.h"

#include "platform/base/video_memory.h"
#include "platform/host/host_facts.h"

namespace {

constexpr int MAX_SCAN_LINE = 13;
constexpr int VIDEO_BITS_COLOUR_40 = 1;
constexpr int VIDEO_BITS_COLOUR_80 = 2;
constexpr int VIDEO_BITS_MONO_80 = 3;

// Every cursor change asks: the host's other facts are not read for it.
int video_bits() {
    return static_cast<int>(equipment_video_bits());
}

}  // namespace

// Stores the position without a range check. The constant 0 lets the movement functions return
// this call directly as their success value.
int set_cursor(int row, int column) {
    VideoState& state = video();
    state.cursor_row = row;
    state.cursor_column = column;
    video_changed();
    return 0;
}

void get_cursor(int& row, int& column) {
    row = video().cursor_row;
    column = video().cursor_column;
}

void get_video_mode(int& mode, int& columns, int& active_page) {
    mode = video().video_mode;
    columns = SCREEN_COLUMNS;
    active_page = video().active_page;
}

int cursor_left() {
    VideoState& state = video();
    if (state.cursor_column == 0) return -1;
    return set_cursor(state.cursor_row, state.cursor_column - 1);
}

int cursor_advance() {
    VideoState& state = video();
    // Row 3, last column, moves to row 4, column 0. On the last row the cursor stays put and the
    // caller gets -1, so nothing scrolls here.
    if (state.cursor_column >= SCREEN_LAST_COLUMN) {
        if (state.cursor_row >= SCREEN_LAST_ROW) return -1;
        return set_cursor(state.cursor_row + 1, 0);
    }
    return set_cursor(state.cursor_row, state.cursor_column + 1);
}

int set_cursor_shape(int hide, int start_line, int end_line) {
    // Tested before anything is stored, so a refused shape leaves the old one in force. A start
    // line greater than the end line is accepted, which cursor_off depends on.
    if (start_line < 0 || start_line > MAX_SCAN_LINE || end_line < 0 || end_line > MAX_SCAN_LINE) {
        return -1;
    }
    VideoState& state = video();
    state.cursor_start = hide ? start_line | CURSOR_HIDE_BIT : start_line;
    state.cursor_end = end_line;
    video_changed();
    return 0;
}

int cursor_on() {
    return is_monochrome() ? set_cursor_shape(0, 11, 12) : set_cursor_shape(0, 6, 7);
}

int cursor_off() {
    // Uses a start line past the end line, 13 to 0 or 8 to 0, and not the hide flag.
    return is_monochrome() ? set_cursor_shape(0, 13, 0) : set_cursor_shape(0, 8, 0);
}

int is_monochrome() {
    return video_bits() == VIDEO_BITS_MONO_80 ? 1 : 0;
}

void get_equipment(int& printers, int& game_port, int& serial_ports, int& floppy_drives,
                   int& video_code, long& memory_kb) {
    const unsigned word = equipment_word();
    memory_kb = host_facts().available_memory_kb();
    printers = (word >> 14) & 3;
    game_port = (word >> 12) & 1;
    serial_ports = (word >> 9) & 7;
    // Bit 0 says whether there are drives at all; bits 6-7 hold the count less one. With bit 0
    // set, 01b there means 2 drives, and with it clear they are ignored.
    floppy_drives = (word & 1) ? ((word >> 6) & 3) + 1 : 0;
    // The codes run opposite to the bits: 1, 2 and 3 become 2, 1 and 0.
    switch ((word >> 4) & 3) {
        case VIDEO_BITS_COLOUR_40:
            video_code = 2;
            break;
        case VIDEO_BITS_COLOUR_80:
            video_code = 1;
            break;
        case VIDEO_BITS_MONO_80:
            video_code = 0;
            break;
        default:
            // The caller should set video_code beforehand, since this case does not write it.
            break;  // 00b leaves the video code as it was
    }
}
