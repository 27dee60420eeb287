/*
 * Drives run_pulldown with typed key scripts on a virtual screen and checks what it returns,
 * draws, beeps and restores. Each case paints a patterned screen, snapshots page 0 into before,
 * and then runs one script against a Menu table. A script that ends while the menu is open leaves
 * the box on screen for cell checks. One that makes the menu return is judged by its result and,
 * in the tests about leaving, by page 0 matching the snapshot byte for byte. The snapshot must
 * therefore be retaken with fresh_screen before the next script is opened.
 */
#include "menus/pulldown.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

// The low four bits are the text colour and the high four the background, so the 14 and 9 that
// open() passes become 0x9E. The highlight swaps the two halves to give 0xE9.
constexpr std::uint8_t ITEM_COLOURS = 0x9E;  // yellow on light blue
constexpr std::uint8_t HIGHLIGHT = 0xE9;     // light blue on yellow
constexpr std::uint8_t HELP_COLOURS = 0x17;  // light grey on blue
constexpr std::uint8_t TOP_LEFT = 0xC9, TOP_RIGHT = 0xBB, BOTTOM_LEFT = 0xC8, BOTTOM_RIGHT = 0xBC,
                       HORIZONTAL = 0xCD, VERTICAL = 0xBA;
// Must differ from anything run_pulldown can return, because open() stores it first and the tests
// read it back as "still open".
constexpr int NOT_RETURNED = -100;

// One menu as the tests describe it, turned into run_pulldown's arguments by open().
struct Menu {
    std::vector<const char*> items;
    // Item rows in the box. With fewer rows than items the list scrolls, as TEN_ITEMS does with 4
    // rows for 10 items.
    int visible;
    // Holds one entry per item when not empty: only the array's address is passed on, with no
    // count of its own.
    std::vector<HelpLine> help;  // empty: no help lines
};

// Text colour 7 on background 1 at row 24, column 0, which is where the tests look for
// HELP_COLOURS and for the text.
HelpLine item_help(const char* text) {
    return {text, 7, 1, 24, 0};
}

const Menu FILE_SERVICES{
    {" SEARCH ", " COPY ", " DELETE ", " LAST CHOICE ", " EXIT "},
    5,
    {item_help("Press ENTER for file SEARCH."), item_help("Press ENTER for file COPY."),
     item_help("Press ENTER for file DELETE."),
     item_help("Press ENTER for last FILE SERVICES selection."),
     item_help("Press ENTER to EXIT.")}};
const Menu SYSTEM_INFO{
    {" TIME, DATE ", " MEMORY ", " DOS VERSION ", " ABOUT...", " EXIT "},
    5,
    {item_help("Press ENTER for SYSTEM TIME."), item_help("Press ENTER for MERMORY STATS."),
     item_help("Press ENTER for DOS VERSION."),
     item_help("Press ENTER for DISKWRANGLER INFORMATION."), item_help("Press ENTER to EXIT.")}};
const Menu EQUIPMENT{
    {" MACHINE INFO ", " TIME (SET) ", " DATE (SET) ", " EXIT "},
    4,
    {item_help("Press ENTER for MACHINE CONFIGURATION INFORMATION."),
     item_help("Press ENTER to set SYSTEM TIME."), item_help("Press ENTER to set SYSTEM DATE."),
     item_help("Press ENTER to EXIT.")}};
// Ten items of two lengths, so a redraw that leaves old text behind shows.
const Menu TEN_ITEMS{{" ITEM 0 ", " ITEM 1 LONGER ", " ITEM 2 ", " ITEM 3 ", " ITEM 4 LONGER ",
                      " ITEM 5 ", " ITEM 6 ", " ITEM 7 LONGER ", " ITEM 8 ", " ITEM 9 "},
                     4,
                     {}};

// Gives the inner width expected of the box. The leading and trailing blanks of an item count, so
// " LAST CHOICE " is 13.
int longest(const Menu& menu) {
    int width = 0;
    for (const char* item : menu.items)
        width = std::max(width, static_cast<int>(std::strlen(item)));
    return width;
}

// Shorter items are expected to be filled with blanks to the full inner width, which also proves
// that nothing of a longer item stays behind after a scroll. A width below the text's length would
// cut it, so callers pass the longest item's width.
std::string padded(const char* text, int width) {
    std::string row(text);
    row.resize(static_cast<std::size_t>(width), ' ');
    return row;
}

class PulldownTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        fresh_screen();
    }

    // The start-up screen with a different character and colour in every
    // cell, so whatever is not put back shows.
    void fresh_screen() {
        // The resets come first because the painting below writes into the memory they clear, and
        // the snapshot comes last so that it holds the finished pattern.
        video_reset();
        video().video_mode = VIDEO_MODE_COLOUR;
        heap_reset();
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < 25; ++row) {
            std::string text;
            for (int column = 0; column < 80; ++column)
                text += static_cast<char>('a' + (row + column) % 26);
            // The letters advance by one per row as well as per column, so text put back one row
            // or one column off does not match. The colour row % 7 runs from 0 to 6 and so differs
            // from the 7 beside it.
            put_string_at(row, 0, row % 7, 7, text.c_str());
        }
        before = page0();
    }

    // Copies the page, two bytes to a cell with the character first and its attribute after it.
    // Being a copy, a snapshot is unaffected by later drawing.
    std::vector<std::uint8_t> page0() const {
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }

    // Opens the menu at (4, left) and types the script; NOT_RETURNED when the
    // script ran out with the menu still open.
    int open(const Menu& menu, std::string_view script, int left = 2) {
        type(script);
        int result = NOT_RETURNED;
        // The result is assigned only if run_pulldown returns, so a script that runs dry leaves
        // NOT_RETURNED in place.
        run([&] {
            result = run_pulldown(4, left, menu.items.data(), static_cast<int>(menu.items.size()),
                                  menu.visible, 14, 9, -2,
                                  menu.help.empty() ? nullptr : menu.help.data());
        });
        return result;
    }

    // Item rows whose first highlight cell is highlighted.
    std::vector<int> highlighted_rows(int left, int visible) const {
        std::vector<int> rows;
        for (int row = 5; row < 5 + visible; ++row) {
            if (attribute_at(row, left + 1) == HIGHLIGHT) rows.push_back(row);
        }
        return rows;
    }

    // The row under the help line with the text written over it.
    std::string help_row(const char* text) const {
        std::string row = row_text_of(before, 24);
        if (text) row.replace(0, std::strlen(text), text);
        return row;
    }
    // Reads from a saved page rather than the live screen. The video offsets of page 0 serve
    // directly as indexes because the copy starts at the beginning of video memory.
    static std::string row_text_of(const std::vector<std::uint8_t>& page, int row) {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text += static_cast<char>(page[video_offset(0, row, column)]);
        return text;
    }

    std::vector<std::uint8_t> before;
};

// The asked_left column is what the caller requests, while left, right and bottom are where the
// frame must end up.
struct GeometryCase {
    const char* name;
    const Menu* menu;
    int asked_left;
    int left;  // the box
    int right;
    int bottom;
};

// The right side is left + width + 1 and may not pass column 79. EQUIPMENT is 14 wide, so asking
// for column 69 would end at 84, and the box moves 5 columns left to 64. The bottom is row 4 +
// visible + 1, which gives 10 for five rows.
TEST_F(PulldownTest, box_frame_items_highlight_and_help_line_are_laid_out_and_moved_to_fit) {
    static const Menu THIRTEEN_WIDE{{" LAST CHOICE ", " X "}, 2, {}};
    const GeometryCase cases[] = {
        {"FILE SERVICES", &FILE_SERVICES, 2, 2, 16, 10},
        {"SYSTEM INFO", &SYSTEM_INFO, 37, 37, 51, 10},
        {"EQUIPMENT moves left to end at column 79", &EQUIPMENT, 69, 64, 79, 9},
        {"ending at column 78 stays", &THIRTEEN_WIDE, 64, 64, 78, 7},
        {"ending at column 79 stays", &THIRTEEN_WIDE, 65, 65, 79, 7},
        {"one column too far moves one left", &THIRTEEN_WIDE, 66, 65, 79, 7},
    };
    for (const GeometryCase& c : cases) {
        fresh_screen();
        const Menu& menu = *c.menu;
        const int width = longest(menu);
        ASSERT_EQ(open(menu, "", c.asked_left), NOT_RETURNED) << c.name;
        SCOPED_TRACE(std::string(c.name) + dump());

        // Checks the table against the menu's own text, so an edited item that changes the width
        // is reported here first.
        EXPECT_EQ(c.right - c.left - 1, width);
        EXPECT_EQ(character_at(4, c.left), TOP_LEFT);
        EXPECT_EQ(character_at(4, c.right), TOP_RIGHT);
        EXPECT_EQ(character_at(c.bottom, c.left), BOTTOM_LEFT);
        EXPECT_EQ(character_at(c.bottom, c.right), BOTTOM_RIGHT);
        EXPECT_EQ(row_text(4, c.left + 1, c.right - 1),
                  std::string(static_cast<std::size_t>(width), static_cast<char>(HORIZONTAL)));
        for (int row = 5; row < c.bottom; ++row) {
            EXPECT_EQ(character_at(row, c.left), VERTICAL) << row;
            EXPECT_EQ(character_at(row, c.right), VERTICAL) << row;
            EXPECT_EQ(row_text(row, c.left + 1, c.right - 1), padded(menu.items[row - 5], width))
                << "items from column left + 1, row " << row;
        }
        // Covers the full width of the screen on the box's rows, so a box that moved left must
        // leave no trace at the column first asked for. The frame has the item colours, and the
        // highlight stops short of it on both sides.
        for (int row = 4; row <= c.bottom; ++row) {
            for (int column = 0; column < 80; ++column) {
                const bool in_box = column >= c.left && column <= c.right;
                const bool in_highlight = row == 5 && column > c.left && column < c.right;
                const std::uint8_t expected =
                    in_highlight
                        ? HIGHLIGHT
                        : (in_box ? ITEM_COLOURS : before[video_offset(0, row, column) + 1]);
                ASSERT_EQ(attribute_at(row, column), expected)
                    << "row " << row << " column " << column;
                if (!in_box) {
                    ASSERT_EQ(character_at(row, column), before[video_offset(0, row, column)])
                        << "outside the box, row " << row << " column " << column;
                }
            }
        }
        const char* help = menu.help.empty() ? nullptr : menu.help[0].text;
        EXPECT_EQ(row_text(24), help_row(help));
        if (help) {
            EXPECT_EQ(attribute_at(24, 0), HELP_COLOURS);
            EXPECT_EQ(attribute_at(24, static_cast<int>(std::strlen(help)) - 1), HELP_COLOURS);
        }
    }
}

struct MoveCase {
    const char* script;
    int item;
};

// Up and Down wrap around at the ends, Space acts as Down, and PgUp and PgDn go to the first and
// last item because there is no further page.
TEST_F(PulldownTest, keys_move_the_highlight_over_a_list_that_fits) {
    const MoveCase cases[] = {
        {"", 0},
        {"<Down>", 1},
        {"<Space>", 1},
        {"<Down><Down><Down><Down>", 4},
        {"<Down><Down><Down><Down><Down>", 0},
        {"<Up>", 4},
        {"<Up><Up>", 3},
        {"<End>", 4},
        {"<End><Home>", 0},
        {"<Down><Down><Home>", 0},
        {"<PgDn>", 4},
        {"<Down><PgDn>", 4},
        {"<End><PgDn>", 4},
        {"<Down><Down><PgUp>", 0},
        {"<PgUp>", 0},
        {"<End><Up>", 3},
    };
    const Menu& menu = FILE_SERVICES;
    for (const MoveCase& c : cases) {
        fresh_screen();
        ASSERT_EQ(open(menu, c.script), NOT_RETURNED) << c.script;
        EXPECT_EQ(highlighted_rows(2, 5), std::vector<int>{5 + c.item}) << c.script << dump();
        EXPECT_EQ(row_text(5 + c.item, 3, 15), padded(menu.items[c.item], 13)) << c.script;
        // With the frame at column 2, the 13 highlighted cells are columns 3 to 15, and column 16
        // is already the right side of the frame.
        EXPECT_EQ(attribute_at(5 + c.item, 15), HIGHLIGHT) << c.script << ": 13 columns wide";
        EXPECT_EQ(attribute_at(5 + c.item, 16), ITEM_COLOURS) << c.script;
        for (int row = 5; row <= 9; ++row)
            EXPECT_EQ(row_text(row, 3, 15), padded(menu.items[row - 5], 13)) << c.script;
        EXPECT_EQ(row_text(24), help_row(menu.help[c.item].text)) << c.script;
        EXPECT_EQ(terminal.bells(), 0) << c.script;

        // The same keys are replayed with Enter added, to show that the returned index agrees with
        // the highlighted row and that the screen comes back.
        fresh_screen();
        EXPECT_EQ(open(menu, std::string(c.script) + "<Enter>"), c.item) << c.script;
        EXPECT_EQ(page0(), before) << c.script << dump();
    }
}

// The item under the highlight is first + row, which is also the index that Enter must return.
struct ScrollCase {
    const char* script;
    int first;  // item on the first row
    int row;    // of the highlight
};

// Moving past the bottom row scrolls by one: four Downs give first 1 and row 3, item 4. At the
// list's end Down wraps within the rows shown, so after item 9 comes item 6, and Up from the very
// top lands on item 3. A page moves first by 4 and keeps the row, but first stops at 10 - 4 = 6.
// Paging when already at that limit, or cut short by it, puts the highlight on the last item, and
// likewise on item 0 at the top.
TEST_F(PulldownTest, a_list_longer_than_its_rows_scrolls_and_pages) {
    const ScrollCase cases[] = {
        {"", 0, 0},
        {"<Down><Down><Down>", 0, 3},
        {"<Down><Down><Down><Down>", 1, 3},
        {"<Down><Down><Down><Down><Up>", 1, 2},
        {"<Down><Down><Down><Down><Up><Up><Up><Up>", 0, 0},
        {"<Down><Down><Down><Down><Down><Up><Up><Up><Up>", 1, 0},
        {"<Down><Down><Down><Down><Down><Down><Down><Down><Down>", 6, 3},
        {"<Down><Down><Down><Down><Down><Down><Down><Down><Down><Down>", 6, 0},
        {"<Up>", 0, 3},
        {"<PgDn>", 4, 0},
        {"<Down><PgDn>", 4, 1},
        {"<Down><Down><PgDn>", 4, 2},
        {"<PgDn><PgDn>", 6, 3},
        {"<End>", 6, 3},
        {"<End><PgDn>", 6, 3},
        {"<End><PgUp>", 2, 3},
        {"<End><PgUp><PgUp>", 0, 0},
        {"<End><Up><PgUp>", 2, 2},
        {"<PgDn><PgUp>", 0, 0},
        {"<PgUp>", 0, 0},
        {"<End><Home>", 0, 0},
        {"<End><Up>", 6, 2},
        {"<End><Down>", 6, 0},
    };
    const Menu& menu = TEN_ITEMS;
    const int width = longest(menu);
    for (const ScrollCase& c : cases) {
        fresh_screen();
        ASSERT_EQ(open(menu, c.script), NOT_RETURNED) << c.script;
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(row_text(5 + row, 3, 2 + width), padded(menu.items[c.first + row], width))
                << c.script << ", item row " << row << dump();
        }
        EXPECT_EQ(highlighted_rows(2, 4), std::vector<int>{5 + c.row}) << c.script << dump();
        EXPECT_EQ(character_at(9, 2), BOTTOM_LEFT) << c.script << ": the frame stays";
        EXPECT_EQ(row_text(24), help_row(nullptr)) << c.script << ": no help lines";

        fresh_screen();
        EXPECT_EQ(open(menu, std::string(c.script) + "<Enter>"), c.first + c.row) << c.script;
        EXPECT_EQ(page0(), before) << c.script << dump();
    }
}

struct ResultCase {
    const char* script;
    int result;
};

// A hot letter is the first character after an item's leading blank. It returns that item at once
// in either case, wherever the highlight stands, so "c" after three Downs still gives 1.
TEST_F(PulldownTest, leaving_gives_its_result_and_puts_the_screen_back_exactly) {
    const ResultCase cases[] = {
        {"<Esc>", PULLDOWN_CANCEL},
        {"<Down><Down><Esc>", PULLDOWN_CANCEL},
        {"<Left>", PULLDOWN_LEFT},
        {"<Down><Left>", PULLDOWN_LEFT},
        {"<Right>", PULLDOWN_RIGHT},
        {"<Enter>", 0},
        {"<Down><Down><Down><Enter>", 3},
        {"c", 1},
        {"C", 1},
        {"<Down><Down><Down>c", 1},
        {"<Up>s", 0},
        {"l", 3},
        {"e", 4},
        {"D", 2},
    };
    for (const ResultCase& c : cases) {
        fresh_screen();
        EXPECT_EQ(open(FILE_SERVICES, c.script), c.result) << c.script;
        EXPECT_EQ(page0(), before) << c.script << ", row 24 included" << dump();
        EXPECT_EQ(terminal.bells(), 0) << c.script;
        EXPECT_EQ(heap_blocks_in_use(), 0u) << c.script;
    }
}

// The letter x belongs here because the hot letter of " EXIT " is E.
TEST_F(PulldownTest, keys_without_a_meaning_beep_and_change_nothing) {
    const char* const scripts[] = {"1", "9", "<Tab>", "x", "<F1>", "<F10>", "<Ins>", "<CtrlC>"};
    fresh_screen();
    ASSERT_EQ(open(FILE_SERVICES, "<Down>"), NOT_RETURNED);
    // Each unknown key is typed after the same Down, so the page must equal this one, with the
    // highlight still on item 1.
    const auto opened = page0();
    for (const char* script : scripts) {
        fresh_screen();
        // Earlier scripts have already rung the bell, so the increase is compared and not the
        // total.
        const int bells = terminal.bells();
        ASSERT_EQ(open(FILE_SERVICES, std::string("<Down>") + script), NOT_RETURNED) << script;
        EXPECT_EQ(terminal.bells(), bells + 1) << script;
        EXPECT_EQ(page0(), opened) << script << dump();
    }
}

struct HotLetterCase {
    const char* name;
    Menu menu;
    const char* script;
    int result;
    int bells;
};

// Characters above Z are lowered by 32 before comparing, so '_' (95) matches '?' (63). One shared
// letter switches off the hot letters of the whole menu: if b still worked, "b<Down><Enter>" would
// return 2 and not 1. In the last case picking by letter would also return 0, so the bell count is
// what tells the two apart.
TEST_F(PulldownTest, hot_letters_count_only_when_no_two_items_share_one) {
    const HotLetterCase cases[] = {
        {"lower-case item letters", {{" alpha ", " beta "}, 2, {}}, "B", 1, 0},
        {"typed in lower case", {{" alpha ", " beta "}, 2, {}}, "b", 1, 0},
        {"codes above Z fold by 32, so ? picks _", {{" alpha ", " _UNDER "}, 2, {}}, "?", 1, 0},
        {"shared letter: none in force",
         {{" ALPHA ", " APPLE ", " BETA "}, 3, {}},
         "b<Down><Enter>",
         1,
         1},
        {"shared letter: its own key beeps too",
         {{" ALPHA ", " apple ", " BETA "}, 3, {}},
         "a<Enter>",
         0,
         1},
    };
    for (const HotLetterCase& c : cases) {
        fresh_screen();
        const int bells = terminal.bells();
        EXPECT_EQ(open(c.menu, c.script), c.result) << c.name;
        EXPECT_EQ(terminal.bells() - bells, c.bells) << c.name;
        EXPECT_EQ(page0(), before) << c.name;
    }
}

struct HelpCase {
    const char* script;
    const char* shown;  // null: the row as it was
};

TEST_F(PulldownTest,
       help_line_of_each_item_replaces_the_last_one_and_items_without_text_show_none) {
    // A copy, because the shared menu is constant and the second item must lose its text here.
    Menu menu = FILE_SERVICES;
    menu.help[1].text = nullptr;
    const HelpCase cases[] = {
        {"", "Press ENTER for file SEARCH."},
        {"<Down>", nullptr},
        {"<Down><Down>", "Press ENTER for file DELETE."},
        {"<Up>", "Press ENTER to EXIT."},
        {"<Up><Up>", "Press ENTER for last FILE SERVICES selection."},
        {"<Up><Up><Up>", "Press ENTER for file DELETE."},
    };
    // Going from a longer text to a shorter one must uncover the row again. With three Ups the 45
    // characters for LAST CHOICE give way to 28 for DELETE, so columns 28 to 44 must show their
    // old characters and colours.
    for (const HelpCase& c : cases) {
        fresh_screen();
        ASSERT_EQ(open(menu, c.script), NOT_RETURNED) << c.script;
        EXPECT_EQ(row_text(24), help_row(c.shown)) << c.script;
        for (int column = 0; column < 80; ++column) {
            const bool in_text = c.shown && column < static_cast<int>(std::strlen(c.shown));
            ASSERT_EQ(attribute_at(24, column),
                      in_text ? HELP_COLOURS : before[video_offset(0, 24, column) + 1])
                << c.script << ", column " << column;
        }
    }
}

// Makes the first allocation fail, then the second, and so on, until the chosen number lies beyond
// what the menu asks for and it opens normally. The limit of 10 keeps a menu that cancels each
// time from looping forever.
TEST_F(PulldownTest, no_memory_for_any_working_area_cancels_with_nothing_drawn) {
    int failing = 1;
    for (;; ++failing) {
        ASSERT_LE(failing, 10) << "the menu never opened";
        fresh_screen();
        // Set after fresh_screen, which resets the heap and so must not come between this call and
        // the menu.
        heap_fail_allocation(failing);
        const int result = open(FILE_SERVICES, "<Down>");
        heap_fail_allocation(0);
        if (result == NOT_RETURNED) break;
        EXPECT_EQ(result, PULLDOWN_CANCEL) << "allocation " << failing;
        EXPECT_EQ(page0(), before) << "allocation " << failing << dump();
        EXPECT_EQ(heap_blocks_in_use(), 0u) << "allocation " << failing;
        EXPECT_EQ(terminal.keys_left(), 1u) << "no key read, allocation " << failing;
        // Removes the Down that the cancelled menu left unread, so the next round starts with just
        // its own key.
        terminal.take_key();
    }
    // Without this, a menu that opened on the first round would pass with no failure tried at all.
    EXPECT_GT(failing, 1) << "at least one allocation was made to fail";
    EXPECT_EQ(highlighted_rows(2, 5), std::vector<int>{6}) << "the unfailed run works";
}

}  // namespace
