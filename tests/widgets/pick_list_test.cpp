/*
 * Opens pick_list over a known screen, feeds it scripted keys and checks cells, colours, marks,
 * result, cursor, heap and beeps. fresh_screen resets the shared state and keeps a copy of the
 * page; open then queues a script and runs the list. A script that stops short leaves the list on
 * the screen for inspection, while one that accepts or escapes lets a test compare the page with
 * the copy. Since the list writes capitals and marks into the items it is given, cases build their
 * own items where that matters.
 */
#include "widgets/pick_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "records/operation_params.h"
#include "records/wizard_state.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/frames.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/relay_backend.h"
#include "support/virtual_session.h"

namespace {

// No result expected of pick_list in these tests has this value, so seeing it means the call never
// came back.
constexpr int NOT_RETURNED = -100;
constexpr int TOP = 5, LEFT = 10;
constexpr int FG = 15, BG = 5, MARK_FG = 3;
// An attribute is background * 16 + foreground: 5 * 16 + 15 = 0x5F. The highlight swaps the two
// into 15 * 16 + 5 = 0xF5, and the check mark puts 3 on 5 for 0x53.
constexpr std::uint8_t NORMAL = 0x5F;     // white on magenta
constexpr std::uint8_t HIGHLIGHT = 0xF5;  // magenta on white
constexpr std::uint8_t CHECK = 0x53;      // cyan on magenta
constexpr std::uint8_t CHECK_MARK = 0xFB;
constexpr int CURSOR_ROW = 2, CURSOR_COLUMN = 40;

// Item texts the list may change in place, with their marks.
class Items {
  public:
    Items(std::initializer_list<const char*> texts) {
        for (const char* text : texts)
            add(text);
    }
    explicit Items(const std::vector<std::string>& texts) {
        for (const std::string& text : texts)
            add(text);
    }
    // The pointer goes into a PickListSpec, and the list writes marks and capitals through it. It
    // holds only as long as this object lives and is not assigned anew.
    PickItem* data() { return items_.data(); }
    int count() const { return static_cast<int>(items_.size()); }
    std::string text(int i) const { return items_[static_cast<std::size_t>(i)].text; }
    // A reference, so that a test can set a mark before the list opens, including values other
    // than 0 and 1.
    int& selected(int i) { return items_[static_cast<std::size_t>(i)].selected; }
    std::vector<int> marks() const {
        std::vector<int> out;
        for (const PickItem& item : items_)
            out.push_back(item.selected);
        return out;
    }

  private:
    // Each string has a heap block of its own, so when texts_ grows only the pointers move and the
    // address kept in items_ stays valid. Strings held directly in the vector could move their
    // characters on growth. The unique_ptr also makes Items movable but not copyable.
    void add(const std::string& text) {
        texts_.push_back(std::make_unique<std::string>(text));
        items_.push_back({texts_.back()->data(), 0});
    }
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<PickItem> items_;
};

// "Item 00" to "Item nn": all one first letter, so no hot letters.
Items numbered(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        char text[16];
        // Two digits keep these texts at seven characters for up to 100 items, which is why tests
        // read columns 14 to 20 of a row.
        std::snprintf(text, sizeof text, "Item %02d", i);
        texts.emplace_back(text);
    }
    return Items(texts);
}

std::string repeat(const char* key, int times) {
    std::string script;
    for (int i = 0; i < times; ++i)
        script += key;
    return script;
}

// The options-list look: framed, title above, check mark left, F1 accepts.
PickListSpec spec_for(Items& items, int rows) {
    // The values go by position. The -1 puts the check mark on the left, the 0 behind the title
    // puts the title above, and the null at the end means no help lines. The spec points into
    // items, so it has to be built again after items is assigned.
    return {TOP,     LEFT, items.data(), items.count(), rows, FG,     BG,
            MARK_FG, -1,   FRAME_DOUBLE, " LIST ",      0,    KEY_F1, nullptr};
}

// The scripted keyboard, with code run just before the n-th key is taken.
class HookedKeyboard final : public RelayBackend {
  public:
    explicit HookedKeyboard(VirtualBackend& keys) : RelayBackend(keys) {}
    // Counts from 1 over the life of the keyboard, not per list. A second hook for the same n
    // replaces the first.
    void before_key(int n, std::function<void()> hook) { hooks_[n] = std::move(hook); }

    BiosKey take_key() override {
        const auto found = hooks_.find(++taken_);
        if (found != hooks_.end()) {
            // The hook leaves the map before it runs, because it may open another list that reads
            // keys through this same function and takes out further hooks.
            const auto hook = std::move(found->second);
            hooks_.erase(found);
            hook();
        }
        // Read only after the hook has finished, so keys used up by a nested list are gone and the
        // caller gets the one behind them.
        return keys_.take_key();
    }

  private:
    std::map<int, std::function<void()>> hooks_;
    int taken_ = 0;
};

class PickListTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        fresh_screen();
    }

    // A different character and colour in every cell, so whatever is not put
    // back shows; the cursor somewhere the list does not leave it.
    void fresh_screen() {
        video_reset();
        video().video_mode = VIDEO_MODE_COLOUR;
        heap_reset();
        // A new terminal has no queued keys and no bells counted, so after fresh_screen tests can
        // compare bells and keys left with plain numbers.
        terminal = VirtualBackend{};
        // These flags are shared by all tests. in_pick_list and listing_mode alter width and
        // quitting, and esc_pressed and pick_list_depth only count on from what they hold.
        run_state.in_pick_list = 0;
        run_state.listing_mode = 0;
        wizard.esc_pressed = 0;
        pick_list_depth = 0;
        // The highlight has 15 as its background, beyond the 0 to 7 that leave the top bit of an
        // attribute clear.
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        // Letters run on by one per column and per row, so neighbouring cells differ. Row r has
        // foreground r % 7 on 7, giving 0x70 to 0x76, none of which is a colour the list uses
        // here.
        for (int row = 0; row < 25; ++row) {
            std::string text;
            for (int column = 0; column < 80; ++column)
                text += static_cast<char>('a' + (row + column) % 26);
            put_string_at(row, 0, row % 7, 7, text.c_str());
        }
        set_cursor(CURSOR_ROW, CURSOR_COLUMN);
        set_cursor_shape(0, 2, 3);
        // Taken last, when the pattern is complete; the cell comparisons rest on this copy.
        before = page0();
    }

    std::vector<std::uint8_t> page0() const {
        // Two bytes per cell, the character first and its attribute after it, in the order
        // before_character and before_attribute read them.
        return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2};
    }
    std::uint8_t before_character(int row, int column) const {
        return before[video_offset(0, row, column)];
    }
    std::uint8_t before_attribute(int row, int column) const {
        return before[video_offset(0, row, column) + 1];
    }
    std::string row_text_of_before(int row) const {
        std::string text;
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            text += static_cast<char>(before_character(row, column));
        return text;
    }

    // NOT_RETURNED when the script ran out with the list open or the
    // program ended (see outcome).
    int open(const PickListSpec& spec, std::string_view script) {
        type(script);
        int result = NOT_RETURNED;
        // The outcome is kept in the fixture because NOT_RETURNED alone does not say whether the
        // keys ran out or the program ended. Nothing is reset here, so a second open goes on with
        // the screen and counters as they are.
        outcome = run([&] { result = pick_list(spec); });
        return result;
    }

    // Box cells with the frames as + = - | and the check mark as v.
    std::string box_text(int row, int from, int to) const {
        std::string text;
        for (int column = from; column <= to; ++column) {
            // Corners of the double frame (C9, BB, C8, BC) and of the single one (DA, BF, C0, D9)
            // both become +. The two styles differ only in = against - on the horizontal edges.
            const std::uint8_t c = character_at(row, column);
            switch (c) {
                case 0xC9:
                case 0xBB:
                case 0xC8:
                case 0xBC:
                case 0xDA:
                case 0xBF:
                case 0xC0:
                case 0xD9:
                    text += '+';
                    break;
                case 0xCD:
                    text += '=';
                    break;
                case 0xC4:
                    text += '-';
                    break;
                case 0xBA:
                case 0xB3:
                    text += '|';
                    break;
                case CHECK_MARK:
                    // The v in an item text such as Seven looks the same, so only its position
                    // tells a mark from a letter.
                    text += 'v';
                    break;
                default:
                    text += static_cast<char>(c);
            }
        }
        return text;
    }

    // Rows whose cell at the column has the highlight colours.
    std::vector<int> highlighted_rows(int column, int from_row, int to_row) const {
        // Returning all matches lets a test compare with a one-element list and so prove that
        // exactly one row is highlighted. The column must lie inside the frame; 11 is the first
        // one there when LEFT is 10.
        std::vector<int> rows;
        for (int row = from_row; row <= to_row; ++row) {
            if (attribute_at(row, column) == HIGHLIGHT) rows.push_back(row);
        }
        return rows;
    }

    // Every cell outside the rectangle is as it was.
    void expect_untouched_outside(int top, int left, int bottom, int right,
                                  const std::string& what) const {
        // The bounds are inclusive. It stops at the first changed cell, since one failure already
        // carries a dump of the whole screen.
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                if (row >= top && row <= bottom && column >= left && column <= right) continue;
                if (character_at(row, column) != before_character(row, column) ||
                    attribute_at(row, column) != before_attribute(row, column)) {
                    ADD_FAILURE() << what << ": cell (" << row << ", " << column
                                  << ") outside the box changed" << dump();
                    return;
                }
            }
        }
    }

    // Start must equal the hide bit exactly, which also requires its line number to be 0.
    bool cursor_hidden() const {
        return video().cursor_start == CURSOR_HIDE_BIT && video().cursor_end == 0;
    }

    std::vector<std::uint8_t> before;
    RunOutcome outcome;
};

// ---------------------------------------------------------------- setting up

TEST_F(PickListTest, first_non_blank_letter_of_each_text_is_capitalised_in_place) {
    // In the last text the first non-blank is the byte 0x82, which is no letter from a to z, so
    // the t behind it stays small too. The empty script shows that the capitals are set before a
    // key is read.
    Items items{"  alpha", "beta", "   ", "9lives", "Zed", "", "\x82t\x82"};
    ASSERT_EQ(open(spec_for(items, 7), ""), NOT_RETURNED);
    const char* const expected[] = {"  Alpha", "Beta", "   ", "9lives", "Zed", "", "\x82t\x82"};
    for (int i = 0; i < items.count(); ++i)
        EXPECT_EQ(items.text(i), expected[i]) << "item " << i << ": only a to z change";
}

// Here marks are the flags expected afterwards, one for each item; the list always starts with
// nothing marked.
struct HotLetterCase {
    const char* name;
    Items items;
    KeyCode accept_key;
    const char* script;
    std::vector<int> marks;
    int bells;
};

TEST_F(PickListTest, hot_letters_toggle_marks_unless_first_letters_repeat_or_match_the_accept_key) {
    // A function and not a shared list, because Items cannot be copied and a run changes its
    // marks.
    const auto drives = [] {
        return Items{"A Drive A:", "B Drive B:", "C Drive C:", "D Drive D:", "Q Quit"};
    };
    // First letters are compared after leading blanks are skipped and capitals set: apple and "
    // Apricot" both give A, which turns off the letters for the whole list, so even b only beeps.
    // The { case guards the folding, as { less 0x20 is [.
    HotLetterCase cases[] = {
        {"drive list: a toggles the first item", drives(), KEY_F1, "a", {1, 0, 0, 0, 0}, 0},
        {"drive list: A does the same", drives(), KEY_F1, "A", {1, 0, 0, 0, 0}, 0},
        {"drive list: a twice unmarks", drives(), KEY_F1, "aA", {0, 0, 0, 0, 0}, 0},
        {"drive list: c marks the third", drives(), KEY_F1, "c", {0, 0, 1, 0, 0}, 0},
        {"a letter no item has beeps", drives(), KEY_F1, "x", {0, 0, 0, 0, 0}, 1},
        {"lower-case texts match after capitalising", Items{"one", "two"}, KEY_F1, "T", {0, 1}, 0},
        {"only a to z fold: { is not [", Items{"[x", "y"}, KEY_F1, "{", {0, 0}, 1},
        {"a repeated first letter after blanks turns them off",
         Items{"apple", "  Apricot", "beta"},
         KEY_F1,
         "b",
         {0, 0, 0},
         1},
        {"off: every letter beeps", Items{"alpha", "Apple", "beta"}, KEY_F1, "abz", {0, 0, 0}, 3},
        {"a first letter equal to the accept key turns them off",
         Items{"Xray", "yankee"},
         'X',
         "y",
         {0, 0},
         1},
    };
    // Not const, since the list writes into c.items and the marks are read back from there.
    for (HotLetterCase& c : cases) {
        fresh_screen();
        PickListSpec spec = spec_for(c.items, c.items.count());
        spec.accept_key = c.accept_key;
        run_state.in_pick_list = 1;  // q is a letter like the others here
        ASSERT_EQ(open(spec, c.script), NOT_RETURNED) << c.name;
        EXPECT_EQ(c.items.marks(), c.marks) << c.name << dump();
        EXPECT_EQ(terminal.bells(), c.bells) << c.name;
    }
}

// Enter marks Xray, and X then closes the list instead of clearing that mark, so the result is 1.
TEST_F(PickListTest, accept_key_that_is_a_letter_accepts_even_when_an_item_begins_with_it) {
    Items items{"Xray", "yankee"};
    PickListSpec spec = spec_for(items, 2);
    spec.accept_key = 'X';
    EXPECT_EQ(open(spec, "<Enter>X"), 1);
    EXPECT_EQ(items.marks(), (std::vector<int>{1, 0}));
    EXPECT_EQ(page0(), before) << dump();
}

// ------------------------------------------------------------------ geometry

struct LayoutCase {
    const char* name;
    // -1 puts a check mark on the left and -2 on the right. From 0 up there is no check mark and
    // the number is the background colour of a marked item.
    int mark_style;
    int frame_style;
    const char* title;
    // 0 puts the title above the items, 1 below. Without a frame the title takes a row of its own.
    int title_position;
    // The box from (TOP, LEFT): characters, and colours as n normal,
    // h highlight, c check mark, m marked item.
    std::vector<std::string> rows;
    std::vector<std::string> colours;
};

TEST_F(PickListTest, box_title_items_and_marks_are_laid_out_framed_or_not_title_above_or_below) {
    // The longest text has 5 characters. A check mark on the left adds 3 columns and one on the
    // right 2, and a frame adds 2 more, giving boxes 10 and 9 wide. In the colour styles the mark
    // covers just the text, so Two is mmmnn, while the highlight spans the whole width.
    const LayoutCase cases[] = {
        {"framed, title above, check mark left",
         -1,
         FRAME_DOUBLE,
         " T ",
         0,
         {"+== T ===+", "|   One  |", "| v Two  |", "|   Seven|", "+========+"},
         {"nnnnnnnnnn", "nhhhhhhhhn", "nncnnnnnnn", "nnnnnnnnnn", "nnnnnnnnnn"}},
        {"framed, title below, check mark right",
         -2,
         FRAME_SINGLE,
         " T ",
         1,
         {"+-------+", "|One    |", "|Two   v|", "|Seven  |", "+-- T --+"},
         {"nnnnnnnnn", "nhhhhhhhn", "nnnnnnncn", "nnnnnnnnn", "nnnnnnnnn"}},
        {"unframed, title above, marked items in colour",
         4,
         0,
         " T ",
         0,
         {"  T  ", "One  ", "Two  ", "Seven"},
         {"nnnnn", "hhhhh", "mmmnn", "nnnnn"}},
        {"unframed, title below",
         4,
         0,
         " T ",
         1,
         {"One  ", "Two  ", "Seven", "  T  "},
         {"hhhhh", "mmmnn", "nnnnn", "nnnnn"}},
        {"unframed, no title",
         -1,
         0,
         "",
         0,
         {"   One  ", " v Two  ", "   Seven"},
         {"hhhhhhhh", "ncnnnnnn", "nnnnnnnn"}},
        {"framed, no title",
         0,
         FRAME_DOUBLE,
         "",
         0,
         {"+=====+", "|One  |", "|Two  |", "|Seven|", "+=====+"},
         {"nnnnnnn", "nhhhhhn", "nmmmnnn", "nnnnnnn", "nnnnnnn"}},
        {"a null title is no title",
         0,
         0,
         nullptr,
         0,
         {"One  ", "Two  ", "Seven"},
         {"hhhhh", "mmmnn", "nnnnn"}},
        {"a title wider than the items widens the box",
         -1,
         FRAME_DOUBLE,
         " LONGER TITLE ",
         0,
         {"+ LONGER TITLE +", "|   One        |", "| v Two        |", "|   Seven      |",
          "+==============+"},
         {"nnnnnnnnnnnnnnnn", "nhhhhhhhhhhhhhhn", "nncnnnnnnnnnnnnn", "nnnnnnnnnnnnnnnn",
          "nnnnnnnnnnnnnnnn"}},
    };
    for (const LayoutCase& c : cases) {
        fresh_screen();
        Items items{"one", "two", "seven"};
        // The second item is marked but not current, so its mark shows without the highlight over
        // it.
        items.selected(1) = 1;
        // Five rows are asked for and three items given, so the box must shrink to three.
        PickListSpec spec = spec_for(items, 5);
        spec.mark_style = c.mark_style;
        spec.frame_style = c.frame_style;
        spec.title = c.title;
        spec.title_position = c.title_position;
        ASSERT_EQ(open(spec, ""), NOT_RETURNED) << c.name;
        SCOPED_TRACE(std::string(c.name) + dump());

        const int width = static_cast<int>(c.rows[0].size());
        const int bottom = TOP + static_cast<int>(c.rows.size()) - 1;
        const int right = LEFT + width - 1;
        // For styles -1 and -2 the m entry is computed too, but no colour string of those cases
        // uses it.
        const std::map<char, std::uint8_t> colour_of = {
            {'n', NORMAL},
            {'h', HIGHLIGHT},
            {'c', CHECK},
            {'m', compose_attribute(MARK_FG, c.mark_style)},
        };
        for (int row = TOP; row <= bottom; ++row) {
            const std::size_t r = static_cast<std::size_t>(row - TOP);
            EXPECT_EQ(box_text(row, LEFT, right), c.rows[r]) << "row " << row;
            for (int column = LEFT; column <= right; ++column) {
                EXPECT_EQ(attribute_at(row, column),
                          colour_of.at(c.colours[r][static_cast<std::size_t>(column - LEFT)]))
                    << "row " << row << ", column " << column << ": " << c.colours[r];
            }
        }
        // The pattern around the box has to survive, which catches a box drawn one row or column
        // too large.
        expect_untouched_outside(TOP, LEFT, bottom, right, c.name);
    }
}

struct FixedWidthCase {
    const char* name;
    int listing_mode;
    int left;
    int mark_style;
    int frame_style;
    // Last column, the frame included. The first case has 75 + 3 inside the frame from column 0,
    // so the frame stands in columns 0 and 79.
    int right;  // of the box
};

TEST_F(PickListTest, in_pick_list_fixes_the_width_at_75_less_listing_mode_and_clips_longer_texts) {
    // Text width is 75 less listing_mode; the mark adds 3 on the left, 2 on the right and nothing
    // in the colour styles. The last case gives 75 - 4 + 2 = 73 columns from column 1, so it ends
    // at 73.
    const FixedWidthCase cases[] = {
        {"file preview: 75 + 3 framed from column 0", 0, 0, -1, FRAME_DOUBLE, 79},
        {"directory listing: 71 + 3 framed from column 2", 4, 2, -1, FRAME_DOUBLE, 77},
        {"colour marks, no frame: 75", 0, 3, 1, 0, 77},
        {"check mark right, no frame: 71 + 2", 4, 1, -2, 0, 73},
    };
    // One character more than the widest text area, so it has to be clipped in all four cases.
    const std::string long_text(76, 'x');
    for (const FixedWidthCase& c : cases) {
        fresh_screen();
        run_state.in_pick_list = 1;
        run_state.listing_mode = c.listing_mode;
        Items items{"C:\\", long_text.c_str(), "C:\\UTIL"};
        PickListSpec spec = spec_for(items, 17);
        spec.left = c.left;
        spec.mark_style = c.mark_style;
        spec.frame_style = c.frame_style;
        spec.title = " Choose a Directory! Enter to Select, F1 to accept choice ";
        // Down puts the highlight on the long item, whose last column is checked below.
        ASSERT_EQ(open(spec, "<Down>"), NOT_RETURNED) << c.name;
        SCOPED_TRACE(std::string(c.name) + dump());

        const int framed = c.frame_style != 0 ? 1 : 0;
        const int first_column = c.left + framed;
        const int last_column = c.right - framed;
        const int long_row = TOP + 1 + 1;  // the title is above either way
        if (framed) {
            EXPECT_EQ(box_text(TOP, c.left, c.left), "+");
            EXPECT_EQ(box_text(TOP, c.right, c.right), "+");
            EXPECT_EQ(box_text(long_row, c.right, c.right), "|") << "the text stops short";
        }
        int text_column = first_column, room = last_column - first_column + 1;
        // With the mark on the left the first case leaves 78 - 3 = 75 characters. With the mark on
        // the right only the last column is kept free, so 73 - 1 = 72 are shown.
        if (c.mark_style == -1) text_column += 3, room -= 3;
        if (c.mark_style == -2) room -= 1;
        // The text is read back from the items because the list has turned its first x into X.
        EXPECT_EQ(row_text(long_row, text_column, last_column - (c.mark_style == -2 ? 1 : 0)),
                  items.text(1).substr(0, static_cast<std::size_t>(room)));
        EXPECT_EQ(highlighted_rows(last_column, TOP, TOP + 5), std::vector<int>{long_row})
            << "the highlight spans the fixed width";
        // The title and three items end at TOP + 3; a frame adds one row below them.
        expect_untouched_outside(TOP, c.left, TOP + 3 + framed, c.right, c.name);
    }
}

// ---------------------------------------------------------------- mark styles

struct MarkCase {
    const char* name;
    int mark_style;
    const char* script;
    // The three item rows: characters (check mark as v) and colours as
    // n normal, h highlight, c check mark, m marked, H marked and highlighted.
    std::vector<std::string> rows;
    std::vector<std::string> colours;
};

TEST_F(PickListTest, each_mark_style_draws_marks_and_highlight_cell_by_cell) {
    // On the current row the highlight covers the check mark's own colour, so c shows only once
    // the highlight has moved on or when a hot letter marks another row. In the colour styles a
    // marked current row has a look of its own, H, across the full width.
    const MarkCase cases[] = {
        {"check left, nothing marked",
         -1,
         "",
         {"   One  ", "   Two  ", "   Seven"},
         {"hhhhhhhh", "nnnnnnnn", "nnnnnnnn"}},
        {"check left, current marked",
         -1,
         "<Enter>",
         {" v One  ", "   Two  ", "   Seven"},
         {"hhhhhhhh", "nnnnnnnn", "nnnnnnnn"}},
        {"check left, marked then left",
         -1,
         "<Enter><Down>",
         {" v One  ", "   Two  ", "   Seven"},
         {"ncnnnnnn", "hhhhhhhh", "nnnnnnnn"}},
        {"check left, Enter twice unmarks",
         -1,
         "<Enter><Enter><Down>",
         {"   One  ", "   Two  ", "   Seven"},
         {"nnnnnnnn", "hhhhhhhh", "nnnnnnnn"}},
        {"check left, hot letter on a row below",
         -1,
         "s",
         {"   One  ", "   Two  ", " v Seven"},
         {"hhhhhhhh", "nnnnnnnn", "ncnnnnnn"}},
        {"check right, current marked",
         -2,
         "<Enter>",
         {"One   v", "Two    ", "Seven  "},
         {"hhhhhhh", "nnnnnnn", "nnnnnnn"}},
        {"check right, marked then left",
         -2,
         "<Enter><Up>",
         {"One   v", "Two    ", "Seven  "},
         {"nnnnnnc", "nnnnnnn", "hhhhhhh"}},
        {"colour, current marked",
         4,
         "<Enter>",
         {"One  ", "Two  ", "Seven"},
         {"HHHHH", "nnnnn", "nnnnn"}},
        {"colour, marked then left",
         4,
         "<Enter><Down><Down>",
         {"One  ", "Two  ", "Seven"},
         {"mmmnn", "nnnnn", "hhhhh"}},
        {"colour, hot letters mark the current row and rows below",
         4,
         "sto",
         {"One  ", "Two  ", "Seven"},
         {"HHHHH", "mmmnn", "mmmmm"}},
        {"colour, unmarked by hot letter",
         4,
         "ss",
         {"One  ", "Two  ", "Seven"},
         {"hhhhh", "nnnnn", "nnnnn"}},
    };
    for (const MarkCase& c : cases) {
        fresh_screen();
        Items items{"one", "two", "seven"};
        PickListSpec spec = spec_for(items, 3);
        spec.mark_style = c.mark_style;
        spec.frame_style = 0;
        spec.title = "";
        ASSERT_EQ(open(spec, c.script), NOT_RETURNED) << c.name;
        SCOPED_TRACE(std::string(c.name) + dump());
        // H is m with its two colours swapped, just as the highlight swaps the normal ones.
        const std::map<char, std::uint8_t> colour_of = {
            {'n', NORMAL},
            {'h', HIGHLIGHT},
            {'c', CHECK},
            {'m', compose_attribute(MARK_FG, c.mark_style)},
            {'H', compose_attribute(c.mark_style, MARK_FG)},
        };
        const int right = LEFT + static_cast<int>(c.rows[0].size()) - 1;
        for (int r = 0; r < 3; ++r) {
            const std::size_t i = static_cast<std::size_t>(r);
            EXPECT_EQ(box_text(TOP + r, LEFT, right), c.rows[i]) << "item row " << r;
            for (int column = LEFT; column <= right; ++column) {
                EXPECT_EQ(attribute_at(TOP + r, column),
                          colour_of.at(c.colours[i][static_cast<std::size_t>(column - LEFT)]))
                    << "item row " << r << ", column " << column << ": " << c.colours[i];
            }
        }
        expect_untouched_outside(TOP, LEFT, TOP + 2, right, c.name);
        // Marking, unmarking and moving are all accepted keys, hot letters among them.
        EXPECT_EQ(terminal.bells(), 0) << c.name;
    }
}

// -------------------------------------------------------------------- moving

struct MoveCase {
    // A std::string, because long scripts are put together with repeat.
    std::string script;
    int first;  // item on the first row
    int row;    // of the highlight
    int bells;
};

// Framed, check mark left: item row r is screen row 6 + r, texts from column 14.
class PickListMoveTest : public PickListTest {
  protected:
    // Runs each script twice. The first run stays open and shows the page and highlight; the
    // second adds Enter and F1, which proves that the highlighted row and the item the list acts
    // on are the same and that closing restores the screen.
    void check_moves(int count, int rows, const std::vector<MoveCase>& cases) {
        for (const MoveCase& c : cases) {
            fresh_screen();
            Items items = numbered(count);
            ASSERT_EQ(open(spec_for(items, rows), c.script), NOT_RETURNED) << c.script;
            // A list with fewer items than rows gets a box of count rows, so the lower frame moves
            // up with it.
            const int shown = std::min(rows, count);
            SCOPED_TRACE(c.script + dump());
            for (int r = 0; r < shown; ++r) {
                EXPECT_EQ(row_text(TOP + 1 + r, 14, 20), items.text(c.first + r))
                    << "item row " << r;
            }
            EXPECT_EQ(highlighted_rows(11, TOP + 1, TOP + shown),
                      std::vector<int>{TOP + 1 + c.row});
            EXPECT_EQ(box_text(TOP + shown + 1, LEFT, LEFT), "+") << "the frame stays below";
            EXPECT_EQ(terminal.bells(), c.bells);

            fresh_screen();
            // New items, so that nothing the first run wrote into the texts or marks carries over.
            items = numbered(count);
            EXPECT_EQ(open(spec_for(items, rows), c.script + "<Enter><F1>"), 1);
            std::vector<int> marks(static_cast<std::size_t>(count), 0);
            // The item under the highlight is first + row: after End in a list of 40 with 17 rows
            // that is 23 + 16 = 39.
            marks[static_cast<std::size_t>(c.first + c.row)] = 1;
            EXPECT_EQ(items.marks(), marks) << "Enter marks the highlighted item";
            EXPECT_EQ(page0(), before) << "the screen is put back";
        }
    }
};

TEST_F(PickListMoveTest, three_items_in_five_rows_show_three_rows_wrap_and_do_not_page) {
    // With all items on one page the highlight wraps at both ends, and Space moves like Down. PgUp
    // and PgDn have nowhere to go and beep, as do the four keys in the last line that the list
    // does not use.
    check_moves(3, 5,
                {
                    {"", 0, 0, 0},
                    {"<Down>", 0, 1, 0},
                    {"<Space>", 0, 1, 0},
                    {"<Down><Down>", 0, 2, 0},
                    {"<Up>", 0, 2, 0},
                    {"<Up><Up>", 0, 1, 0},
                    {"<Down><Down><Down>", 0, 0, 0},
                    {"<Space><Space><Space><Space>", 0, 1, 0},
                    {"<End>", 0, 2, 0},
                    {"<End><Home>", 0, 0, 0},
                    {"<PgDn>", 0, 0, 1},
                    {"<Down><PgUp>", 0, 1, 1},
                    {"<Left><Right><Tab><F2>", 0, 0, 4},
                });
}

TEST_F(PickListMoveTest, forty_items_in_seventeen_rows_scroll_by_one_and_wrap_without_scrolling) {
    // At the ends only the highlight wraps; the page stays. Up from item 0 therefore lands on row
    // 16, item 16, not on item 39. After End the page begins at 23, Down jumps to row 0, item 23,
    // and Up from there scrolls the page to begin at 22.
    check_moves(40, 17,
                {
                    {repeat("<Down>", 16), 0, 16, 0},
                    {repeat("<Down>", 17), 1, 16, 0},
                    {repeat("<Down>", 20), 4, 16, 0},
                    {repeat("<Down>", 17) + repeat("<Up>", 16), 1, 0, 0},
                    {repeat("<Down>", 17) + repeat("<Up>", 17), 0, 0, 0},
                    {"<End>", 23, 16, 0},
                    {"<End><Up>", 23, 15, 0},
                    {"<End><Down>", 23, 0, 0},
                    {"<End><Down><Up>", 22, 0, 0},
                    {"<Up>", 0, 16, 0},
                    {"<Up><Down>", 1, 16, 0},
                    {"<End><Home>", 0, 0, 0},
                });
}

TEST_F(PickListMoveTest, sixty_items_page_up_and_down_by_seventeen_rows) {
    const std::string at_30 = repeat("<Down>", 30);                              // first 14, row 16
    const std::string at_40 = repeat("<Down>", 40);                              // first 24, row 16
    const std::string at_30_from_20 = repeat("<Down>", 36) + repeat("<Up>", 6);  // row 10
    // PgUp from first 24 keeps its row and gives first 7; from first 14 no whole page is left
    // above, so it goes to item 0 on row 0. PgDn from first 17 gives 34, but from item 30 with
    // first 20 it goes straight to the last page, which begins at 60 - 17 = 43, with item 59
    // highlighted.
    check_moves(60, 17,
                {
                    {at_30 + "<PgUp>", 0, 0, 0},
                    {at_40 + "<PgUp>", 7, 16, 0},
                    {at_30_from_20, 20, 10, 0},
                    {at_30_from_20 + "<PgDn>", 43, 16, 0},
                    {"<PgDn>", 17, 0, 0},
                    {"<Down><Down><PgDn>", 17, 2, 0},
                    {"<PgDn><PgDn>", 34, 0, 0},
                    {"<PgDn><PgDn><PgDn>", 43, 16, 0},
                    {"<End><PgDn>", 43, 16, 0},
                    {"<PgUp>", 0, 0, 0},
                    {"<Down><PgUp>", 0, 0, 0},
                    {"<End><PgUp>", 26, 16, 0},
                });
}

struct ScrollMarkerCase {
    const char* name;
    std::string setup;  // keys before the marker is planted
    const char* key;
    int marker_row;  // where the planted cell is then; -1: gone
    int first;       // item on the first row afterwards
};

// A cell only a scroll or a page redraw moves: column 11 of an item row is
// never written when an item is drawn.
TEST_F(PickListTest, single_line_moves_scroll_the_rows_and_draw_only_the_new_item) {
    // The star is planted on screen row 11. Scrolling the rows up takes it to 10, scrolling them
    // down to 12, a move inside the page leaves it, and a redrawn page wipes it out.
    const ScrollMarkerCase cases[] = {
        {"Down inside the page", "", "<Down>", 11, 0},
        {"Down on the last row scrolls up one", repeat("<Down>", 16), "<Down>", 10, 1},
        {"Up on the first row scrolls down one", repeat("<Down>", 17) + repeat("<Up>", 16), "<Up>",
         12, 0},
        {"Up wrapping from item 0 does not redraw", "", "<Up>", 11, 0},
        {"PgDn redraws the page", "", "<PgDn>", -1, 17},
        {"Home redraws the page", repeat("<Down>", 17), "<Home>", -1, 0},
        {"End redraws the page", "", "<End>", -1, 23},
    };
    for (const ScrollMarkerCase& c : cases) {
        fresh_screen();
        HookedKeyboard keyboard(terminal);
        set_backend(&keyboard);
        Items items = numbered(40);
        // Counts keys, not characters, as a name such as <Down> is one key. The hook one further
        // on runs just before the key under test is read.
        const int setup_keys = static_cast<int>(keys(c.setup).size());
        keyboard.before_key(setup_keys + 1, [] { put_string_at(11, 11, FG, BG, "*"); });
        ASSERT_EQ(open(spec_for(items, 17), c.setup + c.key), NOT_RETURNED) << c.name;
        set_backend(&terminal);
        SCOPED_TRACE(std::string(c.name) + dump());
        for (int row = TOP + 1; row <= TOP + 17; ++row) {
            // Exactly one star may be left in the column, or none where the page was redrawn.
            EXPECT_EQ(character_at(row, 11), row == c.marker_row ? '*' : ' ') << "row " << row;
            EXPECT_EQ(row_text(row, 14, 20), items.text(c.first + row - TOP - 1)) << "row " << row;
        }
    }
}

struct HotJumpCase {
    const char* script;
    // Item on the first row afterwards; row is where the highlight stands, counted from there.
    int first;
    int row;
    std::vector<int> marked;
};

TEST_F(PickListTest, hot_letter_of_an_item_off_the_page_brings_it_to_the_nearer_edge) {
    std::vector<std::string> texts;
    // There is no q, because outside the file lists that key ends the program. This makes p item
    // 15, r item 16 and 4 the last, item 29.
    for (const char letter : std::string("abcdefghijklmnoprstuvwxyz01234"))
        texts.push_back(std::string(1, letter) + "-item");
    // An item below the page comes to the bottom row: p is item 15, so the page begins at 15 - 9 =
    // 6. One above comes to the top row: c after p gives first 2, row 0. If the item is already on
    // the page, as m after p, it is marked and the highlight stays where it was.
    const HotJumpCase cases[] = {
        {"a", 0, 0, {0}},   {"e", 0, 0, {4}},      {"p", 6, 9, {15}},
        {"P", 6, 9, {15}},  {"pc", 2, 0, {2, 15}}, {"pm", 6, 9, {12, 15}},
        {"4", 20, 9, {29}}, {"<End>a", 0, 0, {0}}, {"<End>u", 19, 0, {19}},
    };
    for (const HotJumpCase& c : cases) {
        fresh_screen();
        Items items(texts);
        ASSERT_EQ(open(spec_for(items, 10), c.script), NOT_RETURNED) << c.script;
        SCOPED_TRACE(std::string(c.script) + dump());
        for (int r = 0; r < 10; ++r) {
            const int item = c.first + r;
            EXPECT_EQ(row_text(TOP + 1 + r, 14, 19), items.text(item)) << "item row " << r;
            // Column 12 holds the check mark: LEFT, then the frame and one blank.
            EXPECT_EQ(character_at(TOP + 1 + r, 12), items.marks()[item] ? CHECK_MARK : ' ')
                << "item row " << r;
        }
        std::vector<int> marked;
        for (int i = 0; i < items.count(); ++i) {
            if (items.marks()[static_cast<std::size_t>(i)]) marked.push_back(i);
        }
        EXPECT_EQ(marked, c.marked);
        EXPECT_EQ(highlighted_rows(11, TOP + 1, TOP + 10), std::vector<int>{TOP + 1 + c.row});
        EXPECT_EQ(terminal.bells(), 0);
    }
}

// ------------------------------------------------------------------- results

struct ResultCase {
    const char* script;
    int result;
    int esc_pressed;
    std::vector<int> marks;
};

TEST_F(PickListTest, accept_counts_the_marks_esc_gives_0_and_the_screen_under_the_box_comes_back) {
    // Esc returns 0 but leaves earlier marks in the items, so a caller cannot read the marks as
    // accepted without looking at the result. Hot letters count like Enter: b and d give 2.
    const ResultCase cases[] = {
        {"<F1>", 0, 0, {0, 0, 0, 0}},
        {"<Enter><F1>", 1, 0, {1, 0, 0, 0}},
        {"<Enter><Enter><F1>", 0, 0, {0, 0, 0, 0}},
        {"<Enter><Down><Enter><Down><Down><Enter><F1>", 3, 0, {1, 1, 0, 1}},
        {"bd<F1>", 2, 0, {0, 1, 0, 1}},
        {"<Esc>", 0, 1, {0, 0, 0, 0}},
        {"<Enter><Down><Esc>", 0, 1, {1, 0, 0, 0}},
        {"<Down><Down><Enter><Home><Esc>", 0, 1, {0, 0, 1, 0}},
    };
    for (const ResultCase& c : cases) {
        fresh_screen();
        Items items{"alpha", "beta", "gamma", "delta"};
        EXPECT_EQ(open(spec_for(items, 4), c.script), c.result) << c.script;
        EXPECT_EQ(wizard.esc_pressed, c.esc_pressed) << c.script;
        EXPECT_EQ(items.marks(), c.marks) << c.script << ": the marks survive the call";
        EXPECT_EQ(page0(), before) << c.script << dump();
        // The work areas and the saved screen must have been given back, whether the list was
        // accepted or left with Esc.
        EXPECT_EQ(heap_blocks_in_use(), 0u) << c.script;
        EXPECT_EQ(pick_list_depth, 0) << c.script;
        EXPECT_EQ(terminal.bells(), 0) << c.script;
    }
}

TEST_F(PickListTest, result_is_the_sum_of_the_selected_flags_and_enter_clears_any_non_zero_flag) {
    Items items{"alpha", "beta", "gamma"};
    items.selected(1) = 2;
    items.selected(2) = 1;
    // The flags 0, 2 and 1 add up to 3, although only two items are marked.
    EXPECT_EQ(open(spec_for(items, 3), "<F1>"), 3);
    EXPECT_EQ(page0(), before) << dump();

    fresh_screen();
    items.selected(0) = 5;
    // Enter turns the 5 into 0 and not into some other mark, so the sum is again 0 + 2 + 1 = 3.
    EXPECT_EQ(open(spec_for(items, 3), "<Enter><F1>"), 3);
    EXPECT_EQ(items.marks(), (std::vector<int>{0, 2, 1}));
}

TEST_F(PickListTest, esc_presses_add_up_so_callers_tell_esc_from_nothing_accepted) {
    Items items{"alpha", "beta"};
    // Not 0, so that the test tells adding from setting: Esc has to make it 2. A caller therefore
    // has to clear the counter or compare it with its earlier value.
    wizard.esc_pressed = 1;
    EXPECT_EQ(open(spec_for(items, 2), "<Esc>"), 0);
    EXPECT_EQ(wizard.esc_pressed, 2);
    EXPECT_EQ(open(spec_for(items, 2), "<Enter><Enter><F1>"), 0);
    EXPECT_EQ(wizard.esc_pressed, 2) << "F1 with nothing marked is not ESC";
}

struct QuitCase {
    const char* name;
    int in_pick_list;
    int mark_style;
    // Marks set before the list opens, to show that no key is needed for Quit to end the program.
    std::vector<int> preset;
    const char* script;
    bool ends;
};

TEST_F(PickListTest, q_and_a_drawn_marked_quit_item_end_the_program_outside_the_file_lists) {
    // Two separate ways out: the key q, whatever the mark style, and a Quit item drawn with a
    // check mark on its left. Up from the first of three items wraps to Quit and only Enter then
    // marks it. With in_pick_list set, neither way ends the program.
    const QuitCase cases[] = {
        {"q ends", 0, -1, {0, 0, 0}, "q", true},
        {"Q ends", 0, -1, {0, 0, 0}, "<Down>Q", true},
        {"q ends with any mark style", 0, 3, {0, 0, 0}, "q", true},
        {"Enter on Quit ends", 0, -1, {0, 0, 0}, "<Up><Enter>", true},
        {"Enter on the drive list's Q Quit ends", 0, -1, {0, 0, 0}, "<End><Enter>", true},
        {"a preset mark on Quit ends when drawn", 0, -1, {0, 0, 1}, "", true},
        {"passing over Quit does not", 0, -1, {0, 0, 0}, "<Up><Down>", false},
        {"Quit with the mark on the right does not", 0, -2, {0, 0, 0}, "<Up><Enter>", false},
        {"Quit in colour does not", 0, 2, {0, 0, 0}, "<Up><Enter>", false},
        {"in the file lists q is a key like others", 1, -1, {0, 0, 0}, "q", false},
        {"in the file lists Quit is an item like others", 1, -1, {0, 0, 0}, "<Up><Enter>", false},
    };
    for (const QuitCase& c : cases) {
        fresh_screen();
        run_state.in_pick_list = c.in_pick_list;
        Items items{"Copy", "Move",
                    std::string(c.name).find("drive") != std::string::npos ? "Q Quit" : "quit"};
        for (int i = 0; i < 3; ++i)
            items.selected(i) = c.preset[static_cast<std::size_t>(i)];
        PickListSpec spec = spec_for(items, 3);
        spec.mark_style = c.mark_style;
        // Holds in both kinds of case, since pick_list does not return when the program ends
        // either. The outcome below tells them apart.
        EXPECT_EQ(open(spec, c.script), NOT_RETURNED) << c.name;
        EXPECT_EQ(outcome.ended, c.ends) << c.name << dump();
        EXPECT_EQ(outcome.status, c.ends ? 1 : 0) << c.name << ": the quiet end";
        EXPECT_EQ(outcome.keys_used_up, !c.ends) << c.name;
    }
}

// ---------------------------------------------------------------- help lines

struct HelpCase {
    const char* script;
    const char* shown;  // null: row 24 as it was
};

TEST_F(PickListTest, help_line_of_the_current_item_is_shown_and_the_row_under_it_put_back) {
    // One entry for each item, in the same order; a null text means that item has no line. Each
    // entry gives foreground 7 on background 1, which is attribute 0x17, then row 24 and the
    // column.
    const HelpLine help[] = {
        {"Help for alpha.", 7, 1, 24, 0},   {nullptr, 7, 1, 24, 0},
        {"Help for gamma.", 7, 1, 24, 0},   {"Help for delta, further right.", 7, 1, 24, 20},
        {"Help for epsilon.", 7, 1, 24, 0},
    };
    // The line follows the highlight, not the mark: g marks gamma on the page but alpha's help
    // stays, while e brings epsilon onto the page and shows its help. Up from alpha wraps to the
    // third row, so it gives gamma and not epsilon.
    const HelpCase cases[] = {
        {"", "Help for alpha."},
        {"<Down>", nullptr},
        {"<Down><Down>", "Help for gamma."},
        {"<Down><Down><Down>", "Help for delta, further right."},
        {"<Down><Down><Down><Down>", "Help for epsilon."},
        {"<Up>", "Help for gamma."},
        {"<Up><Up>", nullptr},
        {"<End>", "Help for epsilon."},
        {"<End><Home>", "Help for alpha."},
        {"<PgDn>", "Help for epsilon."},
        {"<PgDn><PgDn><PgUp>", "Help for alpha."},
        {"<Enter>", "Help for alpha."},
        {"g", "Help for alpha."},
        {"e", "Help for epsilon."},
        {"ea", "Help for alpha."},
    };
    for (const HelpCase& c : cases) {
        fresh_screen();
        Items items{"alpha", "beta", "gamma", "delta", "epsilon"};
        PickListSpec spec = spec_for(items, 3);
        spec.help = help;
        ASSERT_EQ(open(spec, c.script), NOT_RETURNED) << c.script;
        // Starts from the old row, so text left over from an earlier, longer help line would show
        // as a difference.
        std::string expected = row_text_of_before(24);
        int from = 0;
        if (c.shown) {
            // The column is looked up by text, so the texts in help have to differ from one
            // another.
            for (const HelpLine& line : help) {
                if (line.text && std::string(line.text) == c.shown) from = line.col;
            }
            expected.replace(static_cast<std::size_t>(from), std::strlen(c.shown), c.shown);
        }
        EXPECT_EQ(row_text(24), expected) << c.script << dump();
        for (int column = 0; column < 80; ++column) {
            const bool in_text =
                c.shown && column >= from && column < from + static_cast<int>(std::strlen(c.shown));
            ASSERT_EQ(attribute_at(24, column), in_text ? 0x17 : before_attribute(24, column))
                << c.script << ", column " << column;
        }

        fresh_screen();
        items = Items{"alpha", "beta", "gamma", "delta", "epsilon"};
        // The old spec still points at the items just replaced, so it is built again along with
        // its help pointer.
        spec = spec_for(items, 3);
        spec.help = help;
        const int result = open(spec, std::string(c.script) + "<F1>");
        const std::vector<int> marks = items.marks();
        // Expected from the marks themselves, since some scripts mark items and others only move.
        // The flags here are 0 or 1, so counting the ones equals their sum.
        EXPECT_EQ(result, static_cast<int>(std::count(marks.begin(), marks.end(), 1))) << c.script;
        EXPECT_EQ(page0(), before) << c.script << ": row 24 put back" << dump();
    }
}

// -------------------------------------------------------------------- cursor

TEST_F(PickListTest, cursor_is_hidden_while_open_and_shown_again_where_it_was) {
    struct CursorCase {
        const char* name;
        int video_mode;
        int start, end;  // the normal cursor
    };
    // The cursor that comes back is the normal one of the video mode, not the 2 and 3 that
    // fresh_screen had set.
    const CursorCase cases[] = {
        {"colour", VIDEO_MODE_COLOUR, 6, 7},
        {"monochrome", VIDEO_MODE_MONO, 11, 12},
    };
    for (const CursorCase& c : cases) {
        fresh_screen();
        // Has to follow fresh_screen, which sets the colour mode.
        video().video_mode = c.video_mode;
        Items items{"alpha", "beta"};
        ASSERT_EQ(open(spec_for(items, 2), "<Down>"), NOT_RETURNED) << c.name;
        EXPECT_TRUE(cursor_hidden())
            << c.name << ": start " << video().cursor_start << ", end " << video().cursor_end;
        // Still 1 because the script ran out with the list open; the next fresh_screen sets it
        // back to 0.
        EXPECT_EQ(pick_list_depth, 1) << c.name;

        fresh_screen();
        video().video_mode = c.video_mode;
        EXPECT_EQ(open(spec_for(items, 2), "<Down><Esc>"), 0) << c.name;
        EXPECT_EQ(video().cursor_start, c.start) << c.name;
        EXPECT_EQ(video().cursor_end, c.end) << c.name;
        EXPECT_EQ(video().cursor_row, CURSOR_ROW) << c.name;
        EXPECT_EQ(video().cursor_column, CURSOR_COLUMN) << c.name;
        EXPECT_EQ(pick_list_depth, 0) << c.name;
    }
}

TEST_F(PickListTest, nested_lists_count_depth_and_only_the_outermost_shows_the_cursor_again) {
    HookedKeyboard keyboard(terminal);
    set_backend(&keyboard);
    Items outer_items{"alpha", "beta", "gamma"};
    Items inner_items{"one", "two"};
    std::vector<std::uint8_t> outer_screen;
    // Starting values that no proper run can leave: the positions before and after begin as -1 and
    // -2, so they cannot compare equal if the hook never ran.
    int depth_inside = -1, inner_result = NOT_RETURNED;
    int row_before = -1, column_before = -1;
    bool hidden_after_inner = false, inner_box_put_back = false;
    int row_after = -2, column_after = -2;

    // Before the outer list reads its first key, an inner list opens over it.
    keyboard.before_key(1, [&] {
        outer_screen = page0();
        get_cursor(row_before, column_before);
        PickListSpec inner = spec_for(inner_items, 2);
        // The outer box covers rows 5 to 9 and columns 10 to 19, so an inner one at row 8, column
        // 14 overlaps it and has to put part of it back.
        inner.top = 8;
        inner.left = 14;
        inner.title = " INNER ";
        inner_result = pick_list(inner);
        // Checked before the outer list goes on, while only the inner one has closed.
        hidden_after_inner = cursor_hidden();
        inner_box_put_back = page0() == outer_screen;
        get_cursor(row_after, column_after);
    });
    // The outer list's read is number 1 and still waiting, so the inner list's reads are 2 to 5;
    // number 3 falls while both lists are open.
    keyboard.before_key(3, [&] { depth_inside = pick_list_depth; });
    // The inner list takes the first four keys, the outer one the last.
    EXPECT_EQ(open(spec_for(outer_items, 3), "<Enter><Down><Enter><F1><F1>"), 0);
    set_backend(&terminal);

    EXPECT_EQ(depth_inside, 2);
    EXPECT_EQ(inner_result, 2);
    EXPECT_EQ(inner_items.marks(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(inner_box_put_back) << "the outer list shows again as it was";
    EXPECT_TRUE(hidden_after_inner) << "the inner list leaves the cursor hidden";
    EXPECT_EQ(row_after, row_before) << "but puts it back where it was";
    EXPECT_EQ(column_after, column_before);
    EXPECT_EQ(outer_items.marks(), (std::vector<int>{0, 0, 0}))
        << "the inner list's keys were its own";
    EXPECT_EQ(pick_list_depth, 0);
    EXPECT_EQ(video().cursor_start, 6);
    EXPECT_EQ(video().cursor_end, 7);
    EXPECT_EQ(video().cursor_row, CURSOR_ROW);
    EXPECT_EQ(video().cursor_column, CURSOR_COLUMN);
    EXPECT_EQ(page0(), before) << dump();
}

// ---------------------------------------------------------------- no memory

TEST_F(PickListTest, no_memory_for_a_work_area_gives_minus_2_or_minus_1_with_the_screen_unchanged) {
    // Lengths, first letters, the box's save area, the help line's row.
    const int expected[] = {PICK_LIST_NO_TABLES, PICK_LIST_NO_TABLES, PICK_LIST_NO_SAVE_AREA,
                            PICK_LIST_NO_SAVE_AREA};
    // Help lines are given so that the fourth work area, for the row under them, is asked for at
    // all.
    const HelpLine help[] = {{"Help.", 7, 1, 24, 0}, {"Help.", 7, 1, 24, 0}};
    // Makes the first, second, third and fourth allocation fail in turn. The fifth pass asks for a
    // failure beyond the last allocation, which proves that there are just four before the first
    // key.
    for (int failing = 1; failing <= 5; ++failing) {
        fresh_screen();
        Items items{"alpha", "beta"};
        PickListSpec spec = spec_for(items, 2);
        spec.help = help;
        heap_fail_allocation(failing);
        const int result = open(spec, "<Enter>");
        // Switched off again at once, so the failure cannot reach an allocation made later.
        heap_fail_allocation(0);
        if (failing == 5) {
            EXPECT_EQ(result, NOT_RETURNED) << "the unfailed run opens";
            EXPECT_EQ(items.marks(), (std::vector<int>{1, 0}));
            break;
        }
        EXPECT_EQ(result, expected[failing - 1]) << "allocation " << failing;
        EXPECT_EQ(page0(), before) << "allocation " << failing << dump();
        // The 2 comes from fresh_screen; a list that had hidden the cursor or shown it again would
        // have changed it.
        EXPECT_EQ(video().cursor_start, 2) << "the cursor is left alone";
        EXPECT_EQ(video().cursor_row, CURSOR_ROW);
        EXPECT_EQ(video().cursor_column, CURSOR_COLUMN);
        // What was allocated before the failing request has to be freed on the way out.
        EXPECT_EQ(heap_blocks_in_use(), 0u) << "allocation " << failing;
        EXPECT_EQ(pick_list_depth, 0) << "allocation " << failing;
        EXPECT_EQ(terminal.keys_left(), 1u) << "no key read, allocation " << failing;
    }
}

TEST_F(PickListTest, a_list_without_items_is_refused_with_nothing_drawn) {
    Items items{"alpha"};
    PickListSpec spec = spec_for(items, 1);
    // The items themselves are valid, so the refusal can come only from the count.
    spec.count = 0;
    EXPECT_EQ(open(spec, "<Enter>"), PICK_LIST_NO_TABLES);
    EXPECT_EQ(page0(), before) << dump();
    EXPECT_EQ(terminal.keys_left(), 1u);
    // Refused before any work area is asked for, although the result is the same as when memory
    // for the tables is short.
    EXPECT_EQ(heap_allocations_made(), 0L);
}

TEST_F(PickListTest, a_list_asked_for_no_rows_shows_one) {
    Items items = numbered(5);
    // With a single row each Down scrolls the page, so two of them bring up item 2 with the
    // highlight on it.
    ASSERT_EQ(open(spec_for(items, 0), "<Down><Down>"), NOT_RETURNED);
    EXPECT_EQ(row_text(TOP + 1, 14, 20), "Item 02") << dump();
    EXPECT_EQ(highlighted_rows(11, TOP + 1, TOP + 1), std::vector<int>{TOP + 1});
    EXPECT_EQ(box_text(TOP + 2, LEFT, LEFT), "+") << "the frame below the one row";
    // The box is 7 characters of text, 3 for the mark and 2 for the frame, 12 columns from LEFT,
    // and has one item row between its frame rows.
    expect_untouched_outside(TOP, LEFT, TOP + 2, LEFT + 11, "one row");
}

}  // namespace
