/*
 * Checks the one-line help text, the message and prompt boxes, the summary image and the selection
 * help box by reading characters and colours back from a virtual screen. The common path is that
 * SetUp paints two distinguishable screens, type() queues keys, run() calls the function under
 * test, and the page is then compared with what is expected. With no key queued, run() stops at
 * the wait for a key and reports keys_used_up, which leaves the box on display to be examined.
 * With keys queued the call returns, so its result and the screen it leaves behind can be checked.
 * Table-driven tests repeat SetUp and TearDown around their cases to start from the same screen.
 */
#include "messages/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/dos/dos_drive.h"
#include "platform/host/heap.h"
#include "records/operation_kinds.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "support/temp_tree.h"
#include "support/virtual_session.h"
#include "ui/window_stack.h"

namespace {

namespace fs = std::filesystem;

// Attributes as the video model keeps them: background high, foreground low.
constexpr std::uint8_t attribute(int foreground, int background) {
    // The shift binds tighter than the OR, so attribute(1, 7) is 0x71 and attribute(14, 2) is
    // 0x2E. Neither argument is masked: a foreground above 15 would spill into the background
    // bits.
    return static_cast<std::uint8_t>(background << 4 | foreground);
}
// These two values differ in both halves, so a cell's attribute alone tells which of the two
// screens it came from.
constexpr std::uint8_t STEP_ATTRIBUTE = attribute(1, 7);
constexpr std::uint8_t SAVED_ATTRIBUTE = attribute(14, 2);

using Page = std::vector<std::uint8_t>;

// A step's screen on display, and a different one in saved_screen, so that
// each restore shows which of the two came back.
class MessagesTest : public VirtualScreenTest {
  protected:
    // Runs once from the test framework and again from each case of a table-driven test, so it has
    // to give the same result when called twice in a row without a TearDown between.
    void SetUp() override {
        terminal = VirtualBackend{};  // no keys left over from the case before
        VirtualScreenTest::SetUp();
        // Backgrounds 8 to 15 need the top attribute bit, which text mode can also take as
        // blinking. The frame checks below use background 8, as in attribute(0, 8) = 0x80.
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            // Each row carries its own number, so text that lands on or comes back to the wrong
            // row shows up in a comparison.
            const std::string text = "step screen row " + std::to_string(row) + " ";
            std::string line;
            // Whole copies are added until the row is covered and the excess is cut off: for row 0
            // the text has 18 characters, so five copies make 90 and the last 10 are dropped.
            while (line.size() < SCREEN_COLUMNS)
                line += text;
            line.resize(SCREEN_COLUMNS);
            put_string_at(row, 0, 1, 7, line.c_str());
        }
        // A position away from the top-left corner, so that the later check for a cursor at 0,0
        // proves that it was moved there.
        set_cursor(7, 9);
        // Two bytes make a cell, character first and attribute second, so i / 2 is the cell
        // number. The alphabet restarts after 26 cells: cell 80, the start of row 1, gets 80 % 26
        // = 2, the letter c.
        for (std::size_t i = 0; i < saved_screen.size(); i += 2) {
            saved_screen[i] = static_cast<std::uint8_t>('a' + (i / 2) % 26);
            saved_screen[i + 1] = SAVED_ATTRIBUTE;
        }
        // Comes last, so the module's own state starts clean for each case, whatever the case
        // before left in it.
        messages_reset();
    }
    // Table-driven tests call this at the end of a case and the framework calls it once more after
    // the test body, so a second call in a row has to be harmless. When an ASSERT leaves the body
    // early, the framework's call still cleans up.
    void TearDown() override {
        messages_reset();  // the heap reset frees whatever a stopped run left open
        VirtualScreenTest::TearDown();
    }
    // Returns a copy, so a page taken before a call can be compared with the screen after it.
    // Characters and attributes are both included.
    Page page0() const { return {video().memory.begin(), video().memory.begin() + PAGE_CELLS * 2}; }
    Page saved() const { return {saved_screen.begin(), saved_screen.end()}; }
    std::pair<int, int> cursor() const {
        int row = 0, column = 0;
        get_cursor(row, column);
        return {row, column};
    }
    // The text padded with blanks to the width, as an interior row shows it.
    static std::string padded(const char* text, std::size_t width) {
        // A null text stands for an empty row and gives blanks only. A text longer than the width
        // would be cut by the resize, so expected strings must fit their box.
        std::string row = text ? text : "";
        row.resize(width, ' ');
        return row;
    }
};

// ---- help line ----

TEST_F(MessagesTest, help_line_writes_45_cells_blanked_then_the_text_in_grey_on_blue) {
    // The codes outside 0 to 3 are here because they still blank the area: an unknown code is
    // expected to erase the old help text and write nothing in its place.
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {0, "Press ESC to reselect."},
        {1, "Press the TAB bar to return to the Main Menu."},
        {2, "Press ESC to terminate."},
        {3, "Press F1, for Directory Listing."},
        {-1, ""},
        {4, ""},
        {99, ""},
    };
    ASSERT_EQ(std::strlen(cases[1].text), 45u) << "the longest text covers the whole blanked area";
    for (const Case& c : cases) {
        SetUp();
        // Read before the call, since the cells from column 45 on must come through it unchanged.
        const std::string before_tail = row_text(24, 45, 79);
        help_line(c.code);
        const int length = static_cast<int>(std::strlen(c.text));
        EXPECT_EQ(row_text(24, 0, 44), padded(c.text, 45)) << "code " << c.code << dump();
        // The attribute shows how far the text reached. For code 0 the text has 22 characters, so
        // columns 0 to 21 are expected as 0x17 and columns 22 to 44 as 0x77, grey on grey.
        for (int column = 0; column < 45; ++column) {
            const std::uint8_t expected = column < length ? attribute(7, 1) : attribute(7, 7);
            EXPECT_EQ(attribute_at(24, column), expected)
                << "code " << c.code << " column " << column;
        }
        EXPECT_EQ(row_text(24, 45, 79), before_tail)
            << "code " << c.code << ": column 45 on untouched";
        EXPECT_EQ(attribute_at(24, 45), STEP_ATTRIBUTE) << "code " << c.code;
        TearDown();
    }
}

// ---- validation messages ----

// The box: rows 17-22, columns 19-58; interior rows 18-21, columns 20-57.
constexpr int BOX_INTERIOR_LEFT = 20, BOX_INTERIOR_WIDTH = 38;
// Six leading blanks put the P at column 20 + 6 = 26, which the frame test below relies on when it
// looks at that cell.
constexpr const char* RESELECT = "      Press any key to reselect";

// Goes through the known codes and two unknown ones. Codes 17 and 255 must still open the box,
// with only the reselect line in it, and still wait for a key.
TEST_F(MessagesTest, validation_message_shows_the_code_s_lines_and_the_reselect_line) {
    struct Case {
        int code;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {0, "          INCORRECT OPTIONS!", nullptr},
        {1, "           INVALID FORMAT!", nullptr},
        {2, "        NO PREVIOUS SELECTION!", nullptr},
        {3, "   FILE CANNOT BE COPIED TO ITSELF!", nullptr},
        {4, "  SELECTED DIRECTORY DOES NOT EXIST", nullptr},
        {5, "  CANNOT COPY TO THE SAME DIRECTORY", nullptr},
        {6, "  SINGLE DRIVE SELECTION IS REQUIRED", nullptr},
        {7, "     A SEARCH OPTION IS REQUIRED", nullptr},
        {8, "       A COPY OPTION IS REQUIRED", nullptr},
        {9, "     A DELETE OPTION IS REQUIRED", nullptr},
        {10, "          NO FILES SELECTED", nullptr},
        {11, "      PREVIEW LIMIT IS 250 FILES", " PLEASE, FURTHER LIMIT SEARCH CRITERA"},
        {12, "   ESC DETECTED! NO FILES SELECTED", nullptr},
        {13, " A SINGLE DIRECTORY SELECTION REQUIRED", nullptr},
        {14, "        DIRECTORY LIMIT IS 250", "     DIRECTORIES CANNOT BE LISTED"},
        {15, "   PREVIEW FILENAME LENGTH EXCEEDED", "  RESELECT OPERATION WITHOUT PREVIEW"},
        {16, " ESC PRESSED! NO DIRECTORY SELECTED", nullptr},
        {17, nullptr, nullptr},
        {255, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SetUp();
        // No key is queued, so the run ends inside the wait and the box is still open when its
        // rows are read.
        const RunOutcome outcome = run([&] { validation_message(c.code); });
        ASSERT_TRUE(outcome.keys_used_up) << "code " << c.code << ": waits for a key";
        // The four interior rows in order: first line, second line, a row that stays blank, and
        // the reselect line. A missing second line compares as 38 blanks.
        const std::string expected[] = {
            padded(c.first, BOX_INTERIOR_WIDTH), padded(c.second, BOX_INTERIOR_WIDTH),
            padded(nullptr, BOX_INTERIOR_WIDTH), padded(RESELECT, BOX_INTERIOR_WIDTH)};
        for (int line = 0; line < 4; ++line) {
            EXPECT_EQ(row_text(18 + line, BOX_INTERIOR_LEFT, 57), expected[line])
                << "code " << c.code << " line " << line << dump();
        }
        if (c.first) {
            // Looks at the text's last character. For code 0 the line has 28 characters including
            // its blanks, so the cell is column 20 + 28 - 1 = 47.
            EXPECT_EQ(
                attribute_at(18, BOX_INTERIOR_LEFT + static_cast<int>(std::strlen(c.first)) - 1),
                attribute(15, 0))
                << "code " << c.code << ": text white on black";
        }
        TearDown();
    }
}

// Code 13 is chosen because its line has exactly 38 characters and so fills the interior from
// column 20 to 57, which makes both ends of row 18 text cells.
TEST_F(MessagesTest, validation_box_is_a_single_frame_dark_grey_with_cyan_fill_at_rows_17_to_22) {
    run([] { validation_message(13); });
    // The character values are the single-line corners of the PC character set, given as top left,
    // top right, bottom left and bottom right.
    const struct {
        int row, column;
        std::uint8_t character;
    } corners[] = {{17, 19, 0xDA}, {17, 58, 0xBF}, {22, 19, 0xC0}, {22, 58, 0xD9}};
    for (const auto& corner : corners) {
        EXPECT_EQ(character_at(corner.row, corner.column), corner.character)
            << corner.row << "," << corner.column << dump();
        EXPECT_EQ(attribute_at(corner.row, corner.column), attribute(0, 8))
            << "frame black on grey";
    }
    EXPECT_EQ(character_at(17, 30), 0xC4);
    EXPECT_EQ(character_at(20, 19), 0xB3);
    // Row 20 is the interior row without text, so the fill colour is visible there. Rows with text
    // take the text's colour even under its blanks.
    EXPECT_EQ(attribute_at(20, 30), attribute(3, 0)) << "fill cyan on black";
    EXPECT_EQ(attribute_at(18, 20), attribute(15, 0)) << "the text covers the whole first line";
    EXPECT_EQ(attribute_at(18, 57), attribute(15, 0));
    EXPECT_EQ(attribute_at(21, 26), attribute(15, 0)) << "reselect line's text";
    EXPECT_EQ(attribute_at(21, 20), attribute(15, 0)) << "its leading blanks are text too";
    // Around the box lies saved_screen, code 13 being one that restores it.
    for (const auto& [row, column] : {std::pair{16, 19}, {17, 18}, {17, 59}, {23, 58}, {0, 0}}) {
        // The offset of a cell is row times 80 plus column, times 2 for the two bytes: row 16,
        // column 19 gives (1280 + 19) * 2 = 2598. The first four positions touch the outside of
        // the frame on its four sides, so a box one cell too large is noticed.
        const std::size_t offset = (row * SCREEN_COLUMNS + column) * 2;
        EXPECT_EQ(character_at(row, column), saved_screen[offset]) << row << "," << column;
        EXPECT_EQ(attribute_at(row, column), saved_screen[offset + 1]) << row << "," << column;
    }
}

// Sorts the codes by what lies under the open box: the step's screen with a blanked help line, the
// step's screen untouched, or saved_screen. The last two flags are never both set, and the checks
// below branch on them in that order.
TEST_F(MessagesTest, codes_1_and_5_blank_the_help_line_over_the_step_s_screen_others_leave_it) {
    struct Case {
        int code;
        bool blanked;
        bool over_saved_screen;
    };
    const Case cases[] = {{1, true, false},  {5, true, false}, {2, false, false},
                          {4, false, false}, {0, false, true}, {6, false, true}};
    for (const Case& c : cases) {
        SetUp();
        // Kept from before the call, because the right part of the row, from column 45, must
        // survive even when the help line is blanked.
        const std::string step_row24 = row_text(24);
        run([&] { validation_message(c.code); });
        if (c.blanked) {
            EXPECT_EQ(row_text(24, 0, 44), std::string(45, ' ')) << "code " << c.code << dump();
            EXPECT_EQ(attribute_at(24, 0), attribute(7, 7)) << "code " << c.code;
            EXPECT_EQ(row_text(24, 45, 79), step_row24.substr(45)) << "code " << c.code;
        } else if (c.over_saved_screen) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                // Row 24 starts at cell 1920, and 1920 % 26 = 22, so a restored row begins with w.
                // ASSERT stops at the first wrong cell instead of dumping the screen for each
                // column.
                ASSERT_EQ(character_at(24, column), saved_screen[(24 * 80 + column) * 2])
                    << "code " << c.code << " column " << column << dump();
            }
        } else {
            EXPECT_EQ(row_text(24), step_row24) << "code " << c.code << dump();
        }
        // The first 16 columns read "step screen row " on the step's screen and start with abc on
        // saved_screen, so the comparison has to be true exactly when saved_screen was not put up
        // first.
        EXPECT_EQ(row_text(0, 0, 15) == "step screen row ", !c.over_saved_screen)
            << "code " << c.code << ": the screen under the box" << dump();
        TearDown();
    }
}

// The counterpart of the test before it: here a key is queued, the box closes, and the screen that
// remains is compared as a whole page. For codes 1 and 5 this also proves that the blanked part of
// the help line comes back.
TEST_F(MessagesTest, after_the_key_codes_1_to_5_give_back_the_step_s_screen_others_saved_screen) {
    struct Case {
        int code;
        const char* key;
        bool step_screen_back;
    };
    const Case cases[] = {
        {0, "x", false},      {1, "<Esc>", true},   {2, "y", true},      {3, "<F1>", true},
        {4, "<Enter>", true}, {5, "n", true},       {6, "<Tab>", false}, {7, "x", false},
        {11, "x", false},     {13, "<Esc>", false}, {16, "x", false},    {17, "x", false},
        {300, "x", false},
    };
    for (const Case& c : cases) {
        SetUp();
        // Must be copied before the run, since page0 reads live video memory.
        const Page step_screen = page0();
        type(c.key);
        const RunOutcome outcome = run([&] { validation_message(c.code); });
        ASSERT_FALSE(outcome.keys_used_up) << "code " << c.code;
        EXPECT_EQ(terminal.keys_left(), 0u) << "code " << c.code << ": one key, whatever it is";
        // Comparing inside EXPECT_TRUE keeps a failure from printing both pages byte by byte;
        // dump() is used to show the screen instead.
        EXPECT_TRUE(page0() == (c.step_screen_back ? step_screen : saved()))
            << "code " << c.code << dump();
        EXPECT_EQ(cursor(), std::make_pair(0, 0)) << "code " << c.code << ": top-left corner";
        TearDown();
    }
}

// Drive C: is a temporary tree; the drives go back to the working directory.
class StartupDirectoryTest : public MessagesTest {
  protected:
    // The order matters: the directories must exist before the drive is mapped onto them. The
    // current directory is deliberately OTHER and not START, so a change to the start-up directory
    // can be seen.
    void SetUp() override {
        MessagesTest::SetUp();
        tree.directory("START");
        const std::string other = tree.directory("OTHER");
        std::string message;
        // The first argument maps C: to the tree's root and the second is the host directory to
        // start in, which the next line expects to see as C:\OTHER. A failed ASSERT here keeps the
        // test body from running with unmapped drives.
        ASSERT_EQ(dos_drives_configure(("C=" + tree.root()).c_str(), other, message), 0) << message;
        ASSERT_EQ(dos_current_directory(), "C:\\OTHER");
        startup_directory = "C:\\START";
    }
    // Moves the drives off the temporary tree while it still exists, because the tree is a member
    // and is destroyed only after TearDown.
    void TearDown() override {
        std::string message;
        dos_drives_configure(nullptr, fs::current_path().string(), message);
        MessagesTest::TearDown();
    }
    TempTree tree{"dw_messages_"};
};

TEST_F(StartupDirectoryTest, incorrect_options_makes_the_start_up_directory_current_again) {
    type("x");
    run([] { validation_message(0); });
    EXPECT_EQ(dos_current_directory(), "C:\\START");
}

TEST_F(StartupDirectoryTest, other_codes_leave_the_current_directory_alone) {
    // Codes 6, 16 and 17 put saved_screen back just as code 0 does, so this shows that the
    // directory change belongs to code 0 and does not come along with the screen restore.
    for (int code : {1, 5, 6, 16, 17}) {
        type("x");
        run([&] { validation_message(code); });
        EXPECT_EQ(dos_current_directory(), "C:\\OTHER") << "code " << code;
    }
}

// ---- the Y/N prompts ----

// The prompt box: rows 12-19, columns 21-57; interior rows 13-18, columns 22-56.
constexpr int PROMPT_INTERIOR_LEFT = 22, PROMPT_INTERIOR_WIDTH = 35;

// The confirmation wording has two forms: COPY speaks of files to be copied, while DELETE and
// SEARCH share the other text. The reselect prompt reads the same for both kinds tried and has no
// line about other keys.
TEST_F(MessagesTest, prompt_boxes_show_their_lines_for_copy_and_for_the_other_operations) {
    struct Case {
        const char* name;
        char kind;
        bool reselect;
        const char* lines[6];
    };
    const Case cases[] = {
        {"confirm COPY",
         KIND_COPY,
         false,
         {" Individual Confirmation of the", " Files to be Copied.", nullptr, "               Y/N?",
          nullptr, "  Press Any Other Key To Reselect"}},
        {"confirm DELETE",
         KIND_DELETE,
         false,
         {" Individual Confirmation of the", " Files to be Deleted.", nullptr,
          "               Y/N?", nullptr, "  Press Any Other Key To Reselect"}},
        {"confirm SEARCH",
         KIND_SEARCH,
         false,
         {" Individual Confirmation of the", " Files to be Deleted.", nullptr,
          "               Y/N?", nullptr, "  Press Any Other Key To Reselect"}},
        {"reselect COPY",
         KIND_COPY,
         true,
         {" Reselect Last File Services", " Operation.", nullptr, "               Y/N?", nullptr,
          nullptr}},
        {"reselect DELETE",
         KIND_DELETE,
         true,
         {" Reselect Last File Services", " Operation.", nullptr, "               Y/N?", nullptr,
          nullptr}},
    };
    for (const Case& c : cases) {
        SetUp();
        operation.kind = c.kind;
        // Ties the choice of wording to the table of operation kinds: among the kinds tried here,
        // COPY alone has a target.
        EXPECT_EQ(operation_kind_row().has_target, c.kind == KIND_COPY) << c.name;
        const RunOutcome outcome = run([&] {
            if (c.reselect) {
                reselect_prompt();
            } else {
                confirm_each_prompt();
            }
        });
        ASSERT_TRUE(outcome.keys_used_up) << c.name;
        // Six interior rows, 13 to 18, each compared over the full 35 columns, so leftovers of the
        // screen below would also be caught in the blank ones.
        for (int line = 0; line < 6; ++line) {
            EXPECT_EQ(row_text(13 + line, PROMPT_INTERIOR_LEFT, 56),
                      padded(c.lines[line], PROMPT_INTERIOR_WIDTH))
                << c.name << " line " << line << dump();
        }
        EXPECT_EQ(character_at(12, 21), 0xDA) << c.name;
        EXPECT_EQ(character_at(19, 57), 0xD9) << c.name;
        EXPECT_EQ(attribute_at(12, 21), attribute(8, 1)) << c.name << ": frame grey on blue";
        EXPECT_EQ(attribute_at(15, 40), attribute(15, 0)) << c.name << ": fill white on black";
        // The question is the fourth line, row 13 + 3 = 16, and its 15 leading blanks put the Y at
        // column 22 + 15 = 37.
        EXPECT_EQ(attribute_at(16, 37), attribute(15, 0)) << c.name << ": the Y of Y/N?";
        EXPECT_EQ(text_at(11, 0, "step screen row 11"), "step screen row 11")
            << c.name << ": the prompt does not restore any screen first";
        TearDown();
    }
}

// The two-key cases show that the first key decides: for "xy" the x already gives -1 and the y
// stays in the queue for whoever reads next. Alt-Y counts as another key, not as y.
TEST_F(MessagesTest, confirm_each_prompt_takes_one_key_y_gives_1_n_gives_2_any_other_minus_1) {
    struct Case {
        const char* keys;
        int result;
        std::size_t keys_left;
    };
    const Case cases[] = {
        {"y", 1, 0},        {"Y", 1, 0},        {"n", 2, 0},        {"N", 2, 0},
        {"<Esc>", -1, 0},   {"x", -1, 0},       {"<Enter>", -1, 0}, {"<F1>", -1, 0},
        {"<Space>", -1, 0}, {"<Alt-Y>", -1, 0}, {"xy", -1, 1},      {"<Tab>y", -1, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        operation.kind = KIND_COPY;
        const Page before = page0();
        type(c.keys);
        // Starts at 0, which is not among the expected answers, so a result that was never
        // assigned cannot pass.
        int result = 0;
        const RunOutcome outcome = run([&] { result = confirm_each_prompt(); });
        ASSERT_FALSE(outcome.keys_used_up) << c.keys;
        EXPECT_EQ(result, c.result) << c.keys;
        EXPECT_EQ(terminal.keys_left(), c.keys_left) << c.keys << ": only one key is read";
        EXPECT_TRUE(page0() == before) << c.keys << ": the box is closed" << dump();
        TearDown();
    }
}

// Unlike the confirmation prompt, this one has no third answer: it keeps reading until y gives 1
// or n gives 0. In the long case seven keys are passed over before the y ends the wait.
TEST_F(MessagesTest, reselect_prompt_ignores_every_key_but_y_and_n) {
    struct Case {
        const char* keys;
        int result;
    };
    const Case cases[] = {
        {"y", 1},      {"Y", 1},        {"n", 0}, {"N", 0}, {"<Esc><Enter><F1><Tab>x7<Space>y", 1},
        {"<Esc>N", 0}, {"<Alt-N>n", 0},
    };
    for (const Case& c : cases) {
        SetUp();
        const Page before = page0();
        type(c.keys);
        // Here 0 is a real answer, so the starting value has to be something else.
        int result = -5;
        const RunOutcome outcome = run([&] { result = reselect_prompt(); });
        ASSERT_FALSE(outcome.keys_used_up) << c.keys;
        EXPECT_EQ(result, c.result) << c.keys;
        EXPECT_EQ(terminal.keys_left(), 0u) << c.keys;
        EXPECT_TRUE(page0() == before) << c.keys << ": the box is closed" << dump();
        TearDown();
    }
}

// With ESC as the only key, the run can end only at a second wait. Finding the text on the screen
// at that moment shows that the question is on display while the prompt waits again.
TEST_F(MessagesTest, reselect_prompt_shows_its_box_again_after_an_ignored_key) {
    type("<Esc>");
    const RunOutcome outcome = run([] { reselect_prompt(); });
    ASSERT_TRUE(outcome.keys_used_up) << "still waiting after ESC";
    EXPECT_EQ(terminal.keys_left(), 0u) << "ESC was read";
    EXPECT_EQ(text_at(13, PROMPT_INTERIOR_LEFT, " Reselect Last File Services"),
              " Reselect Last File Services")
        << dump();
}

// ---- the summary image and the no-match window ----

// Writes the summary window's rows 6-18 as the summary would have, and keeps
// its image.
void draw_summary_and_take_image() {
    // Draws one row and one column more than the image keeps: 13 rows against 12, and 66 columns
    // against 65. An image taken with the wrong bounds would then pick up visible text instead of
    // blanks.
    for (int row = 6; row <= 18; ++row) {
        std::string text = "summary line " + std::to_string(row - 6);
        text.resize(66, '.');
        // The foreground changes with the row, for example 6 on row 6 and 0 on row 8, so
        // attributes from a shifted row are noticed too.
        put_string_at(row, 7, static_cast<int>(row % 8), 3, text.c_str());
    }
    summary_image_take();
}

TEST_F(MessagesTest, summary_image_holds_screen_rows_6_to_17_columns_7_to_71) {
    draw_summary_and_take_image();
    for (int row = 0; row < SUMMARY_IMAGE_ROWS; ++row) {
        for (int column = 0; column < SUMMARY_IMAGE_COLUMNS; ++column) {
            // The image is packed to its own width of 65 columns, not the screen's 80: image row
            // 1, column 0 lies at byte 65 * 2 = 130 and corresponds to screen row 7, column 7.
            const std::size_t offset = (row * SUMMARY_IMAGE_COLUMNS + column) * 2;
            ASSERT_EQ(summary_image()[offset], character_at(6 + row, 7 + column))
                << row << "," << column;
            ASSERT_EQ(summary_image()[offset + 1], attribute_at(6 + row, 7 + column))
                << row << "," << column;
        }
    }
}

// The window's interior is rows 6 to 18 and columns 7 to 72, larger than the image. Eleven image
// rows appear on rows 6 to 16, while rows 17 and 18 and column 72 stay in the window's own
// colours.
TEST_F(MessagesTest, no_match_window_shows_the_summary_image_without_its_last_row) {
    draw_summary_and_take_image();
    // Collected before the window opens, because it covers exactly these rows and puts
    // saved_screen around itself.
    std::vector<std::string> summary_rows;
    for (int row = 6; row <= 17; ++row)
        summary_rows.push_back(row_text(row, 7, 71));
    const RunOutcome outcome = run([] { no_match_box(); });
    ASSERT_TRUE(outcome.keys_used_up);

    for (int row = 6; row <= 16; ++row) {
        EXPECT_EQ(row_text(row, 7, 71), summary_rows[row - 6]) << row << dump();
        EXPECT_EQ(attribute_at(row, 7), attribute(row % 8, 3)) << row;
        EXPECT_EQ(character_at(row, 72), ' ') << row << ": the window's last column is its own";
        EXPECT_EQ(attribute_at(row, 72), attribute(1, 3)) << row;
    }
    EXPECT_EQ(row_text(17, 7, 72), std::string(66, ' '))
        << "the question row is not shown" << dump();
    EXPECT_EQ(row_text(18, 7, 72), std::string(66, ' '));
    EXPECT_EQ(attribute_at(17, 30), attribute(1, 3)) << "interior blue on cyan";

    EXPECT_EQ(character_at(5, 6), 0xC9);
    EXPECT_EQ(character_at(5, 73), 0xBB);
    EXPECT_EQ(character_at(19, 6), 0xC8);
    EXPECT_EQ(character_at(19, 73), 0xBC);
    EXPECT_EQ(attribute_at(5, 6), attribute(14, 0)) << "frame yellow on black";
    // Title and footer are centred in the 66 interior columns, with the odd blank on the right:
    // the title has 17 characters, (66 - 17) / 2 = 24, and 7 + 24 = 31. The footer has 27, which
    // gives 7 + 19 = 26.
    EXPECT_EQ(text_at(5, 31, " NO MATCH FOUND! "), " NO MATCH FOUND! ") << dump();
    EXPECT_EQ(attribute_at(5, 31), attribute(14, 0));
    EXPECT_EQ(text_at(19, 26, " Press any key to continue "), " Press any key to continue ");
    EXPECT_EQ(attribute_at(19, 26), attribute(14, 0));

    EXPECT_EQ(row_text(24, 0, 44), padded("Press ESC to reselect.", 45));
    EXPECT_EQ(attribute_at(24, 0), attribute(7, 1));
    // Outside the window and the help line lies saved_screen.
    for (const auto& [row, column] : {std::pair{0, 0}, {4, 6}, {20, 73}, {23, 79}, {24, 45}}) {
        // Column 45 of row 24 is the first cell after the help line, and the positions 4,6 and
        // 20,73 lie directly above and below the frame's corners.
        EXPECT_EQ(character_at(row, column), saved_screen[(row * SCREEN_COLUMNS + column) * 2])
            << row << "," << column;
        EXPECT_EQ(attribute_at(row, column), SAVED_ATTRIBUTE) << row << "," << column;
    }
}

// ESC and Enter give their ASCII values 27 and 13. F1 has no character and must arrive as -59,
// which depends on the result being a signed value.
TEST_F(MessagesTest, no_match_box_returns_the_key_as_a_signed_character_with_saved_screen_back) {
    struct Case {
        const char* key;
        int result;
    };
    const Case cases[] = {{"<Esc>", 27}, {"x", 'x'}, {"Y", 'Y'}, {"<Enter>", 13}, {"<F1>", -59}};
    for (const Case& c : cases) {
        SetUp();
        draw_summary_and_take_image();
        type(c.key);
        int result = 0;
        const RunOutcome outcome = run([&] { result = no_match_box(); });
        ASSERT_FALSE(outcome.keys_used_up) << c.key;
        EXPECT_EQ(result, c.result) << c.key;
        // The step's screen and the summary drawn on it do not return: closing the window leaves
        // saved_screen, which differs from how the key boxes behave.
        EXPECT_TRUE(page0() == saved()) << c.key << dump();
        EXPECT_EQ(top_window, nullptr) << c.key << ": the window is closed";
        TearDown();
    }
}

// ---- the one-line key boxes of a run ----

TEST_F(MessagesTest, key_box_shows_its_line_framed_gives_the_key_and_puts_back_what_it_covered) {
    // The frame starts at row 21, column 22, around 33 interior columns, so the right border is at
    // 22 + 33 + 1 = 56 and the bottom one at row 23, with a single text row between them.
    const KeyBox titled = {21,
                           22,
                           33,
                           15,
                           3,
                           " Insufficient Disk Space ",
                           " Press any key to reselect",
                           "     No Room For Further Copy  "};
    const KeyBox plain = {21, 25, 27, 14, 1, "", "", " Press any key to continue "};
    struct Case {
        const KeyBox& box;
        const char* key;
        KeyCode result;
    };
    // The table keeps references to the two boxes above, which outlive it. The result is compared
    // as a KeyCode, so F1 is expected as KEY_F1 here and not as a signed character.
    const Case cases[] = {{titled, "x", 'x'}, {plain, "<Esc>", KEY_ESC}, {plain, "<F1>", KEY_F1}};
    for (const Case& c : cases) {
        SetUp();
        // Taken in the first half of the case and compared in the second. This works because the
        // SetUp in between paints the same screen again.
        const Page before = page0();
        ASSERT_TRUE(run([&] { key_box(c.box); }).keys_used_up);
        const int left = c.box.left, right = c.box.left + c.box.columns + 1;
        EXPECT_EQ(character_at(21, left), 0xC9) << "double frame" << dump();
        EXPECT_EQ(character_at(23, right), 0xBC) << dump();
        EXPECT_EQ(text_at(22, left + 1, c.box.text), c.box.text) << dump();
        EXPECT_EQ(attribute_at(22, left + 1), attribute(c.box.fg, c.box.bg));
        EXPECT_EQ(attribute_at(21, left), attribute(c.box.fg, c.box.bg)) << "the frame's colours";
        EXPECT_NE(row_text(21, left, right).find(c.box.title), std::string::npos) << dump();
        EXPECT_NE(row_text(23, left, right).find(c.box.footer), std::string::npos) << dump();
        TearDown();

        // The first run ended with the box still open, so the closing behaviour needs a fresh
        // screen and a run with a key in the queue.
        SetUp();
        type(c.key);
        KeyCode result = 0;
        ASSERT_FALSE(run([&] { result = key_box(c.box); }).keys_used_up) << c.key;
        EXPECT_EQ(result, c.result) << c.key;
        EXPECT_EQ(page0(), before) << c.key << dump();
        EXPECT_EQ(top_window, nullptr) << c.key;
        TearDown();
    }
}

// ---- the selection help box ----

// The box: rows 8-14, columns 40-76; interior rows 9-13, columns 41-75.
constexpr int HELP_BOX_LEFT = 41, HELP_BOX_WIDTH = 35;

// The first variant allows one or more options, the second asks for one drive. Both end in the
// same two key lines, each 35 characters long, which fill the interior and explain the text colour
// expected at column 75.
TEST_F(MessagesTest, selection_help_box_has_an_option_and_a_one_shot_drive_variant) {
    struct Case {
        const char* name;
        int flag;
        const char* lines[5];
    };
    const char* enter = "   Press the ENTER key to select   ";
    const char* f1 = " Press the F1 key to accept choice ";
    const Case cases[] = {
        {"options",
         0,
         {"        SELECT ONE OR MORE", "      Careful of exclusivity", nullptr, enter, f1}},
        {"drive", 1, {"          SELECT A DRIVE", nullptr, nullptr, enter, f1}},
    };
    for (const Case& c : cases) {
        SetUp();
        set_selection_help_drive_variant(c.flag);
        const RunOutcome outcome = run([] { selection_help_box(); });
        // This box is the exception among the boxes here: the call returns at once and leaves the
        // box open, so reading the keys is up to the caller and selection_help_close() ends it.
        ASSERT_FALSE(outcome.keys_used_up) << c.name << ": the box waits for no key";
        ASSERT_NE(selection_help(), nullptr) << c.name << ": stays open";
        // Opening the box consumes the flag, so a caller that wants the drive variant again has to
        // set it before each opening.
        EXPECT_EQ(selection_help_drive_variant(), 0) << c.name << ": the flag is used up";
        for (int line = 0; line < 5; ++line) {
            EXPECT_EQ(row_text(9 + line, HELP_BOX_LEFT, 75), padded(c.lines[line], HELP_BOX_WIDTH))
                << c.name << " line " << line << dump();
        }
        EXPECT_EQ(character_at(8, 40), 0xDA) << c.name;
        EXPECT_EQ(character_at(14, 76), 0xD9) << c.name;
        EXPECT_EQ(attribute_at(8, 40), attribute(8, 1)) << c.name << ": frame grey on blue";
        EXPECT_EQ(attribute_at(11, 50), attribute(3, 0)) << c.name << ": fill cyan on black";
        EXPECT_EQ(attribute_at(12, 41), attribute(15, 0)) << c.name << ": text white on black";
        EXPECT_EQ(attribute_at(13, 75), attribute(15, 0)) << c.name;
        TearDown();
    }
}

TEST_F(MessagesTest, drive_variant_is_shown_once_then_the_option_variant_again) {
    set_selection_help_drive_variant(1);
    selection_help_box();
    EXPECT_EQ(text_at(9, HELP_BOX_LEFT, "          SELECT A DRIVE"), "          SELECT A DRIVE");
    selection_help_close();
    selection_help_box();
    EXPECT_EQ(text_at(9, HELP_BOX_LEFT, "        SELECT ONE OR MORE"), "        SELECT ONE OR MORE")
        << dump();
    selection_help_close();
}

// The block count is taken before opening, so equality at the end shows that nothing was leaked.
TEST_F(MessagesTest, selection_help_close_puts_back_what_the_box_covered) {
    const Page before = page0();
    const std::size_t blocks = heap_blocks_in_use();
    selection_help_box();
    // Makes sure that the box really changed the screen; otherwise the comparison after closing
    // would prove nothing.
    ASSERT_NE(page0(), before);
    selection_help_close();
    EXPECT_EQ(selection_help(), nullptr);
    EXPECT_TRUE(page0() == before) << dump();
    EXPECT_EQ(heap_blocks_in_use(), blocks) << "the box's record and buffer are freed";
    selection_help_close();  // nothing open: nothing happens
    EXPECT_TRUE(page0() == before);
}

// A full-screen restore paints over the box without closing it, so its record stays behind and
// points to nothing visible. The next opening has to discard that record without painting back the
// cells it had saved, and then save the screen as it now is.
TEST_F(MessagesTest, a_box_removed_by_a_screen_restore_is_dropped_when_the_next_one_opens) {
    const std::size_t blocks = heap_blocks_in_use();
    selection_help_box();
    const std::size_t blocks_open = heap_blocks_in_use();
    restore_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, saved_screen.data());
    const Page restored = page0();
    set_selection_help_drive_variant(1);
    selection_help_box();
    // One open box holds the same number of blocks whether or not a stale one came before it.
    EXPECT_EQ(heap_blocks_in_use(), blocks_open) << "the old record is not kept";
    EXPECT_EQ(text_at(9, HELP_BOX_LEFT, "          SELECT A DRIVE"), "          SELECT A DRIVE");
    selection_help_close();
    // If the stale box had been closed in the normal way, cells of the step's screen would have
    // been put back into the restored one and would show here.
    EXPECT_TRUE(page0() == restored)
        << "closing shows the restored screen, not the old box" << dump();
    EXPECT_EQ(heap_blocks_in_use(), blocks);
}

// ---- out of memory ----

TEST_F(MessagesTest, no_memory_for_any_box_or_window_is_a_memory_termination) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*call)();
    };
    const Case cases[] = {
        {"validation own screen", [] { validation_message(3); }},
        {"validation saved screen", [] { validation_message(7); }},
        {"confirm", [] { confirm_each_prompt(); }},
        {"reselect", [] { reselect_prompt(); }},
        {"no match", [] { no_match_box(); }},
        {"selection help", [] { selection_help_box(); }},
        {"key box",
         [] {
             key_box({21, 25, 27, 14, 1, "", "", " Press any key "});
         }},
    };
    for (const Case& c : cases) {
        for (int failing : {1, 2}) {  // the record, then its screen buffer
            SetUp();
            // Set after SetUp, directly before the call, so that the count begins with the
            // allocations of the box itself.
            heap_fail_allocation(failing);
            const RunOutcome outcome = run(c.call);
            // No key was queued, so running out of keys means that the program reached the
            // termination window and is waiting there, not that the box opened: the next check
            // reads the window's own text to tell the two apart.
            EXPECT_TRUE(outcome.keys_used_up) << c.name << ": the termination window waits";
            EXPECT_EQ(row_text(21, 28, 49), "  Memory Termination  ")
                << c.name << " allocation " << failing << dump();
            TearDown();
        }
    }
}

}  // namespace
