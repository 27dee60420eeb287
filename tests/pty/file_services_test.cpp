// FILE SERVICES in the real binary: the SEARCH options list with its help box,
// the message for an empty choice, and the ways out of the list.

#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

// Each test starts the program in a fresh PtySession, walks from the main menu to the options list
// through open_search_options, and then sends keys and compares screen cells. The constants here
// give the expected screen positions as rows and columns. Steps that change the screen are waited
// for before cells are read. Every test ends by checking the exit status and that restore_problems
// has nothing to report.
constexpr int LIST_TITLE_ROW = 5, ITEM_ROW = 6, ITEM_COLUMN = 14;
// These are the border cells themselves, so the inside runs from column 41 to 75, 35 columns,
// which is exactly the length of the two key hints.
constexpr int HELP_BOX_TOP = 8, HELP_BOX_LEFT = 40, HELP_BOX_BOTTOM = 14, HELP_BOX_RIGHT = 76;
constexpr int MESSAGE_ROW = 18, MESSAGE_COLUMN = 20;
// The five leading spaces are part of the expected text: the message starts at column 20, so its
// first letter stands in column 25.
constexpr const char* REQUIRED = "     A SEARCH OPTION IS REQUIRED";

// Joins the text of consecutive cells on one row. The length counts cells, so passing a string's
// size() works only for ASCII; a box-drawing character takes one cell but several bytes.
std::string text_at(const PtySession& session, int row, int column, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += session.cell(row, column + static_cast<int>(i)).text;
    return text;
}

// From the main menu to the SEARCH OPTIONS list.
void open_search_options(PtySession& session) {
    // Each key waits for the screen that the previous one opened. The help box is waited for last,
    // so a caller's snapshot is not taken while only the list is up. A failed ASSERT returns from
    // this helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(5, " SEARCH ")) << session.dump();
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(LIST_TITLE_ROW, " SEARCH OPTIONS ")) << session.dump();
    ASSERT_TRUE(session.wait_for_text(13, " Press the F1 key to accept choice ")) << session.dump();
}

TEST(FileServices, search_shows_its_options_beside_the_help_box_in_place_and_colour) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(open_search_options(session));

    EXPECT_EQ(text_at(session, LIST_TITLE_ROW, 15, 16), " SEARCH OPTIONS ") << session.dump();
    EXPECT_EQ(session.cell(LIST_TITLE_ROW, 10).text, "╔") << session.dump();
    EXPECT_EQ(session.cell(15, 36).text, "╝") << session.dump();
    const char* items[] = {"System Files",           "Hidden Files",       "Read-Only Files",
                           "List Subdirectories",    "Time Specification", "None Of The Above",
                           "Include Subdirectories", "Main Menu",          "Quit"};
    // Nine items from row 6 fill rows 6 to 14, just above the bottom border on row 15.
    for (int i = 0; i < 9; ++i) {
        const std::string item = items[i];
        EXPECT_EQ(text_at(session, ITEM_ROW + i, ITEM_COLUMN, item.size()), item) << session.dump();
    }
    // The second item shows the normal colours, because the first carries the highlight, which is
    // the same pair swapped: 5 on 15 instead of 15 on 5.
    const ScreenCell item = session.cell(ITEM_ROW + 1, ITEM_COLUMN);
    EXPECT_EQ(item.fg, 15) << session.dump(true);
    EXPECT_EQ(item.bg, 5) << session.dump(true);
    const ScreenCell highlighted = session.cell(ITEM_ROW, ITEM_COLUMN);
    EXPECT_EQ(highlighted.fg, 5) << "the first item highlighted" << session.dump(true);
    EXPECT_EQ(highlighted.bg, 15);

    EXPECT_EQ(session.cell(HELP_BOX_TOP, HELP_BOX_LEFT).text, "┌") << session.dump();
    EXPECT_EQ(session.cell(HELP_BOX_BOTTOM, HELP_BOX_RIGHT).text, "┘") << session.dump();
    const ScreenCell frame = session.cell(HELP_BOX_TOP, HELP_BOX_LEFT + 5);
    EXPECT_EQ(frame.fg, 8) << session.dump(true);
    EXPECT_EQ(frame.bg, 1) << session.dump(true);
    const std::pair<int, std::string> lines[] = {
        {9, "        SELECT ONE OR MORE"},
        {10, "      Careful of exclusivity"},
        {12, "   Press the ENTER key to select   "},
        {13, " Press the F1 key to accept choice "},
    };
    for (const auto& [row, text] : lines) {
        EXPECT_EQ(text_at(session, row, HELP_BOX_LEFT + 1, text.size()), text) << session.dump();
    }
    // Eight leading spaces from column 41 put the S of SELECT in column 49, so this samples a
    // drawn letter.
    const ScreenCell text = session.cell(9, HELP_BOX_LEFT + 9);
    EXPECT_EQ(text.fg, 15) << session.dump(true);
    EXPECT_EQ(text.bg, 0) << session.dump(true);
    // Row 11 has no text in the table above, so this checks the background of an empty line inside
    // the box.
    EXPECT_EQ(session.cell(11, HELP_BOX_LEFT + 1).bg, 0) << "filled black" << session.dump(true);

    session.signal(SIGTERM);
    // 143 is 128 plus 15, the number of SIGTERM. The program must exit with that status itself
    // rather than be reported as killed by the signal.
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

TEST(FileServices, f1_with_nothing_marked_asks_for_an_option_then_shows_the_list_again) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(open_search_options(session));
    // Taken before F1, as the reference for the list's return.
    const auto list = session.snapshot();

    session.send_key("F1");
    ASSERT_TRUE(session.wait_for_text(MESSAGE_ROW, REQUIRED)) << session.dump();
    EXPECT_EQ(text_at(session, MESSAGE_ROW, MESSAGE_COLUMN, std::string(REQUIRED).size()), REQUIRED)
        << session.dump();
    EXPECT_TRUE(session.wait_for_text(21, "      Press any key to reselect")) << session.dump();
    EXPECT_EQ(session.row_text(LIST_TITLE_ROW).find("SEARCH OPTIONS"), std::string::npos)
        << "the box stands over the screen as it was before the list" << session.dump();

    session.send_key("x");
    // Polls until the entire snapshot matches, since the redraw takes time and a single comparison
    // could catch it half done.
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == list; }))
        << "the list did not come back as it was first shown\n"
        << session.dump(true);

    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

TEST(FileServices, q_in_the_options_list_ends_the_program_with_status_1) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(open_search_options(session));
    session.send_key("q");
    // Status 1 tells this way out from the 143 of a SIGTERM; no signal is sent here, so q alone
    // must end the program.
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
    EXPECT_EQ(session.unread_input(), 0);
}

TEST(FileServices, esc_in_the_options_list_brings_the_main_screen_back_exactly) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    // Must be taken before the list opens, while nothing covers the main screen.
    const auto main_screen = session.snapshot();
    ASSERT_NO_FATAL_FAILURE(open_search_options(session));

    session.send_key("s");  // a mark, forgotten with the rest
    session.send_key("Esc");
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == main_screen; }))
        << "the main screen did not come back\n"
        << session.dump(true);

    // The bar works as before: the pull-down opens again.
    session.send_key("Enter");
    // A matching screen does not prove that keys still work, so the menu is opened once more.
    ASSERT_TRUE(session.wait_for_text(5, " SEARCH ")) << session.dump();
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

}  // namespace
