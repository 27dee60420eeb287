/*
 * Draws a rectangle's outline through set_cursor() and put_char_attr(), one run of equal
 * characters at a time. The style is first turned into six glyphs; then come the top line, the
 * sides row by row and the bottom line. Since each step moves the cursor, its position is read
 * first and put back last.
 */
#include "screen/frames.h"

#include "screen/cursor.h"
#include "screen/text_output.h"

namespace {

struct FrameGlyphs {
    int top_left, top_right, bottom_left, bottom_right, horizontal, vertical;
};

constexpr FrameGlyphs SINGLE_GLYPHS{0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xB3};
constexpr FrameGlyphs DOUBLE_GLYPHS{0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xBA};

FrameGlyphs glyphs_of(int style) {
    if (style == FRAME_SINGLE) return SINGLE_GLYPHS;
    if (style == FRAME_DOUBLE) return DOUBLE_GLYPHS;
    // Only the low byte counts: style 0x141 draws with 0x41.
    const int c = style & 0xFF;
    return {c, c, c, c, c, c};
}

void put_at(int row, int column, int count, int character, int foreground, int background) {
    set_cursor(row, column);
    put_char_attr(count, character, foreground, background);
}

}  // namespace

void draw_frame(int top, int left, int bottom, int right, int foreground, int background,
                int style) {
    int saved_row = 0, saved_column = 0;
    get_cursor(saved_row, saved_column);
    const FrameGlyphs g = glyphs_of(style);
    // A one-column frame still gets one horizontal character, right of it.
    const int run = right == left ? 1 : right - left - 1;

    put_at(top, left, 1, g.top_left, foreground, background);
    put_at(top, left + 1, run, g.horizontal, foreground, background);
    // In a one-column frame right equals left, so this replaces the left corner just drawn.
    put_at(top, right, 1, g.top_right, foreground, background);
    // Makes no pass for a frame one or two rows high.
    for (int row = top + 1; row <= bottom - 1; ++row) {
        put_at(row, left, 1, g.vertical, foreground, background);
        put_at(row, right, 1, g.vertical, foreground, background);
    }
    put_at(bottom, left, 1, g.bottom_left, foreground, background);
    put_at(bottom, left + 1, run, g.horizontal, foreground, background);
    put_at(bottom, right, 1, g.bottom_right, foreground, background);
    set_cursor(saved_row, saved_column);
}
