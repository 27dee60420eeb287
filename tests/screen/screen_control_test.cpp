/*
 * Writes known text to the virtual screen, calls the scrolling, clearing, painting and border
 * functions, and reads the cells, the cursor and the border back. The functions answer 0 when they
 * have done the work and -1 when they refuse. After a refusal by the paint or border call, the
 * tests also check that the border kept its value.
 */
#include "screen/screen_control.h"

#include <gtest/gtest.h>

#include "screen/cursor.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

class ScreenControlTest : public VirtualScreenTest {};

TEST_F(ScreenControlTest, scroll_up_moves_lines_and_fills_with_blanks) {
    // Each row carries its own number, so the digit found after a scroll tells which row it came
    // from.
    for (int row = 5; row <= 8; ++row)
        put_string_at(row, 10, 7, 0, std::to_string(row).c_str());
    put_string_at(6, 9, 7, 0, "<");  // outside the rectangle
    // The arguments are lines, foreground, background, top, left, bottom, right and direction,
    // where 0 is up and 1 is down. The row set free takes the colours given, 15 on 1, or 0x1F.
    ASSERT_EQ(scroll_window(1, 15, 1, 5, 10, 8, 20, 0), 0);
    EXPECT_EQ(row_text(5, 10, 10), "6");
    EXPECT_EQ(row_text(7, 10, 10), "8");
    EXPECT_EQ(row_text(8, 10, 10), " ");
    EXPECT_EQ(attribute_at(8, 10), 0x1F);
    EXPECT_EQ(row_text(6, 9, 9), "<");
}

TEST_F(ScreenControlTest, scroll_down_and_clear) {
    for (int row = 5; row <= 8; ++row)
        put_string_at(row, 10, 7, 0, std::to_string(row).c_str());
    // Two lines down carry 5 to row 7 and 6 to row 8, while the old 7 and 8 leave the rectangle.
    ASSERT_EQ(scroll_window(2, 7, 0, 5, 10, 8, 20, 1), 0);
    EXPECT_EQ(row_text(5, 10, 10), " ");
    EXPECT_EQ(row_text(7, 10, 10), "5");
    EXPECT_EQ(row_text(8, 10, 10), "6");
    // A count of 0 blanks the whole rectangle instead of moving it.
    ASSERT_EQ(scroll_window(0, 0, 3, 5, 10, 8, 20, 0), 0);
    for (int row = 5; row <= 8; ++row) {
        EXPECT_EQ(row_text(row, 10, 20), std::string(11, ' '));
        EXPECT_EQ(attribute_at(row, 20), 0x30);
    }
}

TEST_F(ScreenControlTest, scroll_refuses_the_bounds_the_bios_refuses) {
    struct Case {
        int lines, top, left, bottom, right;
        int result;
    };
    // The line count may equal the height but not exceed it: rows 0 to 3 refuse 5 lines, and a
    // single row takes 1 but not 2.
    const Case cases[] = {
        {1, 0, 0, 24, 81, -1},                         // right beyond the column count
        {1, 0, 81, 24, 81, -1}, {0, 0, 0, 24, 80, 0},  // 80 itself passes
        {5, 0, 0, 3, 79, -1},                          // more lines than the height
        {-1, 0, 0, 5, 79, -1},  {1, -1, 0, 5, 79, -1},
        {1, 0, -1, 5, 79, -1},  {1, 0, 0, 25, 79, -1},  // bottom beyond 24
        {1, 5, 0, 4, 79, -1},                           // bottom above top
        {1, 0, 5, 5, 4, -1},                            // right left of left
        {2, 3, 0, 3, 79, -1},                           // one row, more than one line
        {1, 3, 0, 3, 79, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scroll_window(c.lines, 7, 0, c.top, c.left, c.bottom, c.right, 0), c.result)
            << c.lines << " lines " << c.top << "," << c.left << "," << c.bottom << "," << c.right;
    }
}

TEST_F(ScreenControlTest, clear_screen_blanks_everything_and_homes_the_cursor) {
    put_string_at(10, 10, 15, 4, "DATA");
    set_cursor(12, 12);
    EXPECT_EQ(clear_screen(), 0);
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(row_text(row), std::string(80, ' '));
        EXPECT_EQ(attribute_at(row, 79), 0x07);
    }
    // The start values lie off the screen, so a cursor that was never read cannot pass for the
    // home position.
    int row = -1, column = -1;
    get_cursor(row, column);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(column, 0);
}

TEST_F(ScreenControlTest, paint_screen_recolours_every_cell_and_sets_the_border) {
    put_string_at(0, 0, 7, 0, "KEEP");
    set_bright_backgrounds(1);
    EXPECT_EQ(paint_screen(0, 7, 1), 0);
    EXPECT_EQ(row_text(0, 0, 3), "KEEP");
    for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column)
            ASSERT_EQ(attribute_at(row, column), 0x70);
    }
    EXPECT_EQ(get_border(), 1);
    // In this mode the call has to refuse before it touches the border, which therefore stays 1
    // and does not become 2.
    video().video_mode = 5;
    EXPECT_EQ(paint_screen(0, 7, 2), -1);
    EXPECT_EQ(get_border(), 1);
}

TEST_F(ScreenControlTest, border_accepts_only_0_to_15) {
    EXPECT_EQ(set_border(15), 0);
    EXPECT_EQ(set_border(16), -1);
    EXPECT_EQ(set_border(-1), -1);
    EXPECT_EQ(get_border(), 15);
}

}  // namespace
