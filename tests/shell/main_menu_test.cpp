/*
 * Runs the whole program from start-up with scripted keys and compares the text screen, the
 * windows and the exit status with what the menu should leave. Every run goes through start(),
 * which resets the state and the screen first, so a script always begins at the start-up screen
 * and two runs can be compared. Tests that expect the screen to be restored keep a copy from
 * page0() and compare it, attributes included, with the page after a second run.
 */
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/host/heap.h"
#include "records/program_state.h"
#include "shell/program_reset.h"
#include "shell/startup.h"
#include "support/virtual_session.h"
#include "ui/window_stack.h"

namespace {

// Text attributes: the high digit is the background and the low digit the foreground, so HIGHLIGHT
// is BAR with its colours swapped.
constexpr std::uint8_t BAR = 0x17, HIGHLIGHT = 0x71, SCREEN = 0x70, BANNER = 0x71;

class MainMenuTest : public VirtualScreenTest {
  protected:
    // A fresh run of the program until the script is used up; failing_allocation
    // counts from the start of the run.
    RunOutcome start(std::string_view script, int failing_allocation = 0) {
        // Without these resets a run would start from whatever the one before it left, and the
        // comparisons between runs would mean nothing.
        reset_program_state();
        video_reset();
        // Armed after both resets, so nothing they allocate can use up the count.
        heap_fail_allocation(failing_allocation);
        type(script);
        return run(run_diskwrangler);
    }
    std::vector<std::uint8_t> page0() const {
        // Two bytes for each cell, character and attribute, and the first page only; a wrong
        // colour makes two pages differ just as a wrong character does.
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
    // The start-up screen, as a fresh run leaves it waiting for its first key.
    std::vector<std::uint8_t> startup_screen() {
        start("");
        return page0();
    }
};

TEST_F(MainMenuTest, start_up_shows_the_bar_the_titles_and_the_banner) {
    const RunOutcome outcome = start("");
    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(row_text(0), std::string(80, ' '));
    EXPECT_EQ(attribute_at(0, 0), SCREEN);
    EXPECT_EQ(text_at(1, 33, " DISKWRANGLER "), " DISKWRANGLER ") << dump();
    // 0xC9 and 0xBC are the CP437 double-line corners, top left and bottom right, so the bar's
    // frame spans rows 1 to 3 and the full width.
    EXPECT_EQ(character_at(1, 0), 0xC9);
    EXPECT_EQ(character_at(3, 79), 0xBC);
    EXPECT_EQ(text_at(2, 2, "FILE SERVICES"), "FILE SERVICES");
    EXPECT_EQ(text_at(2, 37, "SYSTEM INFO"), "SYSTEM INFO");
    EXPECT_EQ(text_at(2, 69, "EQUIPMENT"), "EQUIPMENT");
    // Columns 2 to 14 are the 13 letters of FILE SERVICES; column 15 must already have the bar's
    // colour.
    for (int column = 2; column <= 14; ++column)
        EXPECT_EQ(attribute_at(2, column), HIGHLIGHT);
    EXPECT_EQ(attribute_at(2, 15), BAR);
    EXPECT_EQ(attribute_at(2, 37), BAR);
    EXPECT_EQ(attribute_at(1, 5), BAR);
    // The banner is 82 characters long and the row holds 80, so its last two do not show.
    EXPECT_EQ(row_text(24), std::string(banner, 80));
    EXPECT_EQ(attribute_at(24, 40), BANNER);
    for (int row = 4; row <= 23; ++row) {
        EXPECT_EQ(row_text(row), std::string(80, ' ')) << row;
        EXPECT_EQ(attribute_at(row, 79), SCREEN) << row;
    }
    EXPECT_TRUE(video().bright_backgrounds);
    EXPECT_EQ(video().border, 1);
    EXPECT_FALSE(cursor_visible(video()));
}

TEST_F(MainMenuTest, banner_is_82_characters_led_by_the_version) {
    const std::string text(banner);
    EXPECT_EQ(text.size(), 82u);
    EXPECT_EQ(text.substr(0, 32), "          DISKWRANGLER Ver. 1.01");
}

TEST_F(MainMenuTest, each_pull_down_shows_its_items_in_place_with_their_help_lines) {
    // Bright backgrounds are on, so the top bit is part of the background colour: 0x9E is yellow
    // on light blue and 0xE9 the reverse.
    constexpr std::uint8_t ITEM = 0x9E, CHOSEN = 0xE9, HELP = 0x17;
    struct Pulldown {
        const char* hot;
        // The top edge is row 4 and the items begin at row 5, so the bottom edge is 5 plus the
        // number of items: 10 for five, 9 for four.
        int bottom, left, right;
        std::vector<std::pair<const char*, const char*>> items;  // text, help line
    };
    const Pulldown pulldowns[] = {
        {"f",
         10,
         2,
         16,
         {{" SEARCH ", "Press ENTER for file SEARCH."},
          {" COPY ", "Press ENTER for file COPY."},
          {" DELETE ", "Press ENTER for file DELETE."},
          {" LAST CHOICE ", "Press ENTER for last FILE SERVICES selection."},
          {" EXIT ", "Press ENTER to EXIT."}}},
        {"s",
         10,
         37,
         51,
         {{" TIME, DATE ", "Press ENTER for SYSTEM TIME."},
          {" MEMORY ", "Press ENTER for MERMORY STATS."},
          {" DOS VERSION ", "Press ENTER for DOS VERSION."},
          {" ABOUT...", "Press ENTER for DISKWRANGLER INFORMATION."},
          {" EXIT ", "Press ENTER to EXIT."}}},
        {"e",
         9,
         64,
         79,
         {{" MACHINE INFO ", "Press ENTER for MACHINE CONFIGURATION INFORMATION."},
          {" TIME (SET) ", "Press ENTER to set SYSTEM TIME."},
          {" DATE (SET) ", "Press ENTER to set SYSTEM DATE."},
          {" EXIT ", "Press ENTER to EXIT."}}},
    };
    for (const Pulldown& p : pulldowns) {
        // Each item gets a run of its own. For the third one in the first list the script is
        // "f<Down><Down>", and only row 7 may have the chosen colour.
        for (std::size_t chosen = 0; chosen < p.items.size(); ++chosen) {
            std::string script = p.hot;
            for (std::size_t down = 0; down < chosen; ++down)
                script += "<Down>";
            ASSERT_TRUE(start(script).keys_used_up) << script;
            EXPECT_EQ(character_at(4, p.left), 0xC9) << script << dump();
            EXPECT_EQ(character_at(p.bottom, p.right), 0xBC) << script << dump();
            for (std::size_t i = 0; i < p.items.size(); ++i) {
                const int row = 5 + static_cast<int>(i);
                EXPECT_EQ(text_at(row, p.left + 1, p.items[i].first), p.items[i].first)
                    << script << dump();
                EXPECT_EQ(attribute_at(row, p.left + 1), i == chosen ? CHOSEN : ITEM)
                    << script << " row " << row;
            }
            const std::string help = p.items[chosen].second;
            // Padded to the full 80 columns, so remains of the banner behind a shorter help line
            // would fail.
            EXPECT_EQ(row_text(24), help + std::string(80 - help.size(), ' ')) << script << dump();
            EXPECT_EQ(attribute_at(24, 0), HELP) << script;
        }
    }
}

TEST_F(MainMenuTest, exit_confirmation_shows_its_window_over_the_bar) {
    start("<Esc>");
    EXPECT_EQ(text_at(20, 30, " EXIT DISKWRANGLER? "), " EXIT DISKWRANGLER? ") << dump();
    EXPECT_EQ(text_at(22, 31, " Press Y to EXIT "), " Press Y to EXIT ");
    EXPECT_EQ(text_at(21, 27, "    ESC Key Was Pressed  "), "    ESC Key Was Pressed  ");
    EXPECT_EQ(attribute_at(21, 30), 0x3F);
}

TEST_F(MainMenuTest, y_or_Y_at_the_exit_confirmation_ends_with_status_1) {
    for (const char* answer : {"y", "Y"}) {
        // Start-up sets the border to 1, so finding 0 afterwards shows that this value was put
        // back.
        startup_border = 0;
        const RunOutcome outcome = start(std::string("<Esc>") + answer);
        EXPECT_TRUE(outcome.ended) << answer;
        EXPECT_EQ(outcome.status, 1) << answer;
        EXPECT_EQ(row_text(2), std::string(80, ' ')) << "the screen is cleared";
        EXPECT_EQ(video().border, 0) << "the start-up border is back";
        EXPECT_TRUE(cursor_visible(video()));
    }
}

TEST_F(MainMenuTest, other_answers_close_the_confirmation_with_the_screen_intact) {
    // Taken before the loop, because each start() overwrites the screen.
    const auto before = startup_screen();
    for (const char* answer : {"n", "N", "<Enter>", "<Esc>", "q", " "}) {
        const RunOutcome outcome = start(std::string("<Esc>") + answer);
        EXPECT_TRUE(outcome.keys_used_up) << answer;
        EXPECT_EQ(page0(), before) << answer << dump();
        EXPECT_EQ(top_window, nullptr) << answer;
    }
}

TEST_F(MainMenuTest, the_confirmation_ignores_arrows_function_keys_backspace_and_break) {
    const auto before = startup_screen();
    // The keys run out with the prompt still open, so none of them counted as an answer. ESC is
    // not among them after the first: a second one closes the prompt, as the test above shows.
    const RunOutcome waiting = start("<Esc><Up><F1><Backspace><CtrlBreak><Left>");
    EXPECT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(20, 30, " EXIT DISKWRANGLER? "), " EXIT DISKWRANGLER? ") << dump();
    EXPECT_EQ(text_at(21, 27, "    ESC Key Was Pressed   "), "    ESC Key Was Pressed   ");
    // Still the same prompt: n closes it, y would end.
    const RunOutcome closed = start("<Esc><Up><F1><Backspace><CtrlBreak>n");
    EXPECT_TRUE(closed.keys_used_up);
    EXPECT_EQ(page0(), before) << dump();
    const RunOutcome ended = start("<Esc><Down><F10><Backspace><CtrlC>y");
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 1);
}

TEST_F(MainMenuTest, search_copy_and_delete_open_their_dialogs_and_esc_gives_the_bar_back) {
    const auto before = startup_screen();
    struct Case {
        const char* path;
        int row;
        const char* shown;
    };
    const Case cases[] = {
        {"f<Enter>", 5, " SEARCH OPTIONS "},
        {"f<Down><Enter>", 10, " COPY OPTIONS "},
        {"f<Down><Down><Enter>", 16, "Do you want to continue? Y/N"},
        {"f<Down><Down><Enter>y", 10, " DELETE OPTIONS "},
    };
    for (const Case& c : cases) {
        // One run stops at the dialog to look at it; the next repeats the path from start-up and
        // adds ESC. For DELETE both the warning and the options behind it are tried.
        ASSERT_TRUE(start(c.path).keys_used_up) << c.path;
        EXPECT_NE(row_text(c.row).find(c.shown), std::string::npos) << c.path << dump();
        const RunOutcome back = start(std::string(c.path) + "<Esc>");
        EXPECT_TRUE(back.keys_used_up) << c.path;
        EXPECT_EQ(page0(), before) << c.path << dump();
        EXPECT_EQ(top_window, nullptr) << c.path;
    }
}

TEST_F(MainMenuTest, each_exit_item_ends_quietly_with_status_1) {
    for (const char* path : {"<Enter><End><Enter>", "s<Up><Enter>", "e<End><Enter>", "fe", "se",
                             "ee", "<Right><Right><Enter><Up><Enter>"}) {
        const RunOutcome outcome = start(path);
        EXPECT_TRUE(outcome.ended) << path << dump();
        EXPECT_EQ(outcome.status, 1) << path;
        // Leaving through a menu item skips the confirmation that ESC on the bar asks for, so the
        // program never has to wait for a key.
        EXPECT_EQ(terminal.key_waits(), 0) << "no window, no key: " << path;
        EXPECT_EQ(row_text(2), std::string(80, ' ')) << path;
    }
}

TEST_F(MainMenuTest, the_screen_after_an_information_box_is_as_before) {
    struct Case {
        const char* bar;   // the bar as the handler leaves it
        const char* path;  // the handler and a key to end it
    };
    const Case cases[] = {
        {"s<Esc>", "sd "},
        {"s<Esc>", "sm "},
        {"s<Esc>", "sa "},
        {"e<Esc>", "em<Enter>"},
    };
    for (const Case& c : cases) {
        // The start-up screen would not do for comparison, since another title is highlighted once
        // its pull-down has been opened. "s<Esc>" gives the bar as "sd " should leave it.
        start(c.bar);
        const auto before = page0();
        const RunOutcome outcome = start(c.path);
        EXPECT_TRUE(outcome.keys_used_up) << c.path;
        EXPECT_EQ(page0(), before) << c.path << dump();
    }
}

TEST_F(MainMenuTest, no_memory_for_a_window_or_box_is_a_memory_termination) {
    // The allocation after those the script makes is the window's or the box's.
    for (const char* before_it : {"", "s", "e"}) {
        // Picks the key that opens the next window: ESC for the exit confirmation on the bare bar,
        // d under "s" and m under "e".
        const std::string next = std::string(before_it).empty()  ? "<Esc>"
                                 : std::string(before_it) == "s" ? "d"
                                                                 : "m";
        start(before_it);
        // The first run counts the allocations of the opening keys alone. The second repeats those
        // keys, so if they made 5, the sixth is the first one for the new window, and that one
        // fails.
        const int made = static_cast<int>(heap_allocations_made());
        const RunOutcome outcome = start(std::string(before_it) + next, made + 1);
        // The program does not end at once: it shows the termination message and waits there for a
        // key.
        EXPECT_TRUE(outcome.keys_used_up) << before_it << next;
        EXPECT_EQ(text_at(21, 28, "  Memory Termination  "), "  Memory Termination  ")
            << before_it << next << dump();
    }
}

}  // namespace
