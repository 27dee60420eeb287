/*
 * Checks the stack of overlapping text windows on a virtual screen: opening draws over the page,
 * closing puts back what was under the window, and output is accepted for the top window alone.
 * The fixture fills the screen and starts with an empty stack; tests then copy the page and
 * compare it after windows are opened, written to, closed out of order or denied memory. Each
 * window keeps its own writing position besides the hardware cursor, and several tests check that
 * the caller's cursor survives. Text output is covered with word wrap on and off and with control
 * characters acting.
 */
#include "ui/window_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/host/heap.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/screen_picture.h"
#include "support/virtual_session.h"

namespace {

class WindowStackTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        // The stack and the wrap setting are globals, so each test has to start from known values;
        // TearDown sets wrap back to 1 because one test switches it off.
        top_window = nullptr;
        window_word_wrap = 1;
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < 25; ++row) {
            // The text is the same on every row and the colour changes from one to the next, so a
            // row put back one line off shows in the attribute bytes.
            put_string_at(row, 0, row % 16, 7,
                          "Lorem ipsum dolor sit amet, consectetur adipiscing elit 42");
        }
    }
    void TearDown() override {
        while (top_window)
            window_close(top_window);
        window_word_wrap = 1;
        VirtualScreenTest::TearDown();
    }
    std::vector<std::uint8_t> page0() const {
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
    // A plain double-framed window with an interior of rows x cols.
    Window* open(int top, int left, int rows, int cols, int fg = 15, int bg = 1) {
        // The frame adds a cell on each side: open(4, 4, 3, 10) covers rows 4 to 8 and columns 4
        // to 15, with its interior at rows 5 to 7 and columns 5 to 14.
        return window_open(top, left, rows, cols, fg, bg, 2, 14, bg, "", 0, 0, "", 0, 0);
    }
    // Gives the hardware cursor in screen coordinates, not the window's cursor_row and cursor_col,
    // which count from its interior.
    std::pair<int, int> cursor() {
        int row = 0, column = 0;
        get_cursor(row, column);
        return {row, column};
    }
};

TEST_F(WindowStackTest, exit_confirmation_window_lays_out_title_footer_and_text) {
    set_cursor(3, 4);
    // One row of 26 columns grows by the frame to 3 by 28. Title and footer are centred, with an
    // odd cell left on the right: (28 - 20) / 2 = 4 for the title, (28 - 17) / 2 = 5 for the
    // footer.
    Window* w = window_open(20, 26, 1, 26, 15, 3, 2, 15, 3, " EXIT DISKWRANGLER? ", 15, 3,
                            " Press Y to EXIT ", 15, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(top_window, w);
    EXPECT_EQ(cursor(), std::make_pair(3, 4)) << "opening keeps the cursor";
    EXPECT_EQ(w->height, 3);
    EXPECT_EQ(w->width, 28);
    // The last interior cell, not the frame: 20 + 1 = 21 and 26 + 26 = 52.
    EXPECT_EQ(w->last_row, 21);
    EXPECT_EQ(w->last_col, 52);
    EXPECT_TRUE(screen_shows(20, 26,
                             {
                                 "╔═══ EXIT DISKWRANGLER? ═══╗",
                                 "║                          ║",
                                 "╚════ Press Y to EXIT ═════╝",
                             }))
        << "title 4 columns in, footer 5";
    EXPECT_TRUE(colours_show(20, 26,
                             {
                                 "cccccccccccccccccccccccccccc",
                                 "cccccccccccccccccccccccccccc",
                                 "cccccccccccccccccccccccccccc",
                             },
                             {{'c', 0x3F}}))
        << "white on cyan throughout";

    ASSERT_EQ(window_puts(w, "    ESC Key Was Pressed  "), 0);
    EXPECT_TRUE(screen_shows(20, 26,
                             {
                                 "╔═══ EXIT DISKWRANGLER? ═══╗",
                                 "║    ESC Key Was Pressed   ║",
                                 "╚════ Press Y to EXIT ═════╝",
                             }))
        << "one line";
    EXPECT_EQ(w->cursor_row, 0);
    // Trailing spaces count as written: 4 + 19 + 2 characters leave the window's column at 25.
    EXPECT_EQ(w->cursor_col, 25);
    EXPECT_EQ(cursor(), std::make_pair(3, 4)) << "writing puts the cursor back";
}

TEST_F(WindowStackTest, closing_in_order_restores_the_screen) {
    const auto before = page0();
    Window* a = open(3, 5, 6, 30);
    Window* b = open(6, 20, 6, 30, 0, 3);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->below, a);
    EXPECT_EQ(a->above, b);
    EXPECT_EQ(window_close(b), 0);
    EXPECT_EQ(top_window, a);
    // The links run both ways, so closing b must clear a's link to it, or a would still point to a
    // closed window.
    EXPECT_EQ(a->above, nullptr);
    EXPECT_EQ(window_close(a), 0);
    EXPECT_EQ(top_window, nullptr);
    EXPECT_EQ(page0(), before) << dump();
}

// c was opened over b, so once b is closed, closing c must bring back a and the background and no
// trace of b. The copy with_a, taken before b was opened, is the screen expected then.
TEST_F(WindowStackTest, closing_a_middle_window_keeps_the_one_above_and_restores_later) {
    const auto before = page0();
    Window* a = open(2, 2, 8, 40, 15, 1);
    window_puts(a, "window A");
    const auto with_a = page0();
    Window* b = open(5, 20, 8, 40, 15, 4);
    window_puts(b, "window B");
    Window* c = open(8, 30, 8, 40, 0, 3);
    window_puts(c, "window C");
    const std::string c_row = row_text(9, 31, 70);

    ASSERT_EQ(window_close(b), 0);
    EXPECT_EQ(top_window, c);
    EXPECT_EQ(c->below, a);
    EXPECT_EQ(a->above, c);
    EXPECT_EQ(row_text(9, 31, 70), c_row) << "C stays on top" << dump();
    // B's cells outside C show what was under B: A and the background.
    for (int column = 20; column < 60; ++column) {
        EXPECT_EQ(character_at(6, column), with_a[video_offset(0, 6, column)]) << column;
        EXPECT_EQ(attribute_at(6, column), with_a[video_offset(0, 6, column) + 1]) << column;
    }
    ASSERT_EQ(window_close(c), 0);
    EXPECT_EQ(page0(), with_a) << dump();
    ASSERT_EQ(window_close(a), 0);
    EXPECT_EQ(page0(), before) << dump();
}

TEST_F(WindowStackTest, close_refuses_a_window_that_is_not_on_the_stack_top_path) {
    Window* a = open(2, 2, 3, 10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(window_close(nullptr), -1);
    Window lone{};
    EXPECT_EQ(window_close(&lone), -1) << "neither the top nor below one";
}

// The two windows do not even overlap: being below the top is enough for a refusal, since output
// to a lower window could otherwise overwrite one above it.
TEST_F(WindowStackTest, output_goes_only_to_the_top_window) {
    Window* a = open(2, 2, 3, 10);
    Window* b = open(10, 10, 3, 10);
    const auto before = page0();
    EXPECT_EQ(window_puts(a, "no"), -1);
    EXPECT_EQ(window_printf(a, 0, "%s", "no"), -1);
    EXPECT_EQ(window_scroll(a, 1, 0), -1);
    EXPECT_EQ(window_sync_cursor(a), -1);
    EXPECT_EQ(page0(), before);
    EXPECT_EQ(window_puts(b, "yes"), 0);
}

struct WrapCase {
    const char* name;
    int cols;
    int rows;
    std::vector<const char*> texts;     // written one after another
    std::vector<std::string> expected;  // interior rows, right-padded
};

TEST_F(WindowStackTest, word_wrap_breaks_at_spaces_and_splits_only_at_the_left_edge) {
    // ABCDEFGHIJKL has 12 letters and 7 columns are left after "ab ", so it moves down first and
    // is split there into 10 and 2. In the scrolling case four words make four lines, and a window
    // of two rows keeps the last two.
    const WrapCase cases[] = {
        {"breaks at the last space and drops it",
         10,
         3,
         {"hello brave new world"},
         {"hello     ", "brave new ", "world     "}},
        {"long word at the left edge is split",
         10,
         3,
         {"ABCDEFGHIJKLMNO"},
         {"ABCDEFGHIJ", "KLMNO     ", "          "}},
        {"long word after other text moves down",
         10,
         3,
         {"ab ", "ABCDEFGHIJKL"},
         {"ab        ", "ABCDEFGHIJ", "KL        "}},
        {"exact fit stays on one line", 10, 2, {"0123456789"}, {"0123456789", "          "}},
        {"space exactly at the edge is dropped",
         10,
         2,
         {"0123456789 next"},
         {"0123456789", "next      "}},
        {"text past the last line scrolls", 6, 2, {"one two three four"}, {"three ", "four  "}},
    };
    for (const WrapCase& c : cases) {
        Window* w = open(4, 4, c.rows, c.cols, 15, 1);
        ASSERT_NE(w, nullptr);
        for (const char* text : c.texts)
            window_puts(w, text);
        for (int r = 0; r < c.rows; ++r) {
            EXPECT_EQ(row_text(5 + r, 5, 4 + c.cols), c.expected[r])
                << c.name << ", row " << r << dump();
        }
        window_close(w);
    }
}

// The caller's cursor is outside the window; nothing may be written there.
TEST_F(WindowStackTest, text_after_one_that_ended_at_the_right_edge_goes_on_the_next_line) {
    struct Case {
        const char* name;
        int rows;
        int start_row;
        int printf_mode;  // -1: window_puts
        std::vector<std::string> expected;
    };
    // Ten characters fill the ten columns, so "next" must move down first, and from the last row
    // that means scrolling. Each way of writing has to do this, and none may fall back on the
    // caller's cursor at row 20.
    const Case cases[] = {
        {"puts, room below", 3, 0, -1, {"0123456789", "next      ", "          "}},
        {"puts, on the last line: scrolls", 2, 1, -1, {"0123456789", "next      "}},
        {"printf text mode", 3, 0, 0, {"0123456789", "next      ", "          "}},
        {"printf control mode", 3, 0, 1, {"0123456789", "next      ", "          "}},
    };
    for (const Case& c : cases) {
        Window* w = open(4, 4, c.rows, 10);
        ASSERT_NE(w, nullptr);
        window_goto(c.start_row, 0);
        window_puts(w, "0123456789");
        const auto before = page0();
        set_cursor(20, 6);  // below the window's interior columns
        if (c.printf_mode < 0) {
            window_puts(w, "next");
        } else {
            window_printf(w, c.printf_mode, "%s", "next");
        }
        for (int r = 0; r < c.rows; ++r) {
            EXPECT_EQ(row_text(5 + r, 5, 14), c.expected[r]) << c.name << ", row " << r << dump();
        }
        for (int column = 0; column < 80; ++column) {
            // Only the character bytes of row 20 are compared; column 6, where the cursor stands,
            // is at (1600 + 6) * 2 = 3212.
            const std::size_t offset = (20 * 80 + column) * 2;
            EXPECT_EQ(video().memory[offset], before[offset]) << c.name << ", column " << column;
        }
        EXPECT_EQ(cursor(), std::make_pair(20, 6)) << c.name << ": the caller's cursor stays";
        window_close(w);
    }
}

// A title or footer wider than the window is cut to it; closing the window
// puts back every cell it changed.
TEST_F(WindowStackTest, title_and_footer_wider_than_the_window_are_cut_to_it) {
    const auto before = page0();
    const char* title = "A TITLE FAR WIDER THAN THE WINDOW IT NAMES";
    const char* footer = "and a footer wider than it as well, by far";
    // Ten columns and the frame make 12, from column 20 to 31, so the title is cut to "A TITLE FAR
    // ". Anything written past those columns would lie outside the window and could stay behind
    // after the close.
    Window* w = window_open(6, 20, 3, 10, 15, 1, 1, 14, 1, title, 0, 3, footer, 0, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(row_text(6, 20, 31), std::string(title).substr(0, 12));
    EXPECT_EQ(row_text(10, 20, 31), std::string(footer).substr(0, 12));
    const auto open_page = page0();
    for (int row : {6, 10}) {
        for (int column = 0; column < 80; ++column) {
            if (column >= 20 && column <= 31) continue;
            const std::size_t offset = (row * 80 + column) * 2;
            EXPECT_EQ(open_page[offset], before[offset]) << "row " << row << ", column " << column;
        }
    }
    EXPECT_EQ(window_close(w), 0);
    EXPECT_EQ(page0(), before) << dump();
}

// The named form is the positional one with the title and footer in the
// frame's colours: the same cells and the same record.
TEST_F(WindowStackTest, a_window_opened_by_name_is_the_one_opened_by_position) {
    const auto before = page0();
    Window* positional =
        window_open(6, 20, 3, 24, 15, 1, 1, 14, 4, " NAMED ", 14, 4, " footer ", 14, 4);
    ASSERT_NE(positional, nullptr);
    const auto by_position = page0();
    // A copy, because the window is closed before its fields are compared.
    const Window record = *positional;
    window_close(positional);
    // Both windows must open over the same screen, or comparing the pages would prove nothing.
    ASSERT_EQ(page0(), before);

    Window* named = window_open({.top = 6,
                                 .left = 20,
                                 .rows = 3,
                                 .cols = 24,
                                 .fill = {15, 1},
                                 .frame = 1,
                                 .frame_colours = {14, 4},
                                 .title = " NAMED ",
                                 .footer = " footer "});
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(page0(), by_position) << dump();
    // Pointers to members let one loop compare the int fields. The links to other windows are left
    // out, and the title and footer are compared by content below.
    const int Window::*fields[] = {
        &Window::top,       &Window::left,     &Window::height,   &Window::width,
        &Window::fill_fg,   &Window::fill_bg,  &Window::frame,    &Window::frame_fg,
        &Window::frame_bg,  &Window::title_fg, &Window::title_bg, &Window::footer_fg,
        &Window::footer_bg, &Window::last_row, &Window::last_col,
    };
    for (const int Window::*field : fields)
        EXPECT_EQ(named->*field, record.*field);
    EXPECT_STREQ(named->title, record.title);
    EXPECT_STREQ(named->footer, record.footer);
    EXPECT_EQ(window_close(named), 0);
    EXPECT_EQ(page0(), before);
}

TEST_F(WindowStackTest, without_word_wrap_text_is_cut_at_the_right_edge) {
    window_word_wrap = 0;
    Window* w = open(4, 4, 2, 10);
    window_puts(w, "hello brave new world");
    EXPECT_EQ(row_text(5, 5, 14), "hello brav");
    EXPECT_EQ(row_text(6, 5, 14), std::string(10, ' '));
    EXPECT_EQ(w->cursor_col, 10);
    EXPECT_EQ(w->cursor_row, 0) << "the row does not advance";
}

TEST_F(WindowStackTest, text_is_never_read_past_its_end) {
    // Exactly sized on the heap, so a read past the terminator is caught.
    const char source[] = "abcdefghij klmno";
    // sizeof counts the terminator, so the block is 17 bytes. The break before klmno has to be
    // found by looking ahead over the last word, right up to the end of the text.
    std::vector<char> text(source, source + sizeof source);
    Window* w = open(4, 4, 3, 12);
    window_puts(w, text.data());
    EXPECT_EQ(row_text(5, 5, 16), "abcdefghij  ");
    EXPECT_EQ(row_text(6, 5, 16), "klmno       ");
    std::vector<char> empty(1, '\0');
    EXPECT_EQ(window_puts(w, empty.data()), 0);
}

TEST_F(WindowStackTest, goto_refuses_positions_outside_the_interior) {
    Window* w = open(4, 4, 3, 10);
    // Positions count from 0 inside the frame: row 2, column 9 is screen row 4 + 1 + 2 = 7 and
    // column 4 + 1 + 9 = 14. The refused calls leave the window's own position where it was.
    EXPECT_EQ(window_goto(2, 9), 0);
    EXPECT_EQ(cursor(), std::make_pair(7, 14));
    EXPECT_EQ(window_goto(3, 0), -1);
    EXPECT_EQ(window_goto(0, 10), -1);
    EXPECT_EQ(w->cursor_row, 2);
    EXPECT_EQ(w->cursor_col, 9);
}

TEST_F(WindowStackTest, scroll_moves_the_interior_and_zero_lines_clears_it) {
    Window* w = open(4, 4, 3, 10, 15, 1);
    window_puts(w, "line one  line two  line three");
    ASSERT_EQ(row_text(7, 5, 14), "line three");
    // The last argument is the direction, 0 up and 1 down. Up brings line two to row 5 and leaves
    // row 7 blank in the fill colours; down moves it to row 6 again.
    EXPECT_EQ(window_scroll(w, 1, 0), 0);
    EXPECT_EQ(row_text(5, 5, 14), "line two  ");
    EXPECT_EQ(row_text(7, 5, 14), std::string(10, ' '));
    EXPECT_EQ(attribute_at(7, 5), 0x1F);
    EXPECT_EQ(character_at(7, 4), 0xBA) << "the frame stays";
    EXPECT_EQ(window_scroll(w, 1, 1), 0);
    EXPECT_EQ(row_text(6, 5, 14), "line two  ");
    EXPECT_EQ(window_scroll(w, 0, 0), 0);
    for (int row = 5; row <= 7; ++row)
        EXPECT_EQ(row_text(row, 5, 14), std::string(10, ' '));
}

TEST_F(WindowStackTest, printf_mode_0_formats_into_the_window) {
    Window* w = open(4, 4, 2, 20);
    EXPECT_EQ(window_printf(w, 0, "Drive %c: %d files", 'C', 12), 0);
    EXPECT_EQ(row_text(5, 5, 24), "Drive C: 12 files   ");
}

TEST_F(WindowStackTest, printf_control_mode_lets_line_feeds_and_tabs_act) {
    Window* w = open(4, 4, 4, 20);
    // The line feed starts row 1 at column 0; cd ends at 2, the tab goes to 8, and ef and g take 8
    // to 10, leaving the column at 11. The g is no hex digit, so it does not become part of the
    // escape before it.
    EXPECT_EQ(window_printf(w, 1, "ab\ncd\tef\x01g"), 0);
    EXPECT_EQ(row_text(5, 5, 24), "ab                  ");
    EXPECT_EQ(row_text(6, 5, 24), "cd      efg         ")
        << "tab to column 8, other controls skipped";
    EXPECT_EQ(w->cursor_row, 1);
    EXPECT_EQ(w->cursor_col, 11);
}

// A Tab whose stop lies past the last column leaves the hardware cursor where
// it was, so what follows goes on from there; a Backspace moves left except in
// a segment that began at the left edge.
TEST_F(WindowStackTest, printf_control_mode_tab_past_the_edge_and_backspace_at_the_edge) {
    struct Case {
        const char* name;
        const char* before;  // written first with window_puts
        const char* text;
        const char* row0;
        int cursor_col;
    };
    // After 17 letters the next stop would be 24, past the last column 19, so XY follows at 17 and
    // 18; after 11 letters the stop is 16. With "ab" and a backspace in one segment begun at the
    // left edge, the backspace has no effect and c goes to column 2.
    const Case cases[] = {
        {"tab past the last column", "", "abcdefghijklmnopq\tXY", "abcdefghijklmnopqXY ", 19},
        {"tab to the last stop", "", "abcdefghijk\tXY", "abcdefghijk     XY  ", 18},
        {"backspace in a segment begun at the edge", "", "\bAB", "AB                  ", 2},
        {"backspace after text at the edge", "", "ab\bc", "abc                 ", 3},
        {"backspace in a segment begun inside", "xy", "\bZ", "xZ                  ", 2},
    };
    for (const Case& c : cases) {
        Window* w = open(4, 4, 3, 20);
        ASSERT_NE(w, nullptr);
        if (*c.before) window_puts(w, c.before);
        set_cursor(22, 70);
        EXPECT_EQ(window_printf(w, 1, "%s", c.text), 0);
        EXPECT_EQ(row_text(5, 5, 24), c.row0) << c.name << dump();
        EXPECT_EQ(row_text(6, 5, 24), std::string(20, ' ')) << c.name;
        EXPECT_EQ(w->cursor_row, 0) << c.name;
        EXPECT_EQ(w->cursor_col, c.cursor_col) << c.name;
        EXPECT_EQ(cursor(), std::make_pair(22, 70)) << c.name;
        window_close(w);
    }
}

TEST_F(WindowStackTest, failed_allocation_returns_null_and_leaves_everything_alone) {
    Window* a = open(2, 2, 3, 10);
    const auto before = page0();
    const std::size_t blocks = heap_blocks_in_use();
    // Opening takes two blocks. When the second is refused the first has to be given back, which
    // the block count checks, and nothing may have been drawn or linked by then.
    for (int failing : {1, 2}) {
        heap_fail_allocation(failing);
        EXPECT_EQ(open(5, 5, 5, 20), nullptr) << failing;
        EXPECT_EQ(page0(), before) << failing;
        EXPECT_EQ(top_window, a) << failing;
        EXPECT_EQ(a->above, nullptr) << failing;
        EXPECT_EQ(heap_blocks_in_use(), blocks) << failing;
    }
    // Formatting needs a block of its own, so window_printf can fail even on the top window.
    heap_fail_allocation(1);
    EXPECT_EQ(window_printf(a, 0, "x"), -1) << "no work buffer";
}

TEST_F(WindowStackTest, swap_region_twice_changes_nothing) {
    const auto before = page0();
    // Filled with 0x41 for character and attribute alike, a value that shows on the screen after
    // the first swap and returns to the buffer after the second.
    std::vector<std::uint8_t> buffer(screen_buffer_bytes(3, 3, 6, 20), 0x41);
    const auto buffer_before = buffer;
    ASSERT_EQ(swap_region(3, 3, 6, 20, buffer.data()), 0);
    EXPECT_EQ(character_at(3, 3), 0x41);
    ASSERT_EQ(swap_region(3, 3, 6, 20, buffer.data()), 0);
    EXPECT_EQ(page0(), before);
    EXPECT_EQ(buffer, buffer_before);
    heap_fail_allocation(1);
    EXPECT_EQ(swap_region(3, 3, 6, 20, buffer.data()), -1);
}

// Three overlapping windows, each with a line of its own text; those not in
// `wanted` are left out.
std::vector<Window*> open_three(Window* (*open_one)(int), const bool wanted[3]) {
    // Opens the oldest first, so the last one is on top. The result has no gaps for windows left
    // out; its indices match the numbers 0 to 2 only when all three are wanted.
    std::vector<Window*> opened;
    for (int i = 0; i < 3; ++i) {
        if (wanted[i]) opened.push_back(open_one(i));
    }
    return opened;
}

TEST_F(WindowStackTest, a_close_with_no_memory_to_spare_puts_back_exactly_what_was_under) {
    // Each swap of a close borrowed a buffer: when that failed the window, or
    // those peeled off above it, stayed on the screen as debris.
    static constexpr auto open_one = [](int i) {
        // All three overlap in rows 8 to 11 and columns 20 to 33, so closing one affects cells it
        // shares with both others.
        constexpr int TOPS[] = {2, 5, 8}, LEFTS[] = {2, 20, 10}, ROWS[] = {8, 6, 4};
        constexpr int COLUMNS[] = {30, 30, 40}, BGS[] = {1, 4, 3};
        constexpr const char* TEXTS[] = {"bottom text", "middle text", "top text"};
        Window* w = window_open(TOPS[i], LEFTS[i], ROWS[i], COLUMNS[i], 15, BGS[i], 2, 14, BGS[i],
                                " title ", 15, BGS[i], "", 0, 0);
        window_puts(w, TEXTS[i]);
        return w;
    };
    struct Case {
        int closed;   // 0 the oldest
        int failing;  // the allocation told to fail, counted from the close
    };
    const Case cases[] = {{2, 1}, {1, 1}, {1, 2}, {1, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE("closing window " + std::to_string(c.closed) + ", allocation " +
                     std::to_string(c.failing) + " fails");
        bool others[3] = {true, true, true};
        others[c.closed] = false;
        // SetUp and TearDown are called by hand to start each half on the same screen: first the
        // two remaining windows are opened alone to get the expected page, then all three are
        // opened and one is closed.
        SetUp();
        const auto under = page0();
        open_three(open_one, others);
        const auto expected = page0();
        TearDown();

        SetUp();
        ASSERT_EQ(page0(), under);
        const bool all[3] = {true, true, true};
        const std::vector<Window*> windows = open_three(open_one, all);
        const std::size_t blocks = heap_blocks_in_use();
        // Set just before the close, so that the count covers the close's own allocations and not
        // those of opening.
        heap_fail_allocation(c.failing);
        EXPECT_EQ(window_close(windows[c.closed]), 0);
        // A count the close did not use up must not strike the closes below.
        heap_fail_allocation(0);
        EXPECT_EQ(page0(), expected) << dump();
        EXPECT_EQ(heap_blocks_in_use(), blocks - 2) << "the record and its saved cells are freed";
        EXPECT_EQ(top_window, windows[c.closed == 2 ? 1 : 2]);
        while (top_window)
            ASSERT_EQ(window_close(top_window), 0);
        EXPECT_EQ(page0(), under) << "the windows left put back the screen they found\n" << dump();
        TearDown();
    }
}

TEST_F(WindowStackTest, boxed_window_uses_one_colour_pair_and_a_double_frame) {
    // One colour pair serves interior and frame alike, so the corner and the interior both read
    // 0x3F, white on cyan.
    Window* w = window_open_boxed(21, 27, 1, 25, 15, 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(character_at(21, 27), 0xC9);
    EXPECT_EQ(attribute_at(21, 27), 0x3F);
    EXPECT_EQ(attribute_at(22, 30), 0x3F);
    EXPECT_EQ(character_at(21, 28), 0xCD) << "no title";
}

TEST_F(WindowStackTest, draw_box_frame_single_and_double) {
    set_cursor(0, 0);
    // Both corners are included, so rows 10 to 12 and columns 10 to 14 give 3 by 5 cells. The last
    // argument picks the frame, 0 single and 1 double, unlike window_open, where 2 is double.
    draw_box_frame(10, 10, 12, 14, 7, 0, 0);
    EXPECT_TRUE(screen_shows(10, 10,
                             {
                                 "┌───┐",
                                 "│",
                                 "└───┘",
                             }));
    draw_box_frame(15, 10, 16, 12, 7, 0, 1);
    EXPECT_TRUE(screen_shows(15, 10,
                             {
                                 "╔═╗",
                                 "╚═╝",
                             }));
    EXPECT_EQ(cursor(), std::make_pair(0, 0));
}

}  // namespace
