/*
 * Writes characters into cells at the cursor in three ways: runs of one character that leave the
 * cursor alone, teletype output that obeys control characters and scrolls, and strings split into
 * units of one or two columns. The cursor in the shared video state links the calls, each one
 * starting where the last left it. Cells are addressed by a linear number, so a run or string
 * passing column 79 continues on the next row. Inside the helpers a null attribute pointer means
 * that the cell keeps its colours.
 */
#include "screen/text_output.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "platform/base/backend.h"
#include "screen/cell_access.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/video_copy.h"

namespace {

constexpr int TAB_WIDTH = 8;

void write_cell(long long linear, int character, const int* attribute) {
    std::uint8_t* cell = page_cell(linear);
    // Positions off the page have no cell; what falls there is dropped.
    if (!cell) return;
    set_cell_character(linear, static_cast<std::uint8_t>(character));
    if (attribute) cell[1] = static_cast<std::uint8_t>(*attribute);
}

void write_run(int count, int character, const int* attribute) {
    // Row 2, column 78 with a count of 4 fills the last two cells of row 2 and the first two of
    // row 3.
    const long long start = linear_cell(video().cursor_row, video().cursor_column);
    for (int i = 0; i < count; ++i)
        write_cell(start + i, character, attribute);
    video_changed();
}

void teletype_scroll_if_below() {
    VideoState& state = video();
    if (state.cursor_row <= SCREEN_LAST_ROW) return;
    // The new line takes the colours of the cell the cursor was on.
    const std::uint8_t* last = page_cell(linear_cell(SCREEN_LAST_ROW, state.cursor_column));
    const int attribute = last ? last[1] : DEFAULT_ATTRIBUTE;
    // The attribute is split back into the two colours scroll_window expects: 0x1E gives
    // foreground 14 and background 1.
    scroll_window(1, attribute & 0x0F, attribute >> 4, 0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN,
                  0);
    // The cursor had been moved below the screen; it now stands on the freed line, its column
    // unchanged.
    state.cursor_row = SCREEN_LAST_ROW;
}

}  // namespace

void put_char_attr(int count, int character, int foreground, int background) {
    const int attribute = compose_attribute(foreground, background);
    write_run(count, character, &attribute);
}

void put_char(int count, int character) {
    write_run(count, character, nullptr);
}

void teletype_char(int character, int /*colour*/) {
    VideoState& state = video();
    switch (character) {
        case '\r':
            state.cursor_column = 0;
            break;
        case '\n':
            // Only the row changes; returning to column 0 takes a separate carriage return.
            ++state.cursor_row;
            teletype_scroll_if_below();
            break;
        case '\a':
            backend().bell();
            break;
        case '\b':
            // Moves back without erasing, and stops at the left edge.
            if (state.cursor_column > 0) --state.cursor_column;
            break;
        default:
            write_cell(linear_cell(state.cursor_row, state.cursor_column), character, nullptr);
            // The wrap comes right after the write, so filling the bottom right cell scrolls the
            // screen at once.
            if (++state.cursor_column > SCREEN_LAST_COLUMN) {
                state.cursor_column = 0;
                ++state.cursor_row;
                teletype_scroll_if_below();
            }
            break;
    }
    video_changed();
}

void put_cell(int character, int foreground, int background) {
    put_char_attr(1, character, foreground, background);
}

void put_cell_advance(int character, int foreground, int background) {
    put_cell(character, foreground, background);
    // The column may reach 80 and is not wrapped here; the next write turns it into the first cell
    // of the next row.
    ++video().cursor_column;
}

namespace {

// The unit at the cursor, which stays; the columns it took.
int write_unit(const ScreenUnit& unit, const int* attribute) {
    const VideoState& state = video();
    const long long linear = linear_cell(state.cursor_row, state.cursor_column);
    int columns = unit.columns;
    // An empty plane means that the character byte alone describes the unit.
    if (unit.plane.empty()) {
        write_cell(linear, unit.character, attribute);
    } else if (unit.columns == 1) {
        write_cell(linear, unit.character, attribute);
        if (page_cell(linear)) *page_plane(linear) = unit.plane;
    } else if (linear % SCREEN_COLUMNS == SCREEN_LAST_COLUMN) {
        // Half a wide character would be left over: a blank instead.
        write_cell(linear, BLANK_CHARACTER, attribute);
        // The caller then advances by one, from column 79 to the start of the next row, and not by
        // two.
        columns = 1;
    } else {
        write_cell(linear, unit.character, attribute);
        write_cell(linear + 1, unit.character, attribute);
        // Both plane entries are set or neither, because a wide character must not stand with only
        // one half on the page.
        if (page_cell(linear + 1)) {
            *page_plane(linear) = unit.plane;
            PlaneEntry tail;
            // Marks the right half as belonging to the cell before it; mend_wide_pairs relies on
            // this mark to tell whole characters from stray halves.
            tail.codes[0] = PLANE_TAIL;
            *page_plane(linear + 1) = tail;
        }
    }
    video_changed();
    return columns;
}

}  // namespace

int put_unit_advance(const ScreenUnit& unit, int foreground, int background) {
    const int attribute = compose_attribute(foreground, background);
    const int columns = write_unit(unit, &attribute);
    video().cursor_column += columns;
    return columns;
}

int put_unit(const ScreenUnit& unit) {
    return write_unit(unit, nullptr);
}

void put_string(const char* text, int foreground, int background) {
    const std::string_view view(text);
    for (std::size_t at = 0; at < view.size();) {
        const ScreenUnit unit = screen_unit(view, at);
        put_unit_advance(unit, foreground, background);
        at += unit.bytes;
    }
}

int put_string_max(const char* text, int foreground, int background, int maximum) {
    const std::string_view view(text);
    // The cut is made in bytes at a unit boundary before anything is written, while the result
    // counts columns, and the two differ for units of several bytes.
    const std::size_t fits = screen_fit(view, maximum);
    int written = 0;
    for (std::size_t at = 0; at < fits;) {
        const ScreenUnit unit = screen_unit(view, at);
        written += put_unit_advance(unit, foreground, background);
        at += unit.bytes;
    }
    return written;
}

void put_string_at(int row, int column, int foreground, int background, const char* text) {
    set_cursor(row, column);
    put_string(text, foreground, background);
}

// The same call with the text first; the position of the pointer argument selects the overload.
void put_string_at(const char* text, int foreground, int background, int row, int column) {
    put_string_at(row, column, foreground, background, text);
}

void save_row_put_string(int row, int column, int foreground, int background,
                         ScreenBuffer row_buffer, const char* text) {
    // Must come before the write, or the buffer would hold the new text. It needs ROW_BUFFER_BYTES
    // bytes and covers this row alone, not a next row that long text runs into.
    save_region(row, 0, row, SCREEN_LAST_COLUMN, row_buffer);
    put_string_at(row, column, foreground, background, text);
}

int screen_printf(int mode, int foreground, int background, const char* format, ...) {
    char buffer[SCREEN_PRINTF_BUFFER];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);

    if (mode == 0) {
        put_string(buffer, foreground, background);
        return 0;
    }
    const std::string_view text(buffer);
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Unsigned, so that bytes from 0x80 up count as printable and do not fall among the
        // control characters as negative values.
        const unsigned char character = static_cast<unsigned char>(text[at]);
        if (character >= 0x20) {
            const ScreenUnit unit = screen_unit(text, at);
            put_unit_advance(unit, foreground, background);
            // The loop adds the last 1 itself: a 3-byte unit at 5 moves to 7 here and to 8 for the
            // next round.
            at += unit.bytes - 1;
        } else if (character == '\t') {
            // From column 10 this is 6 blanks, up to column 16; from column 16 it is a full 8. The
            // blanks overwrite what was there.
            const int blanks = TAB_WIDTH - video().cursor_column % TAB_WIDTH;
            for (int i = 0; i < blanks; ++i)
                put_cell_advance(' ', foreground, background);
        } else {
            teletype_char(character, 1);
            // A line feed alone would keep the column, so a carriage return is added to begin the
            // next line at column 0.
            if (character == '\n') teletype_char('\r', 1);
        }
    }
    return 0;
}
