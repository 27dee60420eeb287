/*
 * Checks pop-up boxes from opening to closing: the growing and shrinking animation, the text
 * printed inside, and the return of the screen underneath. popup_open saves the covered cells and
 * hands back a box that popup_goto and popup_print work on, and popup_close puts the cells back.
 * The tests compare video memory with a copy taken beforehand, and recorded terminal frames with
 * rectangles they work out themselves. Recording is switched on just before the call under test,
 * so that frame numbers count from its first flush.
 */
#include "screen/popup_box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/host/heap.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

// Code page 437 codes of the double-line frame; the single-line codes stand as plain numbers in
// the tests.
constexpr std::uint8_t TOP_LEFT_DOUBLE = 0xC9, TOP_RIGHT_DOUBLE = 0xBB, BOTTOM_LEFT_DOUBLE = 0xC8,
                       BOTTOM_RIGHT_DOUBLE = 0xBC, HORIZONTAL_DOUBLE = 0xCD;

class PopupBoxTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        set_bright_backgrounds(1);
        // A start-up-like screen with something to put back.
        paint_screen(0, 7, 1);
        for (int row = 0; row < 25; ++row) {
            // The text fills columns 0 to 53 and the colour changes with the row, so a restore
            // that mixes up rows or loses attributes shows.
            put_string_at(row, 0, row % 16, 7,
                          "the quick brown fox jumps over the lazy dog 0123456789");
        }
    }
    std::vector<std::uint8_t> page0() const {
        // Two bytes to a cell, character and attribute, so comparing two copies compares the
        // colours as well.
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
    static std::uint8_t frame_char(const PageImage& frame, int row, int column) {
        return frame[video_offset(0, row, column)];
    }
};

TEST_F(PopupBoxTest, box_explodes_from_its_centre_in_22_frames) {
    const auto before = page0();
    terminal.record_frames(true);
    PopupBox* box = popup_open(15, 19, 23, 61, FRAME_DOUBLE, 15, 1, 14, 1);
    ASSERT_NE(box, nullptr);
    const auto& frames = terminal.frames();
    // Frames 0 to 21 grow and frame 22 is the final box. The right side starts at column 39 and
    // has 22 columns to go to reach 61, the longest way of the four sides.
    ASSERT_EQ(frames.size(), 23u) << "22 growing frames and the final box";

    // Frame 0 is the single cell (18, 39): its corners drawn over each other.
    EXPECT_EQ(frame_char(frames[0], 18, 39), BOTTOM_RIGHT_DOUBLE);
    EXPECT_EQ(frame_char(frames[0], 18, 40), HORIZONTAL_DOUBLE);
    EXPECT_EQ(frame_char(frames[0], 17, 39), before[video_offset(0, 17, 39)]);

    // Each side moves one cell a frame until it meets its limit. At k = 4 the top is max(15, 14) =
    // 15, the bottom 22, the left 35 and the right 43. Frame 0 is left out because its corners
    // share one cell.
    for (int k = 1; k < 22; ++k) {
        const int top = std::max(15, 18 - k), bottom = std::min(23, 18 + k);
        const int left = std::max(19, 39 - k), right = std::min(61, 39 + k);
        EXPECT_EQ(frame_char(frames[k], top, left), TOP_LEFT_DOUBLE) << "frame " << k;
        EXPECT_EQ(frame_char(frames[k], top, right), TOP_RIGHT_DOUBLE) << "frame " << k;
        EXPECT_EQ(frame_char(frames[k], bottom, left), BOTTOM_LEFT_DOUBLE) << "frame " << k;
        EXPECT_EQ(frame_char(frames[k], bottom, right), BOTTOM_RIGHT_DOUBLE) << "frame " << k;
        if (right < 61) {
            EXPECT_EQ(frame_char(frames[k], 20, right + 1), before[video_offset(0, 20, right + 1)])
                << "frame " << k << " reaches no further right";
        }
    }
    // Top arrives after 3 moves, bottom after 5; the right side never in a frame.
    EXPECT_NE(frame_char(frames[2], 15, 37), TOP_LEFT_DOUBLE);
    EXPECT_EQ(frame_char(frames[3], 15, 36), TOP_LEFT_DOUBLE);
    EXPECT_EQ(frame_char(frames[5], 23, 34), BOTTOM_LEFT_DOUBLE);
    EXPECT_EQ(frame_char(frames[4], 22, 35), BOTTOM_LEFT_DOUBLE);
    // 39 + 21 = 60, one column short of the final right side.
    EXPECT_EQ(frame_char(frames[21], 15, 60), TOP_RIGHT_DOUBLE);

    // The final box: frame in its colours, interior cleared in the fill colours.
    EXPECT_EQ(character_at(15, 19), TOP_LEFT_DOUBLE);
    EXPECT_EQ(character_at(23, 61), BOTTOM_RIGHT_DOUBLE);
    // The last two arguments of popup_open colour the frame, 14 on 1 giving 0x1E, and the pair
    // before them the interior, 15 on 1 giving 0x1F.
    EXPECT_EQ(attribute_at(15, 19), 0x1E);
    EXPECT_EQ(row_text(19, 20, 60), std::string(41, ' '));
    EXPECT_EQ(attribute_at(19, 20), 0x1F);
    popup_close(box);
}

TEST_F(PopupBoxTest, close_restores_characters_and_colours_exactly) {
    const auto before = page0();
    int row = 0, column = 0;
    set_cursor(2, 3);
    PopupBox* box = popup_open(5, 10, 12, 40, FRAME_SINGLE, 0, 3, 15, 8);
    ASSERT_NE(box, nullptr);
    get_cursor(row, column);
    EXPECT_EQ(row, 2) << "opening does not move the cursor";
    EXPECT_EQ(column, 3);
    popup_goto(box, 1, 1);
    popup_print(box, "some text", 15, 3, 1);
    // Recording begins after the box is open, so the first frame kept belongs to the close.
    terminal.record_frames(true);
    EXPECT_EQ(popup_close(box), 1);
    EXPECT_EQ(page0(), before) << dump();
    ASSERT_FALSE(terminal.frames().empty());
    EXPECT_EQ(frame_char(terminal.frames().front(), 5, 10), 0xDA) << "the first shrink frame";
}

// The terminal sees the screen put back, not the last shrinking frame, even
// when no screen call follows for a long time (a copy after a box).
TEST_F(PopupBoxTest, the_last_thing_a_close_shows_is_the_screen_put_back) {
    // With bottom 12 the box shrinks in both directions; with bottom 6 it has just two rows, so
    // only its width can shrink.
    for (const int bottom : {12, 6}) {
        PopupBox* box = popup_open(5, 10, bottom, 40, FRAME_SINGLE, 0, 3, 15, 8);
        ASSERT_NE(box, nullptr);
        terminal.record_frames(true);
        // Drops the frames of the previous pass, which would otherwise satisfy the check for an
        // empty list.
        terminal.clear_frames();
        popup_close(box);
        terminal.record_frames(false);
        ASSERT_FALSE(terminal.frames().empty());
        EXPECT_TRUE(std::equal(terminal.frames().back().begin(), terminal.frames().back().end(),
                               page0().begin()))
            << "bottom " << bottom << ": the last flush shows a shrinking frame";
    }
}

// Every shrinking frame, for an odd and an even width and height: the right
// and bottom sides come in first, then the left and top follow while there is
// room, so the box closes towards its middle.
TEST_F(PopupBoxTest, close_shrinks_every_side_frame_by_frame_for_odd_and_even_sizes) {
    struct Rect {
        int top, left, bottom, right;
    };
    const Rect cases[] = {{5, 10, 12, 40}, {4, 9, 12, 41}};
    for (const Rect& c : cases) {
        const auto before = page0();
        PopupBox* box = popup_open(c.top, c.left, c.bottom, c.right, FRAME_SINGLE, 0, 3, 15, 8);
        ASSERT_NE(box, nullptr);
        std::vector<Rect> expected;
        // A model of the closing, recorded before each step so that the first entry is the full
        // box. From rows 5 to 12 and columns 10 to 40 the next one is rows 6 to 11 and columns 11
        // to 39. A side pair stops once only two rows or columns are left: the height stays at
        // rows 8 and 9 while the width goes on shrinking. The final two-by-two rectangle is not
        // recorded.
        for (Rect r = c; r.right > r.left + 1 || r.bottom > r.top + 1;) {
            expected.push_back(r);
            if (r.right > r.left + 1 && --r.right > r.left + 1) ++r.left;
            if (r.bottom > r.top + 1 && --r.bottom > r.top + 1) ++r.top;
        }
        terminal.record_frames(true);
        EXPECT_EQ(popup_close(box), 1);
        terminal.record_frames(false);
        const auto& frames = terminal.frames();
        // At least as many, because the close also flushes the restored screen after the shrinking
        // frames.
        ASSERT_GE(frames.size(), expected.size()) << c.right - c.left + 1;
        for (std::size_t k = 0; k < expected.size(); ++k) {
            const Rect& r = expected[k];
            const PageImage& frame = frames[k];
            const std::string at = "size " + std::to_string(c.right - c.left + 1) + "x" +
                                   std::to_string(c.bottom - c.top + 1) + ", frame " +
                                   std::to_string(k);
            EXPECT_EQ(frame_char(frame, r.top, r.left), 0xDA) << at;
            EXPECT_EQ(frame_char(frame, r.top, r.right), 0xBF) << at;
            EXPECT_EQ(frame_char(frame, r.bottom, r.left), 0xC0) << at;
            EXPECT_EQ(frame_char(frame, r.bottom, r.right), 0xD9) << at;
            // What the box no longer covers is the screen from before it.
            for (const auto& [row, column] :
                 {std::pair{r.bottom, r.left - 1}, std::pair{r.top - 1, r.left},
                  std::pair{r.bottom, r.right + 1}, std::pair{r.bottom + 1, r.right}}) {
                // Cells outside the original rectangle were never covered, so they say nothing
                // about the restore.
                if (row < c.top || row > c.bottom || column < c.left || column > c.right) continue;
                EXPECT_EQ(frame_char(frame, row, column), before[video_offset(0, row, column)])
                    << at << " at " << row << "," << column;
            }
        }
        // Guards the model itself: if its left side hardly moved, the comparison above would prove
        // little. For the first box the last left side is 24, well past 11.
        EXPECT_GT(expected.back().left, c.left + 1) << "the left side moved in";
        EXPECT_EQ(page0(), before) << dump();
        // The next box is compared from frames[0] again, so the frames of this one must go.
        terminal.clear_frames();
    }
}

TEST_F(PopupBoxTest, a_box_too_small_to_shrink_still_puts_back_the_screen) {
    const auto before = page0();
    PopupBox* box = popup_open(5, 5, 6, 6, FRAME_DOUBLE, 0, 3, 15, 1);
    ASSERT_NE(box, nullptr);
    // Both sides already span just two cells, so there is nothing to shrink and the result is 0
    // instead of 1. The saved cells must be put back on this path too.
    EXPECT_EQ(popup_close(box), 0);
    EXPECT_EQ(page0(), before);
}

TEST_F(PopupBoxTest, box_without_a_frame_fills_its_whole_rectangle) {
    PopupBox* box = popup_open(3, 3, 5, 8, 0, 14, 4, 14, 4);
    ASSERT_NE(box, nullptr);
    for (int row = 3; row <= 5; ++row) {
        EXPECT_EQ(row_text(row, 3, 8), "      ");
        EXPECT_EQ(attribute_at(row, 8), 0x4E);
    }
    // Without a frame no offset is added, so 0, 0 is the corner cell (3, 3) itself.
    EXPECT_EQ(popup_goto(box, 0, 0), 0);
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 3) << "no frame: the outer corner";
    EXPECT_EQ(column, 3);
    popup_close(box);
}

TEST_F(PopupBoxTest, goto_refuses_beyond_the_right_or_bottom_and_accepts_the_bottom_frame_line) {
    PopupBox* box = popup_open(5, 10, 10, 21, FRAME_SINGLE, 0, 3, 0, 3);
    ASSERT_NE(box, nullptr);
    // The frame shifts the origin by one: row 5 + 1 + 1 = 7, column 10 + 1 + 2 = 13.
    ASSERT_EQ(popup_goto(box, 1, 2), 0);
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(column, 13);

    EXPECT_EQ(popup_goto(box, 5, 0), -1);   // top + row reaches bottom
    EXPECT_EQ(popup_goto(box, 0, 11), -1);  // left + column reaches right
    get_cursor(row, column);
    EXPECT_EQ(row, 7) << "a refusal moves nothing";
    EXPECT_EQ(column, 13);
    EXPECT_EQ(box->output_row, 7);
    EXPECT_EQ(box->output_column, 13);

    // The bound is tested without the frame's offset: 5 + 4 = 9 is below 10 and 10 + 10 = 20 is
    // below 21. The offset is added afterwards, which lands the cursor on the frame at (10, 21).
    EXPECT_EQ(popup_goto(box, 4, 10), 0) << "the looser bound";
    get_cursor(row, column);
    EXPECT_EQ(row, 10) << "on the bottom frame line";
    EXPECT_EQ(column, 21) << "on the right frame column";
    popup_close(box);
}

TEST_F(PopupBoxTest, print_wraps_into_the_interior_but_never_onto_its_last_row) {
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ123456789";  // 35 characters
    PopupBox* box = popup_open(5, 10, 10, 21, FRAME_SINGLE, 0, 3, 0, 3);
    ASSERT_NE(box, nullptr);
    // The interior is rows 6 to 9 and columns 11 to 20. Wrapping fills three rows of ten, 30 of
    // the 35 characters, and row 9 stays blank.
    popup_goto(box, 0, 0);
    popup_print(box, text.c_str(), 15, 3, 1);
    EXPECT_EQ(row_text(6, 11, 20), "ABCDEFGHIJ");
    EXPECT_EQ(row_text(7, 11, 20), "KLMNOPQRST");
    EXPECT_EQ(row_text(8, 11, 20), "UVWXYZ1234");
    EXPECT_EQ(row_text(9, 11, 20), std::string(10, ' ')) << "the last 5 are dropped";
    EXPECT_EQ(character_at(6, 21), 0xB3) << "the frame is kept";
    popup_close(box);

    box = popup_open(5, 10, 10, 21, FRAME_SINGLE, 0, 3, 0, 3);
    popup_goto(box, 0, 0);
    // With 0 as the last argument the text is cut at the right side instead of wrapped.
    popup_print(box, text.c_str(), 15, 3, 0);
    EXPECT_EQ(row_text(6, 11, 20), "ABCDEFGHIJ");
    EXPECT_EQ(row_text(7, 11, 20), std::string(10, ' '));
    popup_close(box);
}

TEST_F(PopupBoxTest, a_wide_character_that_would_cross_the_frame_wraps_whole) {
    terminal.set_shows_unicode(true);
    // Nine columns, then a character of two: the interior has ten.
    const std::string text = "ABCDEFGHI\x7F\xE5\xA0\xB1\x7FJ";
    PopupBox* box = popup_open(5, 10, 10, 21, FRAME_SINGLE, 0, 3, 0, 3);
    ASSERT_NE(box, nullptr);
    popup_goto(box, 0, 0);
    popup_print(box, text.c_str(), 15, 3, 1);
    EXPECT_EQ(shown_text(6, 11, 20), "ABCDEFGHI ");
    EXPECT_EQ(shown_text(7, 11, 20), "\xE5\xA0\xB1J       ");
    EXPECT_EQ(character_at(6, 21), 0xB3) << "the frame is kept";
    popup_close(box);
}

TEST_F(PopupBoxTest, failed_allocation_returns_null_and_leaves_the_screen_alone) {
    const auto before = page0();
    const std::size_t blocks = heap_blocks_in_use();
    for (int failing : {1, 2}) {  // the record, then the saved cells
        // The argument says which of the coming allocations fails. When the second one does, the
        // record from the first must be freed again.
        heap_fail_allocation(failing);
        EXPECT_EQ(popup_open(5, 10, 12, 40, FRAME_DOUBLE, 0, 3, 15, 1), nullptr) << failing;
        EXPECT_EQ(page0(), before) << failing;
        EXPECT_EQ(heap_blocks_in_use(), blocks)
            << "nothing leaks when allocation " << failing << " fails";
    }
    EXPECT_EQ(terminal.flushes(), 0);
}

TEST_F(PopupBoxTest, draw_frame_with_left_equal_to_right) {
    set_cursor(1, 1);
    // With one column the right corner overwrites the left, and the horizontal line still writes
    // one cell past it. This is what frame 0 of the opening animation shows.
    draw_frame(2, 5, 4, 5, 15, 1, FRAME_SINGLE);
    EXPECT_EQ(character_at(2, 5), 0xBF) << "the right corner over the left one";
    EXPECT_EQ(character_at(2, 6), 0xC4) << "one horizontal to the right";
    EXPECT_EQ(character_at(3, 5), 0xB3);
    EXPECT_EQ(character_at(4, 5), 0xD9);
    EXPECT_EQ(character_at(4, 6), 0xC4);
    int row = 0, column = 0;
    get_cursor(row, column);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
}

TEST_F(PopupBoxTest, draw_frame_styles) {
    draw_frame(0, 0, 2, 3, 7, 0, FRAME_DOUBLE);
    EXPECT_EQ(row_text(0, 0, 3), "\xC9\xCD\xCD\xBB");
    EXPECT_EQ(row_text(1, 0, 3).front(), '\xBA');
    EXPECT_EQ(row_text(2, 0, 3), "\xC8\xCD\xCD\xBC");
    // A style that is a plain character is used for the corners and the sides alike.
    draw_frame(5, 0, 7, 3, 7, 0, '*');
    EXPECT_EQ(row_text(5, 0, 3), "****");
    EXPECT_EQ(character_at(6, 0), '*');
    EXPECT_EQ(character_at(6, 3), '*');
    // Column 1 still holds the 'h' of "the" from SetUp.
    EXPECT_EQ(character_at(6, 1), 'h') << "the inside is not touched";
}

}  // namespace
