// The diff-and-scroll writer as the terminal sees it: only what changed, rows
// moved by the terminal where that is cheaper, the cursor, the size notice.

#include <chrono>
#include <cstring>

#include "terminal_backend_fixture.h"

namespace {

using namespace std::chrono_literals;

// Row texts that differ all along, so that only moving them is cheap.
void put_row_text(int row, int number) {
    char text[SCREEN_COLUMNS + 1];
    std::snprintf(text, sizeof text, "row %02d %0*d", number, 40 + number % 7, number * 7919);
    for (int column = 0; column < SCREEN_COLUMNS; ++column) {
        const char character = column < static_cast<int>(std::strlen(text)) ? text[column] : ' ';
        put_cell(row, column, static_cast<std::uint8_t>(character), 0x1E);
    }
}

// The rows of a list as it scrolls: first..first+16 on rows 6-22.
void put_list(int first) {
    for (int row = 6; row <= 22; ++row)
        put_row_text(row, first + row - 6);
}

TEST_F(TerminalBackendTest, first_flush_paints_and_an_unchanged_model_writes_nothing) {
    paint_start_screen();
    const char title[] = "DISK";
    for (int i = 0; title[i] != '\0'; ++i)
        put_cell(0, 38 + i, static_cast<std::uint8_t>(title[i]), 0x1F);
    open_terminal();
    EXPECT_EQ(take_output(), "") << "open must not draw the model";

    terminal_->flush();
    const std::string first = take_output();
    EXPECT_NE(first.find("\x1b[H\x1b[2J"), std::string::npos) << visible(first);
    EXPECT_NE(first.find("DISK"), std::string::npos) << visible(first);

    terminal_->flush();
    EXPECT_EQ(visible(take_output()), "");
}

TEST_F(TerminalBackendTest, small_changes_write_few_bytes) {
    paint_start_screen();
    open_terminal();
    terminal_->flush();
    take_output();

    for (int column = 20; column < 33; ++column)
        video().memory[video_offset(0, 7, column) + 1] = 0x07;
    terminal_->flush();
    const std::string row = take_output();
    EXPECT_LT(row.size(), 80u) << visible(row);
    EXPECT_GT(row.size(), 13u) << visible(row);

    put_cell(12, 40, 'X', 0x4E);
    terminal_->flush();
    const std::string cell = take_output();
    EXPECT_LT(cell.size(), 24u) << visible(cell);
    EXPECT_NE(cell.find('X'), std::string::npos) << visible(cell);
}

TEST_F(TerminalBackendTest, scrolled_rows_are_moved_by_the_terminal_not_sent_again) {
    paint_start_screen();
    put_list(0);
    open_terminal();
    terminal_->flush();
    take_output();

    put_list(1);
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, 1});
    terminal_->flush();
    const std::string up = take_output();
    // xterm's delete line at the top row and insert line at the bottom one.
    EXPECT_NE(up.find("\x1b[7;1H\x1b[M"), std::string::npos) << visible(up);
    EXPECT_GT(up.find("\x1b[23;1H\x1b[L"), up.find("\x1b[M")) << visible(up);
    EXPECT_NE(up.find("row 17"), std::string::npos) << "the new row is drawn\n" << visible(up);
    EXPECT_EQ(up.find("row 10"), std::string::npos) << "a moved row is sent\n" << visible(up);
    EXPECT_LT(up.size(), 120u) << visible(up);

    put_list(0);
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, -1});
    terminal_->flush();
    const std::string down = take_output();
    // The bottom row deleted first, so the rows below come back in place.
    EXPECT_NE(down.find("\x1b[M"), std::string::npos) << visible(down);
    EXPECT_GT(down.find("\x1b[7;1H\x1b[L"), down.find("\x1b[M")) << visible(down);
    EXPECT_NE(down.find("row 00"), std::string::npos) << visible(down);
    EXPECT_EQ(down.find("row 10"), std::string::npos) << visible(down);
}

TEST_F(TerminalBackendTest, a_scroll_the_cells_do_not_bear_out_is_not_made) {
    paint_start_screen();
    put_list(0);
    open_terminal();
    terminal_->flush();
    take_output();

    // Said to have scrolled, but only one cell changed.
    put_cell(12, 70, 'X', 0x4E);
    video_note_scroll({6, 22, 0, SCREEN_LAST_COLUMN, 1});
    terminal_->flush();
    const std::string out = take_output();
    EXPECT_EQ(out.find("\x1b[M"), std::string::npos) << visible(out);
    EXPECT_EQ(out.find("\x1b[L"), std::string::npos) << visible(out);
    EXPECT_LT(out.size(), 24u) << visible(out);
}

TEST_F(TerminalBackendTest, cursor_is_placed_and_shown_or_hidden) {
    video().cursor_row = 5;
    video().cursor_column = 10;
    open_terminal();
    terminal_->flush();
    const std::string shown = take_output();
    EXPECT_NE(shown.find("\x1b[6;11H"), std::string::npos) << visible(shown);
    EXPECT_NE(shown.find("\x1b[?25h"), std::string::npos) << visible(shown);

    video().cursor_start = CURSOR_HIDE_BIT;
    terminal_->flush();
    const std::string hidden = take_output();
    EXPECT_NE(hidden.find("\x1b[?25l"), std::string::npos) << visible(hidden);
}

TEST_F(TerminalBackendTest, small_terminal_notice_text) {
    // What is needed, what it has, and the way out; cut to a narrower terminal.
    const struct {
        int rows, columns;
        std::string notice;
    } cases[] = {
        {20, 60, "DISKWRANGLER needs 80 x 25, has 60 x 20. Ctrl-C quits."},
        {24, 80, "DISKWRANGLER needs 80 x 25, has 80 x 24. Ctrl-C quits."},
        {10, 30, "DISKWRANGLER needs 80 x 25, has 30 x 10. Ctrl-C quits."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        terminal_.reset();
        close_pty();
        open_pty(c.rows, c.columns);
        ScopedEnv term_env("TERM", "xterm-256color");
        ScopedEnv locale_env("LC_ALL", "C.UTF-8");
        std::string error;
        terminal_ = TerminalBackend::open(slave_, slave_, error);
        ASSERT_TRUE(terminal_) << error;
        const std::string bytes = take_output();
        const auto width = static_cast<std::size_t>(c.columns);
        EXPECT_NE(bytes.find(c.notice.substr(0, width)), std::string::npos) << visible(bytes);
        if (c.notice.size() > width) {
            EXPECT_EQ(bytes.find(c.notice.substr(0, width + 1)), std::string::npos)
                << "cut to the width: " << visible(bytes);
        }
    }
}

}  // namespace

namespace {

// A character beyond the screen set at a cell, as the text writers leave it.
void put_plane(int row, int column, std::initializer_list<char32_t> codes, bool wide) {
    PlaneEntry entry;
    std::copy(codes.begin(), codes.end(), entry.codes.begin());
    put_cell(row, column, '?', 0x1E);
    video_plane[static_cast<std::size_t>(row * SCREEN_COLUMNS + column)] = entry;
    if (!wide) return;
    put_cell(row, column + 1, '?', 0x1E);
    video_plane[static_cast<std::size_t>(row * SCREEN_COLUMNS + column + 1)].codes[0] = PLANE_TAIL;
}

TEST_F(TerminalBackendTest, characters_beyond_the_set_go_out_as_utf8_and_each_next_cell_is_placed) {
    paint_start_screen();
    open_terminal();
    terminal_->flush();
    take_output();

    put_plane(10, 20, {0x5831}, true);       // wide
    put_plane(10, 22, {'e', 0x301}, false);  // with a combining mark
    put_cell(10, 23, 'x', 0x1E);
    terminal_->flush();
    const std::string out = take_output();
    // The right half's cell gets the colours first; then the character, and
    // the next cell by an absolute move, whatever width the terminal gave it.
    const std::size_t wide = out.find("\xE5\xA0\xB1");
    ASSERT_NE(wide, std::string::npos) << visible(out);
    EXPECT_NE(out.find(" \x1b[11;21H\xE5\xA0\xB1"), std::string::npos) << visible(out);
    EXPECT_NE(out.find("\x1b[11;23He\xCC\x81"), std::string::npos) << visible(out);
    EXPECT_NE(out.find("\x1b[11;24Hx"), std::string::npos) << visible(out);
    EXPECT_EQ(out.find('?'), std::string::npos) << "no cell byte is drawn for them" << visible(out);

    terminal_->flush();
    EXPECT_EQ(visible(take_output()), "") << "the plane is diffed with the cells";
}

TEST_F(TerminalBackendTest, a_wide_character_written_over_by_half_has_its_other_half_drawn) {
    paint_start_screen();
    put_plane(10, 20, {0x5831}, true);
    open_terminal();
    terminal_->flush();
    take_output();

    // The right half becomes a plain cell, as a writer that breaks the pair
    // leaves it: the left one is a blank now.
    put_cell(10, 20, ' ', 0x1E);
    video_plane[10 * SCREEN_COLUMNS + 20] = PlaneEntry{};
    put_cell(10, 21, 'y', 0x1E);
    video_plane[10 * SCREEN_COLUMNS + 21] = PlaneEntry{};
    terminal_->flush();
    const std::string out = take_output();
    EXPECT_NE(out.find('y'), std::string::npos) << visible(out);
    EXPECT_EQ(out.find("\xE5\xA0\xB1"), std::string::npos) << visible(out);

    terminal_->flush();
    EXPECT_EQ(visible(take_output()), "");
}

}  // namespace
