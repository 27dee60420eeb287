/*
 * Checks cursor movement, cursor shape and the equipment report against the virtual screen. Calls
 * act on the shared video state, which the tests read back through get_cursor or video(). The
 * equipment figures come from a replaceable HostFacts object, so a test can set them or count how
 * often they are read.
 */
#include "screen/cursor.h"

#include <gtest/gtest.h>

#include "platform/base/video_memory.h"
#include "platform/host/host_facts.h"
#include "support/virtual_session.h"

namespace {

class CursorTest : public VirtualScreenTest {
  protected:
    std::pair<int, int> cursor() {
        int row = 0, column = 0;
        get_cursor(row, column);
        return {row, column};
    }
};

TEST_F(CursorTest, cursor_advance_wraps_rows_but_not_the_screen) {
    set_cursor(3, 79);
    EXPECT_EQ(cursor_advance(), 0);
    EXPECT_EQ(cursor(), std::make_pair(4, 0));
    set_cursor(3, 10);
    EXPECT_EQ(cursor_advance(), 0);
    EXPECT_EQ(cursor(), std::make_pair(3, 11));
    // The last cell of the screen: there is no next row, so the call fails and the cursor stays
    // instead of scrolling.
    set_cursor(24, 79);
    EXPECT_EQ(cursor_advance(), -1);
    EXPECT_EQ(cursor(), std::make_pair(24, 79));
}

TEST_F(CursorTest, cursor_left_stops_at_column_0) {
    set_cursor(5, 1);
    EXPECT_EQ(cursor_left(), 0);
    EXPECT_EQ(cursor(), std::make_pair(5, 0));
    EXPECT_EQ(cursor_left(), -1);
    EXPECT_EQ(cursor(), std::make_pair(5, 0));
}

TEST_F(CursorTest, cursor_shape_refuses_lines_outside_0_to_13) {
    EXPECT_EQ(set_cursor_shape(0, 14, 7), -1);
    EXPECT_EQ(set_cursor_shape(0, 6, -1), -1);
    // The first argument hides the cursor by setting bit 4 in the start line, so 6 is stored as
    // 0x16.
    EXPECT_EQ(set_cursor_shape(1, 6, 7), 0);
    EXPECT_EQ(video().cursor_start, 6 | 0x10);
    EXPECT_FALSE(cursor_visible(video()));
}

TEST_F(CursorTest, cursor_on_and_off_follow_the_display_kind) {
    cursor_off();
    EXPECT_EQ(video().cursor_start, 8);
    EXPECT_EQ(video().cursor_end, 0);
    EXPECT_FALSE(cursor_visible(video()));
    cursor_on();
    EXPECT_EQ(video().cursor_start, 6);
    EXPECT_EQ(video().cursor_end, 7);
    EXPECT_TRUE(cursor_visible(video()));

    video().video_mode = VIDEO_MODE_MONO;
    EXPECT_EQ(is_monochrome(), 1);
    cursor_on();
    EXPECT_EQ(video().cursor_start, 11);
    EXPECT_EQ(video().cursor_end, 12);
    cursor_off();
    EXPECT_EQ(video().cursor_start, 13);
    EXPECT_FALSE(cursor_visible(video()));
}

// The cursor changes in every dialog: it takes its shape from the video mode
// and reads no host fact (each reading scans /proc, /sys and /dev).
TEST_F(CursorTest, cursor_changes_read_no_host_fact) {
    struct CountingFacts final : HostFacts {
        int reads = 0;
        // The comma operator counts the reading first and then returns the fixed answer.
        int floppy_drives() override { return ++reads, 0; }
        bool has_coprocessor() override { return ++reads, true; }
        int serial_ports() override { return ++reads, 0; }
        int printers() override { return ++reads, 0; }
        bool has_game_port() override { return ++reads, false; }
        long available_memory_kb() override { return ++reads, 0; }
        long total_memory_kb() override { return ++reads, 0; }
        std::string kernel_release() override { return ++reads, ""; }
    } counting;
    set_host_facts(&counting);
    cursor_on();
    cursor_off();
    is_monochrome();
    // The counting object is local, so the fixture's facts must be back in place before it goes
    // out of scope.
    set_host_facts(&facts);
    EXPECT_EQ(counting.reads, 0);
}

TEST_F(CursorTest, get_equipment_decodes_the_host_facts) {
    facts.floppies = 2;
    facts.serial = 3;
    facts.printer_count = 2;
    facts.game_port = true;
    facts.available_kb = 123456;
    // Starting at -1 makes an output that is never written stand out, even where 0 is expected.
    int printers = -1, game = -1, serial = -1, floppies = -1, video_code = -1;
    long memory = -1;
    get_equipment(printers, game, serial, floppies, video_code, memory);
    EXPECT_EQ(printers, 2);
    EXPECT_EQ(game, 1);
    EXPECT_EQ(serial, 3);
    EXPECT_EQ(floppies, 2);
    EXPECT_EQ(video_code, 1);
    EXPECT_EQ(memory, 123456);

    facts.floppies = 0;
    // The video code follows the video mode and not the host facts: 1 before this line, 0 after
    // it.
    video().video_mode = VIDEO_MODE_MONO;
    get_equipment(printers, game, serial, floppies, video_code, memory);
    EXPECT_EQ(floppies, 0);
    EXPECT_EQ(video_code, 0);
}

TEST_F(CursorTest, video_mode_reports_80_columns_on_page_0) {
    int mode = 0, columns = 0, page = -1;
    get_video_mode(mode, columns, page);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(columns, 80);
    EXPECT_EQ(page, 0);
}

}  // namespace
