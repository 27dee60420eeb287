/*
 * Writes text through each output function and reads the cells, the cursor and the bell count back
 * from the virtual session. The string functions and screen_printf leave the cursor after the
 * text, while the repeated-character functions keep it where it was. Control bytes are the other
 * difference: screen_printf in mode 1 and teletype_char act on them, and the rest store them as
 * glyphs. Colours are passed as foreground, then background.
 */
#include "screen/text_output.h"

#include <gtest/gtest.h>

#include <cstring>

#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "support/virtual_session.h"

namespace {

class TextOutputTest : public VirtualScreenTest {
  protected:
    // The position comes back through two references, so each of these helpers reads both values
    // and hands on one.
    int cursor_column() {
        int row = 0, column = 0;
        get_cursor(row, column);
        return column;
    }
    int cursor_row() {
        int row = 0, column = 0;
        get_cursor(row, column);
        return row;
    }
};

TEST_F(TextOutputTest, put_string_writes_cells_and_moves_the_cursor) {
    put_string_at(3, 10, 14, 1, "ABC");
    EXPECT_EQ(row_text(3, 10, 12), "ABC");
    for (int column = 10; column <= 12; ++column)
        EXPECT_EQ(attribute_at(3, column), 0x1E);
    EXPECT_EQ(cursor_row(), 3);
    EXPECT_EQ(cursor_column(), 13);
    EXPECT_EQ(attribute_at(3, 13), 0x07) << "nothing written past the text";
}

TEST_F(TextOutputTest, put_string_with_empty_text_writes_nothing) {
    set_cursor(5, 5);
    // The colours differ from those of the blank screen, so even one cell written by mistake would
    // show 0x70 instead of 0x07.
    put_string("", 0, 7);
    EXPECT_EQ(cursor_column(), 5);
    EXPECT_EQ(attribute_at(5, 5), 0x07);
}

TEST_F(TextOutputTest, put_string_writes_control_bytes_as_glyphs) {
    put_string_at(0, 0, 7, 0, "\t\n\x01");
    EXPECT_EQ(character_at(0, 0), '\t');
    EXPECT_EQ(character_at(0, 1), '\n');
    EXPECT_EQ(character_at(0, 2), 0x01);
}

TEST_F(TextOutputTest, put_string_max_stops_at_the_maximum_or_the_end) {
    struct Case {
        const char* text;
        int maximum;
        int written;
        const char* row;
    };
    // The count written is the smaller of the text length and the maximum, and a negative maximum
    // counts as 0.
    const Case cases[] = {
        {"HELLO", 3, 3, "HEL  "},
        {"HI", 3, 2, "HI   "},
        {"HELLO", 0, 0, "     "},
        {"HELLO", -2, 0, "     "},
    };
    for (const Case& c : cases) {
        // Clearing also homes the cursor, so each case starts writing at row 0, column 0.
        clear_screen();
        EXPECT_EQ(put_string_max(c.text, 7, 0, c.maximum), c.written) << c.text << " " << c.maximum;
        EXPECT_EQ(row_text(0, 0, 4), c.row) << c.text << " " << c.maximum;
        EXPECT_EQ(cursor_column(), c.written);
    }
}

TEST_F(TextOutputTest, text_past_the_last_column_lands_on_the_next_row) {
    // W and X take columns 78 and 79. The cells of the next row follow directly, so Y and Z land
    // at its start.
    put_string_at(2, 78, 7, 0, "WXYZ");
    EXPECT_EQ(row_text(2, 78, 79), "WX");
    EXPECT_EQ(row_text(3, 0, 1), "YZ");
}

TEST_F(TextOutputTest, text_past_the_end_of_the_page_is_lost) {
    // The banner: 82 characters from row 24, column 0.
    const std::string banner(82, 'B');
    put_string_at(24, 0, 1, 7, banner.c_str());
    EXPECT_EQ(row_text(24), std::string(80, 'B'));
    // Two bytes past the last cell is where the 81st character would have gone.
    EXPECT_EQ(video().memory[video_offset(0, 24, 79) + 2], 0x20) << "the page gap is untouched";
    EXPECT_EQ(video().memory[video_offset(1, 0, 0)], 0x20) << "page 1 is untouched";
}

TEST_F(TextOutputTest, put_char_attr_and_put_char_write_count_cells_and_keep_the_cursor) {
    set_cursor(4, 4);
    put_char_attr(3, 'x', 15, 4);
    EXPECT_EQ(row_text(4, 4, 7), "xxx ");
    EXPECT_EQ(attribute_at(4, 6), 0x4F);
    EXPECT_EQ(cursor_column(), 4);
    // Only the first two of the three cells are overwritten, and the third keeps its x.
    put_char(2, 'y');
    EXPECT_EQ(row_text(4, 4, 7), "yyx ");
    EXPECT_EQ(attribute_at(4, 4), 0x4F) << "put_char keeps the colours";
}

TEST_F(TextOutputTest, screen_printf_mode_1_expands_tabs_to_the_next_multiple_of_8) {
    struct Case {
        int start;
        int end;
    };
    // A tab that starts on a stop moves a full 8 columns, so 8 goes to 16, while 15 needs a single
    // blank to get there.
    const Case cases[] = {{5, 8}, {8, 16}, {0, 8}, {15, 16}};
    for (const Case& c : cases) {
        clear_screen();
        set_cursor(1, c.start);
        screen_printf(1, 15, 1, "\t");
        EXPECT_EQ(cursor_column(), c.end) << "tab from column " << c.start;
        EXPECT_EQ(attribute_at(1, c.end - 1), 0x1F) << "blanks in the colours";
        EXPECT_EQ(attribute_at(1, c.end), 0x07);
    }
}

TEST_F(TextOutputTest, screen_printf_mode_1_line_feed_returns_to_column_0) {
    set_cursor(6, 10);
    // The line feed also acts as a carriage return: B goes to column 0 of row 7, not to column 11.
    screen_printf(1, 7, 0, "A\nB");
    EXPECT_EQ(character_at(6, 10), 'A');
    EXPECT_EQ(character_at(7, 0), 'B');
    EXPECT_EQ(cursor_row(), 7);
    EXPECT_EQ(cursor_column(), 1);
}

TEST_F(TextOutputTest, screen_printf_mode_1_bell_rings_and_writes_nothing) {
    set_cursor(0, 0);
    // The bell takes no cell, so Z stands at column 0.
    screen_printf(1, 7, 0, "\aZ");
    EXPECT_EQ(terminal.bells(), 1);
    EXPECT_EQ(character_at(0, 0), 'Z');
}

TEST_F(TextOutputTest, screen_printf_mode_0_writes_controls_as_glyphs_and_formats) {
    set_cursor(2, 0);
    // The number is padded to three places, which gives the blank after the colon. In this mode
    // the tab is a single cell.
    screen_printf(0, 7, 0, "%c:%3d\t", 'C', 42);
    EXPECT_EQ(row_text(2, 0, 6), "C: 42\t ");
}

TEST_F(TextOutputTest, screen_printf_keeps_at_most_149_characters) {
    const std::string long_text(300, 'L');
    set_cursor(0, 0);
    screen_printf(0, 7, 0, "%s", long_text.c_str());
    // The first 80 characters fill row 0 and the other 69 fill columns 0 to 68 of row 1, so column
    // 69 is the first blank.
    EXPECT_EQ(character_at(1, 68), 'L');
    EXPECT_EQ(character_at(1, 69), ' ');
}

TEST_F(TextOutputTest, teletype_scrolls_the_screen_at_the_bottom) {
    put_string_at(0, 0, 7, 0, "TOP");
    put_string_at(24, 0, 7, 0, "LAST");
    set_cursor(24, 0);
    // A line feed on the last row moves everything up by one: the top row is lost, and the cursor
    // stays on row 24.
    teletype_char('\n', 1);
    EXPECT_EQ(row_text(0, 0, 2), "   ");
    EXPECT_EQ(row_text(23, 0, 3), "LAST");
    EXPECT_EQ(cursor_row(), 24);
}

TEST_F(TextOutputTest, save_row_put_string_keeps_the_whole_row) {
    put_string_at(24, 0, 1, 7, "BANNER");
    std::uint8_t row[ROW_BUFFER_BYTES];
    // The row is copied before the text goes over it, so the buffer still has the B of BANNER,
    // although the screen now begins with HELP.
    save_row_put_string(24, 0, 7, 1, row, "HELP");
    EXPECT_EQ(row_text(24, 0, 5), "HELPER");
    EXPECT_EQ(row[0], 'B');
    // The copy holds two bytes a cell, the attribute second: 1 on 7 is 0x71.
    EXPECT_EQ(row[1], 0x71);
    // Column 79 begins at byte 158, so the copy reaches the end of the row, well past the four
    // cells overwritten.
    EXPECT_EQ(row[2 * 79], ' ');
}

}  // namespace
