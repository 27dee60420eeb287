#include "screen/text_output.h"

#include <cstdarg>
#include <cstdio>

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
    if (!cell) return;
    cell[0] = static_cast<std::uint8_t>(character);
    if (attribute) cell[1] = static_cast<std::uint8_t>(*attribute);
}

void write_run(int count, int character, const int* attribute) {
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
    scroll_window(1, attribute & 0x0F, attribute >> 4, 0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN,
                  0);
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
            ++state.cursor_row;
            teletype_scroll_if_below();
            break;
        case '\a':
            backend().bell();
            break;
        case '\b':
            if (state.cursor_column > 0) --state.cursor_column;
            break;
        default:
            write_cell(linear_cell(state.cursor_row, state.cursor_column), character, nullptr);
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
    ++video().cursor_column;
}

void put_string(const char* text, int foreground, int background) {
    while (*text)
        put_cell_advance(static_cast<unsigned char>(*text++), foreground, background);
}

int put_string_max(const char* text, int foreground, int background, int maximum) {
    int written = 0;
    while (written < maximum && text[written]) {
        put_cell_advance(static_cast<unsigned char>(text[written]), foreground, background);
        ++written;
    }
    return written;
}

void put_string_at(int row, int column, int foreground, int background, const char* text) {
    set_cursor(row, column);
    put_string(text, foreground, background);
}

void put_string_at(const char* text, int foreground, int background, int row, int column) {
    put_string_at(row, column, foreground, background, text);
}

void save_row_put_string(int row, int column, int foreground, int background,
                         ScreenBuffer row_buffer, const char* text) {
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
    for (const char* p = buffer; *p; ++p) {
        const unsigned char character = static_cast<unsigned char>(*p);
        if (character >= 0x20) {
            put_cell_advance(character, foreground, background);
        } else if (character == '\t') {
            const int blanks = TAB_WIDTH - video().cursor_column % TAB_WIDTH;
            for (int i = 0; i < blanks; ++i)
                put_cell_advance(' ', foreground, background);
        } else {
            teletype_char(character, 1);
            if (character == '\n') teletype_char('\r', 1);
        }
    }
    return 0;
}
