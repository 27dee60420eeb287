/*
 * Shows a help text over a saved screen row and later restores the row from the same buffer.
 */
#include "screen/help_line.h"

#include "screen/text_output.h"
#include "screen/video_copy.h"

namespace {

constexpr int LAST_COLUMN = 79;

}  // namespace

int help_line_show(const HelpLine& line, ScreenBuffer row_buffer) {
    if (!line.text) return 0;
    save_row_put_string(line.row, line.col, line.fg, line.bg, row_buffer, line.text);
    return 1;
}

// Valid only after help_line_show() returned 1; on 0 it left row_buffer unfilled.
void help_line_hide(const HelpLine& line, const std::uint8_t* row_buffer) {
    restore_region(line.row, 0, line.row, LAST_COLUMN, row_buffer);
}
