#pragma once
// A help line: one text shown on a row of its own while an item is current,
// the row's cells saved and put back when it goes.

#include <cstdint>

#include "screen/screen_buffer.h"

// text null: no help line.
struct HelpLine {
    const char* text;
    int fg;
    int bg;
    int row;
    int col;
};

// Saves the line's whole row into row_buffer (ROW_BUFFER_BYTES) and writes the
// text over it. 0 when it has no text and nothing was done, else 1.
int help_line_show(const HelpLine& line, ScreenBuffer row_buffer);
void help_line_hide(const HelpLine& line, const std::uint8_t* row_buffer);
