/*
 * Checks the copying of rectangles between video memory and caller buffers, and the recolouring of
 * rectangles in place. Buffers hold character and attribute pairs, row after row, and callers size
 * them with screen_buffer_bytes. The first fixture covers round trips, packing, refused modes and
 * bounds, and copies that run off the memory. The second turns on a Unicode terminal and follows
 * characters beyond the 256-glyph set, which live in a plane beside the cells, through saving,
 * clearing, restoring, scrolling and overwriting.
 */
#include "screen/video_copy.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

class VideoCopyTest : public VirtualScreenTest {
  protected:
    // A screen where every cell differs from its neighbours.
    void fill_pattern() {
        // Many attributes of the pattern have the top bit set, which text modes take either as
        // blinking or as a bright background.
        set_bright_backgrounds(1);
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                const int at = video_offset(0, row, column);
                // One step right adds 1 and one step down adds 7 before the remainder, so the
                // letters of touching cells differ. Row 24, column 79 gives 247 % 26 = 13, an "N".
                video().memory[at] = static_cast<std::uint8_t>('A' + (row * 7 + column) % 26);
                // The cast keeps the low byte: row 24, column 79 gives 463, stored as 207.
                video().memory[at + 1] = static_cast<std::uint8_t>(row * 16 + column);
            }
        }
    }
    // Returns a copy, so a snapshot taken before a change stays as it was.
    std::vector<std::uint8_t> page0() const {
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
};

// Both ends are inclusive: equal top and bottom with equal left and right is one cell.
struct Rect {
    int top, left, bottom, right;
};

TEST_F(VideoCopyTest, save_then_restore_puts_back_exactly) {
    const Rect rects[] = {
        {0, 0, 24, 79},   // full screen, one copy
        {3, 0, 5, 79},    // full width
        {4, 10, 12, 43},  // partial width
        {7, 79, 7, 79},   // one cell
    };
    for (const Rect& r : rects) {
        fill_pattern();
        const auto before = page0();
        std::vector<std::uint8_t> buffer(screen_buffer_bytes(r.top, r.left, r.bottom, r.right));
        ASSERT_EQ(save_region(r.top, r.left, r.bottom, r.right, buffer.data()), 0);
        // The first byte is the character of the top left cell and the last one the attribute of
        // the bottom right cell, which pins both the order and the size of the buffer.
        EXPECT_EQ(buffer[0], before[video_offset(0, r.top, r.left)]);
        EXPECT_EQ(buffer.back(), before[video_offset(0, r.bottom, r.right) + 1]);
        // The region is changed between save and restore; on an untouched screen the last
        // comparison would pass even if the restore wrote nothing.
        scroll_window(0, 7, 0, r.top, r.left, r.bottom, r.right, 0);
        ASSERT_EQ(restore_region(r.top, r.left, r.bottom, r.right, buffer.data()), 0);
        // The whole page is compared, so a restore that spills outside its rectangle fails too.
        EXPECT_EQ(page0(), before)
            << "rect " << r.top << "," << r.left << "," << r.bottom << "," << r.right << dump();
    }
}

TEST_F(VideoCopyTest, partial_rows_are_packed_without_gaps) {
    put_string_at(2, 5, 7, 0, "ab");
    put_string_at(3, 5, 7, 0, "cd");
    // Two rows of two cells at two bytes each. The second row starts at byte 4, directly after the
    // first, and not a screen row further on.
    std::uint8_t buffer[8];
    save_region(2, 5, 3, 6, buffer);
    EXPECT_EQ(buffer[0], 'a');
    EXPECT_EQ(buffer[2], 'b');
    EXPECT_EQ(buffer[4], 'c');
    EXPECT_EQ(buffer[6], 'd');
}

TEST_F(VideoCopyTest, regions_are_refused_in_graphics_modes) {
    std::uint8_t buffer[2];
    // Modes 4 to 6 are the CGA graphics modes, whose memory holds pixels and not character cells.
    for (int mode : {4, 5, 6}) {
        video().video_mode = mode;
        EXPECT_EQ(save_region(0, 0, 0, 0, buffer), -1);
        EXPECT_EQ(restore_region(0, 0, 0, 0, buffer), -1);
    }
}

TEST_F(VideoCopyTest, copies_outside_video_memory_are_cut_off) {
    std::uint8_t cells[8] = {'x', 0x1F, 'y', 0x1F, 'z', 0x1F, 'w', 0x1F};
    // Four cells are offered where two are left: "x" and "y" are stored, "z" and "w" are dropped.
    put_cells(4, VIDEO_MEMORY_BYTES - 4, cells);
    EXPECT_EQ(video().memory[VIDEO_MEMORY_BYTES - 4], 'x');
    EXPECT_EQ(video().memory[VIDEO_MEMORY_BYTES - 2], 'y');
    // Starts one cell before the memory: "z" falls outside, and "w" must still land at offset 0
    // and not be shifted.
    put_cells(2, -2, cells + 4);
    EXPECT_EQ(video().memory[0], 'w');
    std::uint8_t out[4] = {};
    get_cells(2, VIDEO_MEMORY_BYTES - 2, out);
    EXPECT_EQ(out[0], 'y');
    EXPECT_EQ(out[2], ' ') << "beyond the memory reads as blank";
    // A rectangle far off the screen neither crashes nor writes anything.
    std::vector<std::uint8_t> big(screen_buffer_bytes(-100, -100, 200, 300), 'q');
    // Reaching past the screen is no error and gives 0, unlike a graphics mode, which gives -1.
    EXPECT_EQ(save_region(-100, -100, 200, 300, big.data()), 0);
    // Like the region saved above, this one is 301 rows by 401 columns, so the buffer is large
    // enough for it.
    EXPECT_EQ(restore_region(500, 500, 800, 900, big.data()), 0);
}

TEST_F(VideoCopyTest, recolour_rect_changes_colours_and_keeps_characters) {
    set_bright_backgrounds(1);
    put_string_at(4, 2, 14, 9, "ITEM");
    // Foreground comes before background, so 9 on 14 becomes 14 * 16 + 9 = 0xE9, the written
    // colours swapped.
    ASSERT_EQ(recolour_rect(4, 2, 4, 5, 9, 14), 0);
    EXPECT_EQ(row_text(4, 2, 5), "ITEM");
    for (int column = 2; column <= 5; ++column)
        EXPECT_EQ(attribute_at(4, column), 0xE9);
    EXPECT_EQ(attribute_at(4, 6), 0x07);
}

TEST_F(VideoCopyTest, recolour_rect_refuses_bad_bounds) {
    const Rect refused[] = {
        {0, -1, 0, 5},   // left below 0
        {0, 80, 0, 80},  // left above 79
        {-1, 0, 0, 5},   // top below 0
        {25, 0, 25, 5},  // top above 24
        {5, 0, 4, 5},    // height 0
        {0, 0, 25, 5},   // height 26
        {0, 5, 0, 4},    // width 0
        {0, 0, 0, 80},   // width 81
    };
    for (const Rect& r : refused) {
        EXPECT_EQ(recolour_rect(r.top, r.left, r.bottom, r.right, 0, 7), -1)
            << r.top << "," << r.left << "," << r.bottom << "," << r.right;
    }
    // Not tested against the right edge: the excess lands on the next row.
    EXPECT_EQ(recolour_rect(0, 70, 0, 89, 0, 7), 0);
    // Columns 70 to 89 are 20 cells: ten end row 0, and ten go on to row 1, columns 0 to 9. Column
    // 10 is the first one untouched.
    EXPECT_EQ(attribute_at(1, 9), 0x70);
    EXPECT_EQ(attribute_at(1, 10), 0x07);
    // Not tested against the bottom: rows past 24 are lost.
    EXPECT_EQ(recolour_rect(20, 0, 44, 0, 0, 7), 0);
    // Rows 20 to 44 make 25, an accepted height. The first cell of page 1 must keep its colour, so
    // the lost rows do not reach the next page.
    EXPECT_EQ(video().memory[video_offset(1, 0, 0) + 1], 0x07);
}

}  // namespace

namespace {

// "報" and "ł" as the converters of host names put them in a text.
constexpr const char* WIDE_TEXT =
    "a\x7F\xE5\xA0\xB1\x7F"
    "b\x7F\xC5\x82\x7F";

// On a terminal that shows Unicode, a character beyond the set is written as its UTF-8 bytes
// between two 0x7F marks. The plane keeps the character while the cells hold "?". The shared text
// takes five columns: "a", two for the wide character, "b", and one for the last.
class PlaneCopyTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        terminal.set_shows_unicode(true);
    }
};

TEST_F(PlaneCopyTest, a_saved_region_puts_the_characters_beyond_the_set_back_with_its_cells) {
    put_string_at(5, 10, 15, 1, WIDE_TEXT);
    ASSERT_EQ(shown_text(5, 10, 14),
              "a\xE5\xA0\xB1"
              "b\xC5\x82");
    std::vector<std::uint8_t> saved(screen_buffer_bytes(4, 8, 6, 20));
    ASSERT_EQ(save_region(4, 8, 6, 20, saved.data()), 0);
    clear_screen();
    EXPECT_TRUE(plane_at(5, 11).empty()) << "a clear takes the plane with the cells";
    ASSERT_EQ(restore_region(4, 8, 6, 20, saved.data()), 0);
    EXPECT_EQ(shown_text(5, 10, 14),
              "a\xE5\xA0\xB1"
              "b\xC5\x82");
    // Column 12 is the right half of the wide character, which the plane marks as a tail.
    EXPECT_TRUE(plane_at(5, 12).tail());

    // The same buffer written over by other cells: no character comes back
    // with bytes it was not saved with.
    saved[static_cast<std::size_t>((1 * 13 + 3) * 2)] = 'Z';
    clear_screen();
    restore_region(4, 8, 6, 20, saved.data());
    // The region is 13 columns wide and starts at row 4, column 8, so the changed byte belongs to
    // row 5, column 11, the left half of the wide character. Both halves lose their plane entry,
    // while the character at column 14 still has its saved bytes and returns.
    EXPECT_EQ(row_text(5, 10, 14), "aZ?b?");
    EXPECT_TRUE(plane_at(5, 11).empty());
    EXPECT_TRUE(plane_at(5, 12).empty()) << "half a wide character is none";
    EXPECT_EQ(shown_text(5, 13, 14), "b\xC5\x82");
}

TEST_F(PlaneCopyTest, a_buffer_copied_to_another_keeps_its_characters) {
    put_string_at(0, 0, 7, 0, WIDE_TEXT);
    std::vector<std::uint8_t> first(ROW_BUFFER_BYTES), second(ROW_BUFFER_BYTES);
    save_region(0, 0, 0, SCREEN_LAST_COLUMN, first.data());
    // A buffer has room for the cell bytes alone, so the plane characters are kept apart from it,
    // and this call hands them on to the second buffer. The screen is cleared afterwards, so what
    // shows up can only come from the restore.
    copy_saved_cells(second.data(), first.data(), first.size());
    clear_screen();
    restore_region(0, 0, 0, SCREEN_LAST_COLUMN, second.data());
    EXPECT_EQ(shown_text(0, 0, 4),
              "a\xE5\xA0\xB1"
              "b\xC5\x82");
}

TEST_F(PlaneCopyTest, scrolled_rows_carry_their_characters_and_blanked_rows_lose_them) {
    put_string_at(10, 0, 7, 0, WIDE_TEXT);
    // Scrolls rows 9 and 10 up by one: row 10 moves to row 9 and is then blanked.
    scroll_window(1, 7, 0, 9, 0, 10, SCREEN_LAST_COLUMN, 0);
    EXPECT_EQ(shown_text(9, 0, 4),
              "a\xE5\xA0\xB1"
              "b\xC5\x82");
    EXPECT_TRUE(plane_at(10, 1).empty());
    EXPECT_EQ(row_text(10, 0, 4), "     ");
}

TEST_F(PlaneCopyTest, writing_over_half_a_wide_character_blanks_its_other_half) {
    struct Case {
        const char* what;
        int column;
        const char* cells;  // columns 0-3 after 'x' is written there
    };
    // The wide character covers columns 1 and 2. The half that is not overwritten must become a
    // space, since neither half can stand alone.
    const Case cases[] = {
        {"over its left half", 1, "ax b"},
        {"over its right half", 2, "a xb"},
    };
    for (const Case& c : cases) {
        clear_screen();
        put_string_at(0, 0, 7, 0, WIDE_TEXT);
        put_string_at(0, c.column, 7, 0, "x");
        EXPECT_EQ(row_text(0, 0, 3), c.cells) << c.what;
        // Stops before column 4, where the narrow character beyond the set is still in the plane.
        for (int column = 0; column < 4; ++column)
            EXPECT_TRUE(plane_at(0, column).empty()) << c.what << " " << column;
    }
}

TEST_F(PlaneCopyTest, a_wide_character_with_one_column_left_on_the_row_is_a_blank) {
    EXPECT_EQ(put_string_max("\x7F\xE5\xA0\xB1\x7F", 7, 0, 1), 0) << "no room for two columns";
    // One column is left on this row, too few for both halves.
    set_cursor(3, SCREEN_LAST_COLUMN);
    put_string("\x7F\xE5\xA0\xB1\x7F", 7, 0);
    EXPECT_EQ(character_at(3, SCREEN_LAST_COLUMN), ' ');
    EXPECT_TRUE(plane_at(3, SCREEN_LAST_COLUMN).empty());
    EXPECT_TRUE(plane_at(4, 0).empty()) << "nothing lands on the next row";
}

TEST_F(PlaneCopyTest, outside_a_utf8_terminal_the_mark_is_the_house_glyph_as_ever) {
    terminal.set_shows_unicode(false);
    // The literals are split because "a" is a hexadecimal digit and would be read as part of the
    // escape \x7F. Each 0x7F must now come out as a cell of its own, and the "a" between them as
    // plain text.
    put_string_at(0, 0, 7, 0,
                  "h\x7F"
                  "a\x7F");
    EXPECT_EQ(row_text(0, 0, 3),
              "h\x7F"
              "a\x7F");
    EXPECT_TRUE(plane_at(0, 2).empty());
}

}  // namespace
