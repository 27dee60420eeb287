// The README's screenshots: the SVG made from the pty screen holds that
// screen's text, row by row, and its colours.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"
#include "support/pty_svg.h"

namespace {

// Renders the session's current screen and compares it row by row. The row count is asserted first
// because the loop indexes rows by screen row; that assertion only returns from this helper, so
// callers wrap it in ASSERT_NO_FATAL_FAILURE.
void expect_svg_matches(const PtySession& session) {
    const std::string svg = screen_svg(session);
    const std::vector<std::string> rows = svg_rows(svg);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(session.rows())) << svg;
    for (int row = 0; row < session.rows(); ++row)
        EXPECT_EQ(rows[row], session.row_text_full(row)) << "row " << row;
    // The plain text must hold the same rows plus one byte for each row's end, the last included:
    // two rows of 80 bytes give 162. Sizes are bytes, not columns.
    EXPECT_EQ(screen_text(session).size(), [&] {
        std::size_t size = 0;
        for (const std::string& row : rows)
            size += row.size() + 1;
        return size;
    }());
}

TEST(Screenshot, the_main_menu_svg_holds_the_screen_text_and_the_bar_colours) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(expect_svg_matches(session));
    // Rectangles are 16 high, so y=16 is the second screen row. The searches match literal text,
    // attribute order included.
    const std::string svg = screen_svg(session);
    // The bar is light grey on blue, the screen black on light grey.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"16\" width=\"720\" height=\"16\" fill=\"#0000aa\"/>"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"720\" height=\"16\" fill=\"#aaaaaa\"/>"),
              std::string::npos)
        << svg;
    // 143 is 128 plus SIGTERM's 15, expected as an exit status.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
}

TEST(Screenshot, the_search_options_svg_holds_the_screen_text) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    session.send_key("Enter");
    // Waiting here keeps the second Enter from being sent before the SEARCH text is drawn.
    ASSERT_TRUE(session.wait_for_text(5, " SEARCH ")) << session.dump();
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(13, " Press the F1 key to accept choice ")) << session.dump();
    ASSERT_NO_FATAL_FAILURE(expect_svg_matches(session));
    EXPECT_NE(screen_svg(session).find(">╔"), std::string::npos) << "CP437 frames as drawn";
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
}

}  // namespace
