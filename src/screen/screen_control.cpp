/*
 * Scrolls, blanks and recolours rectangles of the emulated text screen, and keeps the border and
 * bright-background settings. A cell is two bytes (character, attribute) plus a plane entry, and
 * the row helpers move or blank all of it together. A scroll is checked first, then clamped to the
 * last column, carried out row by row and finally reported to the video layer.
 */
#include "screen/screen_control.h"

#include <algorithm>

#include "platform/base/video_memory.h"
#include "screen/cell_access.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/video_copy.h"

namespace {

int video_columns() {
    int mode = 0, columns = 0, page = 0;
    get_video_mode(mode, columns, page);
    return columns;
}

// A count equal to the height passes, one more does not: rows 5 to 9 are 5 high, so 5 lines are
// taken and 6 refused.
bool scroll_refused(int lines, int top, int left, int bottom, int right) {
    const int columns = video_columns();
    return left > columns || right > columns || bottom - top + 1 < lines || lines < 0 || top < 0 ||
           left < 0 || bottom < 0 || right < 0 || bottom > SCREEN_LAST_ROW || bottom < top ||
           right < left || (top == bottom && lines > 1);
}

// The plane entry travels with the two bytes, or it would stay behind and apply to whatever
// character lands in the old cell.
void copy_row_cells(int from_row, int to_row, int left, int right) {
    for (int column = left; column <= right; ++column) {
        const std::uint8_t* from = page_cell(linear_cell(from_row, column));
        std::uint8_t* to = page_cell(linear_cell(to_row, column));
        to[0] = from[0];
        to[1] = from[1];
        *page_plane(linear_cell(to_row, column)) = *page_plane(linear_cell(from_row, column));
    }
}

void blank_row_cells(int row, int left, int right, std::uint8_t attribute) {
    for (int column = left; column <= right; ++column) {
        std::uint8_t* cell = page_cell(linear_cell(row, column));
        cell[0] = BLANK_CHARACTER;
        cell[1] = attribute;
        *page_plane(linear_cell(row, column)) = PlaneEntry{};
    }
}

}  // namespace

int scroll_window(int lines, int foreground, int background, int top, int left, int bottom,
                  int right, int down) {
    if (scroll_refused(lines, top, left, bottom, right)) return -1;
    // Column 80 passes the test but is not on the screen.
    right = std::min(right, SCREEN_LAST_COLUMN);
    left = std::min(left, SCREEN_LAST_COLUMN);
    const std::uint8_t attribute = scroll_attribute(foreground, background);
    const int height = bottom - top + 1;
    // No row survives in either case, so there is nothing to copy and the whole rectangle is
    // blanked.
    if (lines == 0 || lines >= height) {
        for (int row = top; row <= bottom; ++row)
            blank_row_cells(row, left, right, attribute);
    } else if (down) {
        // Bottom row first, so that each source row is read before it is overwritten. With rows 2
        // to 6 and 2 lines, rows 6, 5, 4 take 4, 3, 2, then 2 and 3 are blanked.
        for (int row = bottom; row >= top + lines; --row)
            copy_row_cells(row - lines, row, left, right);
        for (int row = top; row < top + lines; ++row)
            blank_row_cells(row, left, right, attribute);
    } else {
        // The mirror case runs from the top: rows 2, 3, 4 take 4, 5, 6, then 5 and 6 are blanked.
        for (int row = top; row <= bottom - lines; ++row)
            copy_row_cells(row + lines, row, left, right);
        for (int row = bottom - lines + 1; row <= bottom; ++row) {
            blank_row_cells(row, left, right, attribute);
        }
    }
    // Only page 0 is shown, and a clear moves nothing a terminal could reuse.
    if (lines > 0 && lines < height && video().active_page == 0)
        video_note_scroll({top, bottom, left, right, down ? -lines : lines});
    video_changed();
    return 0;
}

int clear_screen() {
    for (int row = 0; row <= SCREEN_LAST_ROW; ++row) {
        blank_row_cells(row, 0, SCREEN_LAST_COLUMN, DEFAULT_ATTRIBUTE);
    }
    set_cursor(0, 0);
    return 0;
}

// The cells are recoloured before the border colour is checked, so a border of 16 gives -1 with
// the new colours in place.
int paint_screen(int foreground, int background, int border) {
    int mode = 0, columns = 0, page = 0;
    get_video_mode(mode, columns, page);
    if (mode == 5 || mode == 6) return -1;
    recolour_rect(0, 0, SCREEN_LAST_ROW, columns - 1, foreground, background);
    return set_border(border);
}

int set_border(int colour) {
    if (colour < 0 || colour > 15) return -1;
    video().border = colour;
    return 0;
}

int get_border() {
    return video().border;
}

int set_bright_backgrounds(int on) {
    video().bright_backgrounds = on != 0;
    // No cell byte changes here, yet cells with attribute bit 7 set now look different.
    video_changed();
    return 0;
}
