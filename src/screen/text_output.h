#pragma once
// Character output at the cursor of the active page.

#include "platform/base/screen_chars.h"
#include "screen/screen_buffer.h"

// Count cells from the cursor; the cursor stays.
void put_char_attr(int count, int character, int foreground, int background);
// The same keeping each cell's colours.
void put_char(int count, int character);
// Carriage return, line feed, bell and backspace act; other characters are
// written keeping the cell's colours and the cursor advances, scrolling at the
// bottom. The colour matters only in graphics modes.
void teletype_char(int character, int colour);

void put_cell(int character, int foreground, int background);
// Then one column right on the same row (a column past 79 is the next row's
// first cell in the linear model).
void put_cell_advance(int character, int foreground, int background);

// One unit of a screen text at the cursor, then the cursor past it; returns
// the columns it took. A wide character with no room on the row is a blank.
int put_unit_advance(const ScreenUnit& unit, int foreground, int background);
// The same keeping the cells' colours, the cursor staying where it is.
int put_unit(const ScreenUnit& unit);

// No wrap and no control characters: each byte is a glyph, or each unit of
// characters beyond the set (screen_chars.h) its cell or two.
void put_string(const char* text, int foreground, int background);
// Stops after maximum columns, never inside a unit; returns the columns written.
int put_string_max(const char* text, int foreground, int background, int maximum);
void put_string_at(int row, int column, int foreground, int background, const char* text);
void put_string_at(const char* text, int foreground, int background, int row, int column);

// Saves the whole row (80 cells) into row_buffer first.
void save_row_put_string(int row, int column, int foreground, int background,
                         ScreenBuffer row_buffer, const char* text);

inline constexpr int SCREEN_PRINTF_BUFFER = 150;

// Formats (at most 149 characters are kept) and writes at the cursor: mode 0
// writes every byte as a glyph, any other mode lets tabs and control
// characters act. Returns 0.
int screen_printf(int mode, int foreground, int background, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
