#include "menus/menu_bar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "menus/pulldown.h"
#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"

namespace {

// An attribute byte holds the background in its high four bits and the foreground in its low four.
// A highlight swaps the two halves: 0x17 becomes 0x71, and 0x9E becomes 0xE9. Backgrounds 9 and 14
// need the bright backgrounds that fresh_screen() turns on.
constexpr std::uint8_t BAR_COLOURS = 0x17;        // light grey on blue
constexpr std::uint8_t TITLE_HIGHLIGHT = 0x71;    // blue on light grey
constexpr std::uint8_t ITEM_COLOURS = 0x9E;       // yellow on light blue
constexpr std::uint8_t ITEM_HIGHLIGHT = 0xE9;     // light blue on yellow
constexpr std::uint8_t BANNER_COLOURS = 0x71;     // blue on light grey
constexpr std::uint8_t ITEM_HELP_COLOURS = 0x17;  // light grey on blue
// The double-line frame characters of CP437.
constexpr std::uint8_t TOP_LEFT = 0xC9, TOP_RIGHT = 0xBB, BOTTOM_LEFT = 0xC8, BOTTOM_RIGHT = 0xBC,
                       HORIZONTAL = 0xCD, VERTICAL = 0xBA;
// Has to differ from the codes the bar itself returns in these tests, -1 for no memory and -2 for
// titles that do not fit.
constexpr int NOT_RETURNED = -100;

using Page = std::vector<std::uint8_t>;

// A copy, two bytes for each cell: the character, then its attribute. Comparing two pages
// therefore compares colours as well as text.
Page page0() {
    return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
}

// What the program's handlers would have done, and the screen they saw.
std::vector<int> handler_calls;
Page screen_in_handler;
int escape_calls = 0;
Page screen_in_escape;

// The number is a template argument because a handler is called without parameters. Several calls
// add up in handler_calls in their order, while screen_in_handler keeps the last one's screen.
template <int N>
void record_handler() {
    handler_calls.push_back(N);
    screen_in_handler = page0();
}

void record_escape() {
    ++escape_calls;
    screen_in_escape = page0();
}

constexpr char BANNER[] =
    "          DISKWRANGLER Ver. 1.01   a banner as wide as the program's own one......";
// sizeof counts the closing NUL, hence the minus one. With 82 characters on 80 columns the last
// two must be cut off, which help_row() does for the expected row.
static_assert(sizeof BANNER - 1 == 82, "the banner runs two columns past the screen");

// Foreground 7 on background 1, at row 24 and column 0: the attribute 0x17. The bar's own lines
// below have 1 and 7 the other way round, 0x71, so the colour tells whose help is showing.
HelpLine item_help(const char* text) {
    return {text, 7, 1, 24, 0};
}

const char* const FILE_ITEMS[] = {" SEARCH ", " COPY ", " DELETE ", " LAST CHOICE ", " EXIT "};
const char* const INFO_ITEMS[] = {" TIME, DATE ", " MEMORY ", " DOS VERSION ", " ABOUT...",
                                  " EXIT "};
const char* const EQUIPMENT_ITEMS[] = {" MACHINE INFO ", " TIME (SET) ", " DATE (SET) ", " EXIT "};

const MenuHandler FILE_HANDLERS[] = {record_handler<0>, record_handler<1>, record_handler<2>,
                                     record_handler<3>, record_handler<4>};
const MenuHandler INFO_HANDLERS[] = {record_handler<5>, record_handler<6>, record_handler<7>,
                                     record_handler<8>, record_handler<9>};
const MenuHandler EQUIPMENT_HANDLERS[] = {record_handler<10>, record_handler<11>,
                                          record_handler<12>, record_handler<13>};

const HelpLine BAR_HELP[] = {{BANNER, 1, 7, 24, 0}, {BANNER, 1, 7, 24, 0}, {BANNER, 1, 7, 24, 0}};
const HelpLine FILE_HELP[] = {
    item_help("Press ENTER for file SEARCH."), item_help("Press ENTER for file COPY."),
    item_help("Press ENTER for file DELETE."),
    item_help("Press ENTER for last FILE SERVICES selection."), item_help("Press ENTER to EXIT.")};
const HelpLine INFO_HELP[] = {
    item_help("Press ENTER for SYSTEM TIME."), item_help("Press ENTER for MERMORY STATS."),
    item_help("Press ENTER for DOS VERSION."),
    item_help("Press ENTER for DISKWRANGLER INFORMATION."), item_help("Press ENTER to EXIT.")};
const HelpLine EQUIPMENT_HELP[] = {item_help("Press ENTER for MACHINE CONFIGURATION INFORMATION."),
                                   item_help("Press ENTER to set SYSTEM TIME."),
                                   item_help("Press ENTER to set SYSTEM DATE."),
                                   item_help("Press ENTER to EXIT.")};

// The handler and help tables run parallel to the items, one element for each. The colours 14 and
// 9 make up ITEM_COLOURS.
const MenuBarEntry MAIN_MENU[] = {
    {"FILE SERVICES", FILE_ITEMS, 5, 5, 14, 9, -2, FILE_HANDLERS, FILE_HELP},
    {"SYSTEM INFO", INFO_ITEMS, 5, 5, 14, 9, -2, INFO_HANDLERS, INFO_HELP},
    {"EQUIPMENT", EQUIPMENT_ITEMS, 4, 4, 14, 9, -2, EQUIPMENT_HANDLERS, EQUIPMENT_HELP},
};

// Where each title and its pull-down are on the main screen.
struct TitlePlace {
    int first, last;  // on row 2
    int box_left, box_right, box_bottom;
};
// A box is as wide as its longest item plus two frame columns: " LAST CHOICE " has 13 characters,
// so columns 2 to 16. EQUIPMENT needs 14 + 2 columns, which from column 69 would end at 84, so its
// box is moved left to 64 and ends at 79. The frame starts on row 4, and five items put its bottom
// on row 10, four on row 9.
constexpr TitlePlace PLACES[] = {{2, 14, 2, 16, 10}, {37, 47, 37, 51, 10}, {69, 77, 64, 79, 9}};

std::string repeat(const char* script, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += script;
    return out;
}

// Every run goes through fresh_screen(), so one test can start the bar many times, and `before`
// always holds the background of the latest run.
class MenuBarTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        fresh_screen();
    }
    void TearDown() override {
        // The hook is kept outside the fixture and would otherwise stay set for the tests that
        // follow.
        set_menu_bar_escape(nullptr);
        VirtualScreenTest::TearDown();
    }

    // The start-up screen, with a different character in every cell so that
    // whatever a pull-down does not put back shows.
    void fresh_screen() {
        video_reset();
        video().video_mode = VIDEO_MODE_COLOUR;
        heap_reset();
        // A run that returned early leaves unread keys behind; the next run would take them as the
        // start of its own script.
        while (terminal.keys_left() > 0)
            terminal.take_key();
        handler_calls.clear();
        screen_in_handler.clear();
        escape_calls = 0;
        screen_in_escape.clear();
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < 25; ++row) {
            std::string text;
            // The letter moves on by one for each column and by three for each row: row 0 starts
            // with a, row 1 with d. Text put back one cell or one row off therefore shows up as a
            // difference.
            for (int column = 0; column < 80; ++column)
                text += static_cast<char>('a' + (row * 3 + column) % 26);
            put_string_at(row, 0, 0, 7, text.c_str());
        }
        // Taken last, when pattern and colours are complete; all later comparisons with the
        // untouched screen rest on it.
        before = page0();
    }

    // Starts the bar on a fresh screen and types the script; NOT_RETURNED when
    // the bar was still running when the script ran out.
    int start(std::string_view script, const MenuBarEntry* entries = MAIN_MENU, int count = 3,
              const HelpLine* bar_help = BAR_HELP, const char* title = " DISKWRANGLER ") {
        // The screen is reset before the keys are typed, as fresh_screen() throws away waiting
        // keys.
        fresh_screen();
        type(script);
        int result = NOT_RETURNED;
        // If the script runs out inside the bar, the assignment in the lambda is never reached and
        // result keeps NOT_RETURNED. The check below then makes sure that the keys running out,
        // and nothing else, ended the run.
        const RunOutcome outcome =
            run([&] { result = run_menu_bar(title, 1, 7, 1, entries, count, -2, bar_help); });
        if (result == NOT_RETURNED) {
            EXPECT_TRUE(outcome.keys_used_up) << script;
        }
        return result;
    }

    // The bar-only screen with the given title current, as the bar shows it.
    Page bar_screen(int title) {
        // This is a whole run of its own: it replaces the screen and clears the recorded calls.
        // Call it before the run under test and keep the page it returns.
        EXPECT_EQ(start(repeat("<Right>", title)), NOT_RETURNED);
        return page0();
    }

    std::string before_row(int row) const {
        std::string text;
        for (int column = 0; column < 80; ++column)
            text += static_cast<char>(before[video_offset(0, row, column)]);
        return text;
    }
    std::string help_row(const char* text) const {
        std::string row = before_row(24);
        // The text overlays the background from column 0 and is cut at 80. What a shorter text
        // does not cover must show the old row, and a null text expects the row unchanged.
        if (text)
            row.replace(0, std::min<std::size_t>(80, std::strlen(text)), text, 0,
                        std::min<std::size_t>(80, std::strlen(text)));
        return row;
    }

    // The highlighted title, -1 for none or more than one.
    int highlighted_title() const {
        int found = -1;
        for (int i = 0; i < 3; ++i) {
            // The first cell stands for the whole title here; expect_bar_only() checks every
            // column.
            if (attribute_at(2, PLACES[i].first) != TITLE_HIGHLIGHT) continue;
            if (found != -1) return -1;
            found = i;
        }
        return found;
    }

    // Title current, bar-only: its highlight, the rest of the bar in its
    // colours, the banner, and nothing else touched.
    void expect_bar_only(int title, const std::string& what) {
        SCOPED_TRACE(what + dump());
        // Rows 1 to 3 are the bar with its frame. Only the columns of the current title on row 2
        // may be lit, so the blanks beside it and the frame keep the bar's colours.
        for (int column = 0; column < 80; ++column) {
            const bool lit = column >= PLACES[title].first && column <= PLACES[title].last;
            ASSERT_EQ(attribute_at(2, column), lit ? TITLE_HIGHLIGHT : BAR_COLOURS)
                << "row 2 column " << column;
            ASSERT_EQ(attribute_at(1, column), BAR_COLOURS) << "column " << column;
            ASSERT_EQ(attribute_at(3, column), BAR_COLOURS) << "column " << column;
        }
        // Samples of the background: the rows next to the bar, the last row a pull-down reaches,
        // one further down, and the row above the help line.
        for (int row : {0, 4, 10, 15, 23}) {
            EXPECT_EQ(row_text(row), before_row(row)) << "row " << row;
        }
        EXPECT_EQ(row_text(24), help_row(BANNER));
        EXPECT_EQ(attribute_at(24, 79), BANNER_COLOURS);
    }

    // The title's pull-down open with item 0 highlighted and its help shown.
    void expect_pulldown(int title, const std::string& what) {
        SCOPED_TRACE(what + dump());
        const TitlePlace& place = PLACES[title];
        const MenuBarEntry& entry = MAIN_MENU[title];
        EXPECT_EQ(highlighted_title(), title);
        EXPECT_EQ(character_at(4, place.box_left), TOP_LEFT);
        EXPECT_EQ(character_at(4, place.box_right), TOP_RIGHT);
        EXPECT_EQ(character_at(place.box_bottom, place.box_left), BOTTOM_LEFT);
        EXPECT_EQ(character_at(place.box_bottom, place.box_right), BOTTOM_RIGHT);
        // The columns between the frame sides: 16 - 2 - 1 = 13 for FILE SERVICES. Items shorter
        // than that are expected to be filled up with blanks, and the highlight to cover those
        // too.
        const int width = place.box_right - place.box_left - 1;
        for (int i = 0; i < entry.item_count; ++i) {
            std::string item(entry.items[i]);
            item.resize(static_cast<std::size_t>(width), ' ');
            EXPECT_EQ(row_text(5 + i, place.box_left + 1, place.box_right - 1), item);
            const std::uint8_t colours = i == 0 ? ITEM_HIGHLIGHT : ITEM_COLOURS;
            EXPECT_EQ(attribute_at(5 + i, place.box_left + 1), colours) << "item " << i;
            EXPECT_EQ(attribute_at(5 + i, place.box_right - 1), colours) << "item " << i;
            // The frame column keeps the item colours, even beside the highlighted item.
            EXPECT_EQ(attribute_at(5 + i, place.box_right), ITEM_COLOURS) << "item " << i;
        }
        // The other pull-downs are gone.
        for (int row = 4; row <= 10; ++row) {
            for (int column = 0; column < 80; ++column) {
                // Cells of the open box were checked above. All others on rows 4 to 10 must be
                // background again in character and colour, including row 10 under the EQUIPMENT
                // box, which ends one row higher.
                if (row <= place.box_bottom && column >= place.box_left &&
                    column <= place.box_right) {
                    continue;
                }
                ASSERT_EQ(character_at(row, column), before[video_offset(0, row, column)])
                    << "row " << row << " column " << column;
                ASSERT_EQ(attribute_at(row, column), before[video_offset(0, row, column) + 1])
                    << "row " << row << " column " << column;
            }
        }
        // The banner went first: the item's help is over the row it covered.
        EXPECT_EQ(row_text(24), help_row(entry.help_lines[0].text));
        EXPECT_EQ(attribute_at(24, 0), ITEM_HELP_COLOURS);
    }

    Page before;
};

TEST_F(MenuBarTest, bar_is_drawn_framed_with_the_first_title_lit_and_the_banner_below) {
    ASSERT_EQ(start(""), NOT_RETURNED);
    SCOPED_TRACE(dump());
    EXPECT_EQ(character_at(1, 0), TOP_LEFT);
    EXPECT_EQ(character_at(1, 79), TOP_RIGHT);
    EXPECT_EQ(character_at(3, 0), BOTTOM_LEFT);
    EXPECT_EQ(character_at(3, 79), BOTTOM_RIGHT);
    EXPECT_EQ(character_at(2, 0), VERTICAL);
    EXPECT_EQ(character_at(2, 79), VERTICAL);
    // The 14 characters of the bar title leave 78 - 14 = 64 frame columns, 32 on each side, which
    // puts the title at columns 33 to 46.
    const std::string line(32, static_cast<char>(HORIZONTAL));
    EXPECT_EQ(row_text(1, 1, 32), line);
    EXPECT_EQ(row_text(1, 33, 46), " DISKWRANGLER ");
    EXPECT_EQ(row_text(1, 47, 78), line);
    EXPECT_EQ(row_text(3, 1, 78), std::string(78, static_cast<char>(HORIZONTAL)));
    // This string starts at column 1 of the screen, so each position is one less than the column
    // in PLACES: 2 becomes 1, 37 becomes 36 and 69 becomes 68.
    std::string titles(78, ' ');
    titles.replace(1, 13, "FILE SERVICES");
    titles.replace(36, 11, "SYSTEM INFO");
    titles.replace(68, 9, "EQUIPMENT");
    EXPECT_EQ(row_text(2, 1, 78), titles) << "nothing else on the bar row";
    EXPECT_EQ(row_text(2, 2, 14), "FILE SERVICES");
    EXPECT_EQ(row_text(2, 37, 47), "SYSTEM INFO");
    EXPECT_EQ(row_text(2, 69, 77), "EQUIPMENT");
    expect_bar_only(0, "at start");
    // The cells on both sides of the title, columns 1 and 15, are not part of the highlight.
    EXPECT_EQ(attribute_at(2, 1), BAR_COLOURS);
    EXPECT_EQ(attribute_at(2, 15), BAR_COLOURS);
    EXPECT_EQ(attribute_at(24, 0), BANNER_COLOURS);
    EXPECT_FALSE(cursor_visible(video())) << "the cursor is hidden";
    EXPECT_EQ(terminal.bells(), 0);
}

// A script and the title that must be current once it is used up; shared by the tests of the bar
// and of the pull-downs.
struct MoveCase {
    const char* script;
    int title;
};

// Movement wraps at both ends of the three titles: Left from title 0 gives 2, and four times Space
// gives 1, the remainder of 4 by 3. Space acts as Right.
TEST_F(MenuBarTest, left_right_and_space_move_the_highlight_round_the_bar) {
    const MoveCase cases[] = {
        {"", 0},
        {"<Right>", 1},
        {"<Right><Right>", 2},
        {"<Right><Right><Right>", 0},
        {"<Left>", 2},
        {"<Left><Left>", 1},
        {"<Left><Left><Left>", 0},
        {"<Space>", 1},
        {"<Space><Space><Space><Space>", 1},
        {"<Right><Left>", 0},
    };
    for (const MoveCase& c : cases) {
        ASSERT_EQ(start(c.script), NOT_RETURNED) << c.script;
        expect_bar_only(c.title, c.script);
        EXPECT_EQ(row_text(2, 2, 14), "FILE SERVICES") << c.script << ": characters kept";
        EXPECT_EQ(row_text(2, 37, 47), "SYSTEM INFO") << c.script;
        EXPECT_EQ(row_text(2, 69, 77), "EQUIPMENT") << c.script;
        EXPECT_EQ(terminal.bells(), 0) << c.script;
    }
}

TEST_F(MenuBarTest, keys_without_a_meaning_on_the_bar_beep_and_change_nothing) {
    // Title 1 is current so that a key taken as a move to either side, or to the first title,
    // would change the screen.
    const Page shown = bar_screen(1);
    const char* const keys_typed[] = {"1",      "0",      "<Tab>",   "<Up>",
                                      "<Down>", "<F1>",   "<F10>",   "<F12>",
                                      "x",      "<Home>", "<CtrlC>", "<Backspace>"};
    for (const char* key : keys_typed) {
        // The count runs on through the loop, so what matters is how far it grows in this one run.
        const int bells = terminal.bells();
        ASSERT_EQ(start(std::string("<Right>") + key), NOT_RETURNED) << key;
        EXPECT_EQ(terminal.bells() - bells, 1) << key;
        EXPECT_EQ(page0(), shown) << key << dump();
    }
}

// A title's first letter in either case opens its pull-down without Enter, from whichever title is
// current: in "<Right><Right>f" the highlight goes from title 2 back to 0.
TEST_F(MenuBarTest, enter_and_hot_letters_open_the_pulldown_under_the_title) {
    const MoveCase cases[] = {
        {"<Enter>", 0},
        {"<Right><Enter>", 1},
        {"<Left><Enter>", 2},
        {"f", 0},
        {"F", 0},
        {"s", 1},
        {"S", 1},
        {"e", 2},
        {"E", 2},
        {"<Right><Right>f", 0},
        {"<Right>s", 1},
        {"<Left>e", 2},
    };
    for (const MoveCase& c : cases) {
        ASSERT_EQ(start(c.script), NOT_RETURNED) << c.script;
        expect_pulldown(c.title, c.script);
        EXPECT_EQ(terminal.bells(), 0) << c.script;
    }
}

// An open pull-down is replaced by the neighbour's, with the same wrap-round as on the bar. After
// "<Enter><Down><Down><Left>" the new box must start at item 0: the row reached in the old one is
// not carried over.
TEST_F(MenuBarTest, left_and_right_in_a_pulldown_open_the_neighbour_at_once) {
    const MoveCase cases[] = {
        {"<Enter><Left>", 2},
        {"<Enter><Right>", 1},
        {"<Enter><Right><Right>", 2},
        {"<Enter><Right><Right><Right>", 0},
        {"<Enter><Left><Left>", 1},
        {"<Enter><Down><Down><Left>", 2},
        {"e<Right>", 0},
        {"s<Left><Right><Right>", 2},
    };
    for (const MoveCase& c : cases) {
        ASSERT_EQ(start(c.script), NOT_RETURNED) << c.script;
        expect_pulldown(c.title, c.script);
        EXPECT_EQ(terminal.bells(), 0) << c.script;
    }
}

struct BackCase {
    const char* script;
    int title;  // current after the pull-down closed
};

TEST_F(MenuBarTest, esc_in_a_pulldown_gives_back_the_bar_screen_exactly) {
    const BackCase cases[] = {
        {"<Enter><Esc>", 0},        {"<Enter><Down><Down><Esc>", 0},
        {"<Right><Enter><Esc>", 1}, {"e<Esc>", 2},
        {"<Enter><Left><Esc>", 2},  {"<Enter><Right><Down><Esc>", 1},
        {"<Enter><Esc><Right>", 1}, {"<Enter><Esc><Enter><Esc>", 0},
    };
    for (const BackCase& c : cases) {
        // The reference is reached with Right alone, without opening a pull-down, so equal pages
        // mean that opening and closing left no trace in any character or colour.
        const Page shown = bar_screen(c.title);
        ASSERT_EQ(start(c.script), NOT_RETURNED) << c.script;
        EXPECT_EQ(page0(), shown) << c.script << ", all cells" << dump();
        expect_bar_only(c.title, c.script);
    }
}

TEST_F(MenuBarTest, esc_on_the_bar_runs_the_exit_hook_and_the_bar_goes_on_unchanged) {
    const Page shown = bar_screen(0);
    set_menu_bar_escape(record_escape);
    // The first ESC belongs to the pull-down and the second to the bar. The hook must find the
    // banner still showing, unlike a handler, which runs with the bar's help line taken away.
    ASSERT_EQ(start("<Enter><Esc><Esc>"), NOT_RETURNED);
    EXPECT_EQ(escape_calls, 1) << "the first ESC only closed the pull-down";
    EXPECT_EQ(screen_in_escape, shown) << "bar, highlight and banner while it runs";
    EXPECT_EQ(page0(), shown);

    // start() has cleared the counter, so 1 again means one call in this run. The hook returned
    // with title 1 current, and the last Right moves on to 2.
    ASSERT_EQ(start("<Right><Esc><Right>"), NOT_RETURNED);
    EXPECT_EQ(escape_calls, 1);
    expect_bar_only(2, "the bar goes on after the hook returns");

    set_menu_bar_escape(nullptr);
    ASSERT_EQ(start("<Esc>"), NOT_RETURNED);
    EXPECT_EQ(page0(), shown) << "no hook: ESC does nothing";
    EXPECT_EQ(terminal.bells(), 0);
}

// The handler numbers run on through the menus: 0 to 4, 5 to 9 and 10 to 13.
struct HandlerCase {
    int title;
    int item;
    int handler;
};

TEST_F(MenuBarTest, chosen_item_runs_its_handler_under_the_bar_and_the_bar_comes_back) {
    const HandlerCase cases[] = {
        {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {0, 3, 3},  {0, 4, 4},  {1, 0, 5},  {1, 1, 6},
        {1, 2, 7}, {1, 3, 8}, {1, 4, 9}, {2, 0, 10}, {2, 1, 11}, {2, 2, 12}, {2, 3, 13},
    };
    for (const HandlerCase& c : cases) {
        const Page shown = bar_screen(c.title);
        // While it runs the bar help is hidden and no pull-down is open.
        Page expected_in_handler = shown;
        // Puts the background's row 24 into the expected page. The offset of row 25 is one past
        // the end of row 24, so exactly that row is copied, with its colours.
        std::copy(before.begin() + video_offset(0, 24, 0), before.begin() + video_offset(0, 25, 0),
                  expected_in_handler.begin() + video_offset(0, 24, 0));
        // For title 1 and item 2 this types Right, Enter, Down twice and Enter, which must run
        // handler 7.
        const std::string script =
            repeat("<Right>", c.title) + "<Enter>" + repeat("<Down>", c.item) + "<Enter>";
        ASSERT_EQ(start(script), NOT_RETURNED) << script;
        EXPECT_EQ(handler_calls, std::vector<int>{c.handler}) << script;
        EXPECT_EQ(screen_in_handler, expected_in_handler) << script;
        EXPECT_EQ(page0(), shown) << script << ": all cells after the handler" << dump();
    }
}

TEST_F(MenuBarTest, hot_letter_in_a_pulldown_runs_its_item_at_once) {
    const Page shown = bar_screen(0);
    // The highlight is on item 2, DELETE, but the letter picks item 1, COPY, and runs it without
    // Enter.
    ASSERT_EQ(start("<Enter><Down><Down>c"), NOT_RETURNED);
    EXPECT_EQ(handler_calls, std::vector<int>{1});
    EXPECT_EQ(page0(), shown);
    ASSERT_EQ(start("fC"), NOT_RETURNED);
    EXPECT_EQ(handler_calls, std::vector<int>{1});
    // The s opens SYSTEM INFO and the a runs ABOUT..., handler 8. The first Enter then opens the
    // same title again, at its first item, and the second runs handler 5.
    ASSERT_EQ(start("sa<Enter><Enter>"), NOT_RETURNED);
    EXPECT_EQ(handler_calls, (std::vector<int>{8, 5}))
        << "ABOUT..., then SYSTEM INFO is still current";
}

// Covers both ways to have no handler: a null element in the table and no table at all.
TEST_F(MenuBarTest, items_without_a_handler_run_nothing_and_return_to_the_bar) {
    const MenuHandler some_missing[] = {nullptr, record_handler<1>, nullptr, nullptr, nullptr};
    MenuBarEntry entries[3] = {MAIN_MENU[0], MAIN_MENU[1], MAIN_MENU[2]};
    entries[0].handlers = some_missing;
    entries[1].handlers = nullptr;
    const Page shown = bar_screen(0);
    ASSERT_EQ(start("<Enter><Enter>", entries), NOT_RETURNED);
    EXPECT_EQ(page0(), shown);
    // Enter, Down and Enter run the one handler there is; s and Enter then choose an item of the
    // title without a table. The list must still hold the single 1.
    ASSERT_EQ(start("<Enter><Down><Enter>s<Enter>", entries), NOT_RETURNED);
    EXPECT_EQ(handler_calls, std::vector<int>{1});
    expect_bar_only(1, "a title without a handler table");
}

struct BarHelpCase {
    const char* script;
    const char* shown;  // null: the row as it was
};

TEST_F(MenuBarTest, bar_help_lines_are_put_back_whole_when_the_title_changes) {
    // Shorter texts than the banner show what is under them.
    const HelpLine helps[] = {
        {"zero", 1, 7, 24, 0}, {nullptr, 1, 7, 24, 0}, {"the help line of two", 1, 7, 24, 0}};
    // Going from the long text to "zero" shows whether the old line was put back whole, as
    // leftovers would start at column 4. In "e<Enter><Right>" a handler runs first, the bar
    // returns to title 2, and Right wraps round to title 0.
    const BarHelpCase cases[] = {
        {"", "zero"},
        {"<Right>", nullptr},
        {"<Left>", "the help line of two"},
        {"<Left><Right>", "zero"},
        {"<Left><Right><Right>", nullptr},
        {"<Enter><Left><Esc>", "the help line of two"},
        {"<Enter><Left><Esc><Right>", "zero"},
        {"<Enter><Left><Left><Esc><Right>", "the help line of two"},
        {"e<Enter><Right>", "zero"},
        {"<Left><Esc><Right>", "zero"},
    };
    for (const BarHelpCase& c : cases) {
        ASSERT_EQ(start(c.script, MAIN_MENU, 3, helps), NOT_RETURNED) << c.script;
        EXPECT_EQ(row_text(24), help_row(c.shown)) << c.script;
        // Columns past the text, or all 80 for a null line, must have their old colour as well as
        // their old character.
        const int length = c.shown ? static_cast<int>(std::strlen(c.shown)) : 0;
        for (int column = 0; column < 80; ++column) {
            ASSERT_EQ(attribute_at(24, column),
                      column < length ? BANNER_COLOURS : before[video_offset(0, 24, column) + 1])
                << c.script << ", column " << column;
        }
    }
    ASSERT_EQ(start("<Right><Right>", MAIN_MENU, 3, nullptr), NOT_RETURNED);
    EXPECT_EQ(row_text(24), before_row(24)) << "no bar help lines at all";
}

// The bar title's expected column goes unused when that title is empty.
struct LayoutCase {
    const char* name;
    const char* bar_title;
    int bar_title_column;
    std::vector<const char*> titles;
    std::vector<int> first_columns;
};

// The titles share columns 2 to 77, 76 in all, and the rest is split into gaps, with the remainder
// given one column each to the first ones. Four titles of 5 leave 56 for 3 gaps, 18 with remainder
// 2, so 19, 19 and 18: columns 2, 26, 50 and 73. The program's titles leave 43, so 22 and 21.
TEST_F(MenuBarTest, titles_spread_over_the_bar_with_the_first_gaps_wider) {
    const LayoutCase cases[] = {
        {"the program's titles",
         " DISKWRANGLER ",
         33,
         {"FILE SERVICES", "SYSTEM INFO", "EQUIPMENT"},
         {2, 37, 69}},
        {"two short titles at both ends, odd bar title", " ODD ", 37, {"AB", "CD"}, {2, 76}},
        {"one title alone", "", 0, {"ONLY"}, {2}},
        {"remainder 2 of 3 gaps", "", 0, {"AAAAA", "BBBBB", "CCCCC", "DDDDD"}, {2, 26, 50, 73}},
        {"exactly 80 columns with the spaces",
         "",
         0,
         {"AAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCCCCCC",
          "DDDDDDDDDDDDDDDDDDD"},
         {2, 21, 40, 59}},
    };
    for (const LayoutCase& c : cases) {
        std::vector<MenuBarEntry> entries;
        for (const char* title : c.titles)
            entries.push_back({title, FILE_ITEMS, 5, 5, 14, 9, -2, nullptr, nullptr});
        ASSERT_EQ(start("", entries.data(), static_cast<int>(entries.size()), nullptr, c.bar_title),
                  NOT_RETURNED)
            << c.name;
        SCOPED_TRACE(std::string(c.name) + dump());
        std::string frame_line(78, static_cast<char>(HORIZONTAL));
        // Position 0 of the string is column 1, hence the minus one. " ODD " leaves 73 columns, 36
        // on the left and 37 on the right, so it starts at column 37.
        if (*c.bar_title)
            frame_line.replace(c.bar_title_column - 1, std::strlen(c.bar_title), c.bar_title);
        EXPECT_EQ(row_text(1, 1, 78), frame_line) << "bar title centred on the frame line";
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const int first = c.first_columns[i];
            const int length = static_cast<int>(std::strlen(c.titles[i]));
            EXPECT_EQ(text_at(2, first, c.titles[i]), c.titles[i]) << "title " << i;
            EXPECT_EQ(attribute_at(2, first), i == 0 ? TITLE_HIGHLIGHT : BAR_COLOURS);
            EXPECT_EQ(attribute_at(2, first + length - 1), i == 0 ? TITLE_HIGHLIGHT : BAR_COLOURS);
        }
    }
}

// FILE and find share the letter f although their case differs. The e of EQUIPMENT is unique but
// must beep as well.
TEST_F(MenuBarTest, shared_title_hot_letters_are_not_in_force) {
    const MenuBarEntry entries[] = {
        {"FILE", FILE_ITEMS, 5, 5, 14, 9, -2, FILE_HANDLERS, FILE_HELP},
        {"find", INFO_ITEMS, 5, 5, 14, 9, -2, INFO_HANDLERS, INFO_HELP},
        {"EQUIPMENT", EQUIPMENT_ITEMS, 4, 4, 14, 9, -2, EQUIPMENT_HANDLERS, EQUIPMENT_HELP},
    };
    // These titles are spread differently from those of the main menu, so the reference page has
    // to come from the same entries and not from bar_screen().
    ASSERT_EQ(start("", entries), NOT_RETURNED);
    const Page shown = page0();
    ASSERT_EQ(start("fe", entries), NOT_RETURNED);
    EXPECT_EQ(terminal.bells(), 2) << "f is shared, and with it every hot letter is off";
    EXPECT_EQ(page0(), shown);
}

// The second set has one letter more than the widest set accepted in the layout test: 77 where 76
// fit.
TEST_F(MenuBarTest, titles_needing_more_than_80_columns_are_refused_with_nothing_drawn) {
    const std::vector<std::vector<const char*>> refused = {
        {"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"},
        {"AAAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCCCCCC",
         "DDDDDDDDDDDDDDDDDDD"},
    };
    for (const auto& titles : refused) {
        std::vector<MenuBarEntry> entries;
        for (const char* title : titles)
            entries.push_back({title, FILE_ITEMS, 5, 5, 14, 9, -2, FILE_HANDLERS, FILE_HELP});
        const int cursor_start = video().cursor_start;
        // The script is empty and the refusal is a real return, so the result is the bar's own
        // code and not NOT_RETURNED.
        EXPECT_EQ(start("", entries.data(), static_cast<int>(entries.size()), nullptr), -2)
            << titles[0];
        EXPECT_EQ(page0(), before) << titles[0] << dump();
        EXPECT_EQ(video().cursor_start, cursor_start) << "cursor untouched";
        EXPECT_EQ(heap_blocks_in_use(), 0u) << "working memory released";
        EXPECT_EQ(terminal.keys_left(), 0u);
    }
}

// Fails the first allocation, then the second, and so on, until a run no longer reaches the
// failing one and the bar starts. If starting took two allocations, rounds 1 and 2 would return -1
// and round 3 would end the loop.
TEST_F(MenuBarTest, no_memory_for_the_working_state_returns_minus_one_with_nothing_drawn) {
    int failing = 1;
    for (;; ++failing) {
        // Keeps a bar that never starts from looping for ever.
        ASSERT_LE(failing, 10) << "the bar never started";
        fresh_screen();
        const int cursor_start = video().cursor_start;
        // Has to follow fresh_screen(), which resets the heap; start() is not used here because it
        // would do that reset after the failure was planned.
        heap_fail_allocation(failing);
        type("<Right>");
        int result = NOT_RETURNED;
        run([&] { result = run_menu_bar(" DISKWRANGLER ", 1, 7, 1, MAIN_MENU, 3, -2, BAR_HELP); });
        // Lifts a plan that was not used up, so that it cannot hit a later allocation.
        heap_fail_allocation(0);
        if (result == NOT_RETURNED) break;
        EXPECT_EQ(result, -1) << "allocation " << failing;
        EXPECT_EQ(page0(), before) << "allocation " << failing << dump();
        EXPECT_EQ(video().cursor_start, cursor_start) << "allocation " << failing;
        EXPECT_EQ(heap_blocks_in_use(), 0u) << "allocation " << failing;
        EXPECT_EQ(terminal.keys_left(), 1u) << "no key read, allocation " << failing;
    }
    EXPECT_GT(failing, 1) << "at least one allocation was made to fail";
    // The Right left unread by the failed runs was taken by this one, so title 1 is current.
    expect_bar_only(1, "the unfailed run");
}

// A variable of the namespace, because the handler that reads it takes no parameters. The handler
// plans the failure from inside the running bar, when the bar's own start-up allocations are
// already done.
int pulldown_failure = 0;
void plan_pulldown_failure() {
    heap_fail_allocation(pulldown_failure);
}

TEST_F(MenuBarTest, pulldown_without_memory_acts_as_esc_and_the_bar_stays_usable) {
    // A handler plans the failure, so that it hits the next pull-down's set-up.
    const MenuHandler planting[] = {plan_pulldown_failure, nullptr, nullptr, nullptr, nullptr};
    MenuBarEntry entries[3] = {MAIN_MENU[0], MAIN_MENU[1], MAIN_MENU[2]};
    entries[0].handlers = planting;
    // Made with the main menu's own handlers, which does not matter: the two sets of entries
    // differ in handlers alone, and those do not show on the screen.
    const Page shown = bar_screen(1);
    for (pulldown_failure = 1;; ++pulldown_failure) {
        ASSERT_LE(pulldown_failure, 10) << "the pull-down never opened";
        // Two Enters run item 0 of FILE SERVICES, which plans the failure; Right moves to SYSTEM
        // INFO, and the last Enter tries to open its pull-down.
        ASSERT_EQ(start("<Enter><Enter><Right><Enter>", entries), NOT_RETURNED);
        heap_fail_allocation(0);
        // Row 4, column 37 is the top left corner of that pull-down. If it is there, the failing
        // number lies beyond what opening needs, and the search is over.
        if (highlighted_title() == 1 && character_at(4, 37) == TOP_LEFT) break;
        SCOPED_TRACE("allocation " + std::to_string(pulldown_failure));
        EXPECT_EQ(page0(), shown) << dump();
        EXPECT_EQ(terminal.bells(), 0);

        // The same keys with one more Enter: the planned failure was used up by the first attempt,
        // so the second must open the box normally.
        ASSERT_EQ(start("<Enter><Enter><Right><Enter><Enter>", entries), NOT_RETURNED);
        heap_fail_allocation(0);
        expect_pulldown(1, "Enter again opens it");
    }
    EXPECT_GT(pulldown_failure, 1) << "at least one allocation was made to fail";
}

}  // namespace
