/*
 * Types scripted keys into time_spec_step on a virtual screen and checks the prompt, the message
 * boxes and the time filter left in the shared operation record. The fixture's clock stands still
 * at 9 June 2026, 10:11:12, and expected day numbers come from the calendar of std::chrono, not
 * from the code under test. A patterned screen is stored as the saved one while the real screen is
 * blank, so comparing rows shows where the step has put the saved screen back. A step can return
 * with windows open, and the test then closes them with time_spec_close_windows. The last two
 * tests check day numbers alone, without a screen.
 */
#include "engine/time_spec.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "platform/host/host_clock.h"
#include "records/operation_params.h"
#include "records/program_state.h"
#include "records/wizard_state.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "screen/video_copy.h"
#include "support/virtual_session.h"
#include "ui/window_stack.h"

namespace {

using namespace std::chrono;

// Day 1 is 1 January 1980, counted by the standard library's calendar.
int reference_day(int y, unsigned m, unsigned d) {
    // The difference is 0 for the first day itself, hence the 1 added. 1 January 1981 is day 367,
    // because 1980 has 366 days.
    return static_cast<int>(
               (sys_days{year{y} / month{m} / day{d}} - sys_days{1980y / 1 / 1}).count()) +
           1;
}

LocalTime local_time(int y, unsigned m, unsigned d, int hours, int minutes, int seconds) {
    LocalTime time;
    time.year = y;
    time.month = static_cast<int>(m);
    time.day = static_cast<int>(d);
    // The weekday is worked out from the date, so the two cannot disagree. c_encoding counts from
    // Sunday as 0, which makes a Tuesday 2.
    time.weekday = static_cast<int>(weekday{sys_days{year{y} / month{m} / day{d}}}.c_encoding());
    time.hours = hours;
    time.minutes = minutes;
    time.seconds = seconds;
    return time;
}

// A clock that stands still and must never be set.
struct StillClock : HostClock {
    // Open to the tests, which set the moment they need; now hands out a copy of it.
    LocalTime time;
    LocalTime now() override { return time; }
    int set_time(int, int, int, int, std::string&) override {
        // ADD_FAILURE marks the test as failed but does not stop it, so a refusal is still
        // returned to the caller.
        ADD_FAILURE() << "the time specification set the clock";
        return CLOCK_REFUSED;
    }
    int set_date(int, int, int, std::string&) override {
        ADD_FAILURE() << "the time specification set the clock";
        return CLOCK_REFUSED;
    }
};

// Day 16962. It has to name the same date as the clock set in SetUp, because the expected days are
// counted back from it.
const int TODAY = reference_day(2026, 6, 9);  // a Tuesday

// In these attribute bytes the high half is the background and the low half the foreground: 0x31
// is background 3, cyan, with foreground 1, blue.
constexpr std::uint8_t ATTRIBUTE_HELP_TEXT = 0x31;    // blue on cyan
constexpr std::uint8_t ATTRIBUTE_HELP_FRAME = 0x1E;   // yellow on blue
constexpr std::uint8_t ATTRIBUTE_NO_CHOICE = 0x34;    // red on cyan
constexpr std::uint8_t ATTRIBUTE_HELP_LINE = 0x17;    // grey on blue
constexpr std::uint8_t ATTRIBUTE_BOX_TEXT = 0x0F;     // white on black
constexpr std::uint8_t ATTRIBUTE_DATE_FRAME = 0x18;   // dark grey on blue
// The top bit counts as part of the background colour only because SetUp turns bright backgrounds
// on; otherwise it would mean blinking.
constexpr std::uint8_t ATTRIBUTE_ERROR_FRAME = 0x80;  // black on dark grey

// Gives each test a stopped clock, a patterned saved screen and an empty real one, with helpers to
// run one step and to compare whole rows.
class TimeSpecTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        time_spec_reset();
        clock.time = local_time(2026, 6, 9, 10, 11, 12);
        set_host_clock(&clock);
        set_bright_backgrounds(1);
        // The option dialog's screen, as it saved it: every cell different.
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                set_cursor(row, column);
                // Characters stay within the printable codes 33 to 122, and neighbouring cells
                // differ. Row 5, column 10 gets character 78, an N, in foreground 15 on background
                // 7.
                put_cell('!' + (row * 7 + column) % 90, (row + column) % 16, (row * 3) % 8);
            }
        }
        // The order matters: the pattern goes into saved_screen first and only then is the screen
        // cleared. The pattern can therefore appear during a test only if the step itself restores
        // it.
        save_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, saved_screen.data());
        clear_screen();
        // Kept for fresh, which puts the screen back to this blank state between cases.
        save_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, blank_.data());
    }
    void TearDown() override {
        // The clock is a member of the fixture, so the global pointer to it must be dropped before
        // the fixture goes away.
        set_host_clock(nullptr);
        time_spec_reset();
        VirtualScreenTest::TearDown();
    }

    // What a stopped step left open is dropped, as a fresh start would.
    void fresh() {
        // Drops all heap blocks at once, so windows still open lose their memory without being
        // closed. The pointers to them have to be cleared right after, and nothing may try to
        // close those windows. The wizard record is not touched; tests that depend on it set it
        // themselves.
        heap_reset();
        top_window = nullptr;
        time_spec_reset();
        operation = OperationParams{};
        restore_region(0, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, blank_.data());
    }

    // Runs the step to its end; the result, or -100 when it waited for a key
    // the script did not have.
    int step(std::string_view script, StepMode mode = STEP_FORWARD) {
        type(script);
        // When the script runs out, run leaves the lambda before the assignment, so this value
        // stays. It cannot be mistaken for a result, which is 0 or 1.
        int result = -100;
        const RunOutcome outcome = run([&] { result = time_spec_step(mode); });
        EXPECT_FALSE(outcome.ended) << "the step ended the program" << dump();
        return result;
    }

    // Both row numbers are included. A cell takes two bytes, its character and its attribute, so a
    // comparison covers colours as well as text.
    std::vector<std::uint8_t> saved_rows(int from, int to) const {
        return {saved_screen.begin() + from * SCREEN_COLUMNS * 2,
                saved_screen.begin() + (to + 1) * SCREEN_COLUMNS * 2};
    }
    // Cuts the live video memory in the same layout as saved_rows, so the two results can be
    // compared directly.
    std::vector<std::uint8_t> screen_rows(int from, int to) const {
        return {video().memory.begin() + from * SCREEN_COLUMNS * 2,
                video().memory.begin() + (to + 1) * SCREEN_COLUMNS * 2};
    }

    StillClock clock;

  private:
    std::array<std::uint8_t, PAGE_CELLS * 2> blank_{};
};

TEST_F(TimeSpecTest, prompt_shows_help_window_date_reminder_and_help_line_with_cursor_in_place) {
    // Without Enter the field is still being edited when the keys run out, which leaves the
    // complete prompt on the screen.
    EXPECT_EQ(step("+5"), -100);

    struct Line {
        int row;
        const char* text;
    };
    const Line help[] = {
        {6, "Type +0 or =0  for files created today (0-999) VALID."},
        {7, "+ is cummulative, all files n days ago until today."},
        {8, "= specifies all files n days ago only."},
        {10, ">10/01/91 to choose files SUBSEQUENT TO Oct 1, 1991."},
        {11, "<10/01/91 to choose files PRIOR TO Oct 1, 1991."},
        {12, "10/01/91-10/15/91 to choose files BETWEEN those dates."},
    };
    for (const Line& line : help) {
        EXPECT_EQ(text_at(line.row, 11, line.text), line.text) << dump();
        EXPECT_EQ(attribute_at(line.row, 11), ATTRIBUTE_HELP_TEXT) << "row " << line.row;
    }
    // Two opposite corners fix both place and size: rows 5 to 14 and columns 10 to 67 leave 8 by
    // 56 cells inside the frame.
    EXPECT_EQ(character_at(5, 10), 0xC9) << "double frame from row 5, column 10" << dump();
    EXPECT_EQ(character_at(14, 67), 0xBC) << "8 rows by 56 columns inside" << dump();
    EXPECT_EQ(attribute_at(5, 10), ATTRIBUTE_HELP_FRAME);
    EXPECT_EQ(text_at(9, 25, "PRESS ENTER FOR NO CHOICE"), "PRESS ENTER FOR NO CHOICE") << dump();
    EXPECT_EQ(attribute_at(9, 25), ATTRIBUTE_NO_CHOICE);

    EXPECT_EQ(text_at(24, 0, "Press the TAB bar to return to the Main Menu."),
              "Press the TAB bar to return to the Main Menu.");
    EXPECT_EQ(attribute_at(24, 0), ATTRIBUTE_HELP_LINE);

    // Columns 21 to 57 are the 37 cells inside the box, and the text with its leading space fills
    // them exactly.
    EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/2026 10:11:12") << dump();
    EXPECT_EQ(text_at(20, 21, "   Choose Time/Date Format Above!"),
              "   Choose Time/Date Format Above!");
    EXPECT_EQ(attribute_at(17, 22), ATTRIBUTE_BOX_TEXT);
    EXPECT_EQ(character_at(16, 20), 0xDA) << "single frame, rows 16-21, columns 20-58" << dump();
    EXPECT_EQ(character_at(21, 58), 0xD9) << dump();
    EXPECT_EQ(attribute_at(16, 20), ATTRIBUTE_DATE_FRAME);

    EXPECT_EQ(text_at(13, 11, "+5 "), "+5 ") << "typed at row 13, column 11" << dump();
    EXPECT_EQ(video().cursor_row, 13);
    // The field starts at column 11 and two characters were typed, so the cursor stands at 13.
    EXPECT_EQ(video().cursor_column, 13);
    EXPECT_TRUE(cursor_visible(video()));
    // The screen was blank when the step began, so the pattern in the rows above the help window
    // proves that the step drew the saved screen first.
    EXPECT_EQ(screen_rows(0, 4), saved_rows(0, 4)) << "the saved screen is behind the prompt";
}

// One accepted entry with the flags and day numbers expected in the filter, and some file days
// around its limits. An empty list of days leaves only the fields to be checked.
struct Accepted {
    const char* script;
    // A plus sets relative and cumulative, an equals sign relative alone, and a range sets
    // cumulative along with range.
    int relative, cumulative, after, before, range;
    int first_day, second_day;
    std::vector<std::pair<int, bool>> selected;  // file day, selected or not
};

TEST_F(TimeSpecTest, valid_specifications_fill_the_time_filter_and_select_their_days) {
    // These are days 4292 and 4306. A range leaves out both of its ends, so this one selects files
    // of days 4293 to 4305.
    const int OCT_1_91 = reference_day(1991, 10, 1);
    const int OCT_15_91 = reference_day(1991, 10, 15);
    // In a script "<<" types a single "<", since one alone opens the name of a key. Dates named
    // with ">" or "<" are not selected themselves, while "+n" takes in both its first day and
    // today. With "=12" only day 16950 is selected, 12 days before 16962. Two-digit years belong
    // to the 1900s, a colon may stand for a slash, and text after a second dash is ignored.
    const Accepted cases[] = {
        {"+0<Enter>",
         1,
         1,
         0,
         0,
         0,
         TODAY,
         0,
         {{TODAY - 1, false}, {TODAY, true}, {TODAY + 1, false}}},
        {"=0<Enter>",
         1,
         0,
         0,
         0,
         0,
         TODAY,
         0,
         {{TODAY - 1, false}, {TODAY, true}, {TODAY + 1, false}}},
        {"+999<Enter>",
         1,
         1,
         0,
         0,
         0,
         TODAY - 999,
         0,
         {{TODAY - 1000, false}, {TODAY - 999, true}, {TODAY, true}, {TODAY + 1, false}}},
        {"=12<Enter>",
         1,
         0,
         0,
         0,
         0,
         TODAY - 12,
         0,
         {{TODAY - 13, false}, {TODAY - 12, true}, {TODAY - 11, false}}},
        {">10/01/91<Enter>",
         0,
         0,
         1,
         0,
         0,
         OCT_1_91,
         0,
         {{OCT_1_91, false}, {OCT_1_91 + 1, true}, {TODAY, true}, {TODAY + 1, false}}},
        {">10:01/91<Enter>", 0, 0, 1, 0, 0, OCT_1_91, 0, {{OCT_1_91, false}, {OCT_1_91 + 1, true}}},
        {"<<10/01/91<Enter>",
         0,
         0,
         0,
         1,
         0,
         OCT_1_91,
         0,
         {{1, true}, {OCT_1_91 - 1, true}, {OCT_1_91, false}}},
        {"<<06/09/2026<Enter>", 0, 0, 0, 1, 0, TODAY, 0, {{TODAY - 1, true}, {TODAY, false}}},
        {"10/01/91-10/15/91<Enter>",
         0,
         1,
         0,
         0,
         1,
         OCT_1_91,
         OCT_15_91,
         {{OCT_1_91, false},
          {reference_day(1991, 10, 2), true},
          {reference_day(1991, 10, 14), true},
          {OCT_15_91, false}}},
        {"10/01/91-10/15/91-junk<Enter>", 0, 1, 0, 0, 1, OCT_1_91, OCT_15_91, {}},
        {">02/29/92<Enter>", 0, 0, 1, 0, 0, reference_day(1992, 2, 29), 0, {}},
        {">12/31/99<Enter>", 0, 0, 1, 0, 0, reference_day(1999, 12, 31), 0, {}},
        {">02/29/2000<Enter>", 0, 0, 1, 0, 0, reference_day(2000, 2, 29), 0, {}},
        {">1/1/80<Enter>", 0, 0, 1, 0, 0, 1, 0, {{1, false}, {2, true}}},
        {">01/01/1980<Enter>", 0, 0, 1, 0, 0, 1, 0, {}},
        {"01/01/2000-06/09/2026<Enter>",
         0,
         1,
         0,
         0,
         1,
         reference_day(2000, 1, 1),
         TODAY,
         {{TODAY - 1, true}, {TODAY, false}}},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.script);
        // Clears the filter and drops the windows of the previous case, so no flag can be carried
        // over into this one.
        fresh();
        EXPECT_EQ(step(c.script), 1) << dump();
        const TimeFilter& f = operation.time;
        EXPECT_EQ(operation.time_spec_chosen, 1);
        EXPECT_EQ(f.time_filter_on, 1);
        // The day of the entry is stored whatever its form; the relative forms are counted back
        // from it.
        EXPECT_EQ(f.today, TODAY);
        EXPECT_EQ(f.relative, c.relative);
        EXPECT_EQ(f.cumulative, c.cumulative);
        EXPECT_EQ(f.after, c.after);
        EXPECT_EQ(f.before, c.before);
        EXPECT_EQ(f.range, c.range);
        EXPECT_EQ(f.first_day, c.first_day);
        EXPECT_EQ(f.second_day, c.second_day);
        for (const auto& [file_day, selected] : c.selected) {
            // The filter is used just as the step left it, which ties the stored fields to the
            // files they pick.
            EXPECT_EQ(time_filter_selects(f, file_day), selected ? 1 : 0)
                << "file day " << file_day;
        }
        time_spec_close_windows();
        // The step returned with the date box still open; closing is a separate call and must
        // leave no window behind.
        EXPECT_EQ(top_window, nullptr) << "the windows were left to the caller";
    }
}

TEST_F(TimeSpecTest, relative_form_closes_the_help_window_and_leaves_the_date_box) {
    EXPECT_EQ(step("+3<Enter>"), 1);
    EXPECT_EQ(time_spec_help(), nullptr);
    // The saved rows are back where the help window stood, although the date box below is still
    // open.
    EXPECT_EQ(screen_rows(5, 14), saved_rows(5, 14)) << "help window gone" << dump();
    ASSERT_NE(time_spec_date_box(), nullptr);
    EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/2026 10:11:12");
    time_spec_close_windows();
    EXPECT_EQ(time_spec_date_box(), nullptr);
    // Row 24 is left out because it holds the help line.
    EXPECT_EQ(screen_rows(0, 23), saved_rows(0, 23)) << dump();
    EXPECT_EQ(heap_blocks_in_use(), 0u);
}

TEST_F(TimeSpecTest, wrong_formats_show_invalid_format_box) {
    // No script has a key for the message box, so each one stops there and the step returns no
    // result. At most three digits may follow a plus or an equals sign, and the last script has no
    // Enter because the full field ends the entry by itself.
    const char* const scripts[] = {
        "+1000<Enter>",       // five characters
        "+<Enter>",           // no digit
        "=12a<Enter>",        // a letter
        "10-01-91<Enter>",    // a range whose first date has no separators
        ">10/01/91/<Enter>",  // three separators
        "10/01/91<Enter>",    // a date with neither > nor < nor a second date
        ">10/x1/91<Enter>",
        ">10/01/91-10/15/91<Enter>",  // a single date ends at the end of the text
        "10/0a/91-10/15/91<Enter>",   // a letter before the "-"
        "10/01/91-10/15<Enter>",      // the second date has one separator
        ">123/01/91<Enter>",          // longer than the month's two digits
        ">10/001/91<Enter>",          // the day's
        ">10/01/1234567<Enter>",      // the year's six
        "*<Enter>",
        "+123456789012345678901234",  // 25 characters end the field by themselves
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        fresh();
        EXPECT_EQ(step(script), -100) << "waits on the message box" << dump();
        EXPECT_EQ(text_at(18, 20, "           INVALID FORMAT!"), "           INVALID FORMAT!")
            << dump();
        EXPECT_EQ(text_at(21, 20, "      Press any key to reselect"),
                  "      Press any key to reselect")
            << dump();
        EXPECT_EQ(time_spec_date_box(), nullptr) << "the date box is closed first";
        // Row 16 held the top frame of the date box, and the message text begins at row 18. The
        // saved row showing here means that the date box was really taken off the screen, not just
        // covered.
        EXPECT_EQ(screen_rows(16, 16), saved_rows(16, 16))
            << "no date box above the message" << dump();
    }
}

// A refused date and the two text rows of its error window, given without the padding that fills
// the rest of each row.
struct DateError {
    const char* script;
    std::string line_2;  // the message line, row 19
    std::string line_3;  // row 20, where a long message wraps
};

TEST_F(TimeSpecTest, date_errors_show_invalid_date_time_window_with_their_message) {
    // Messages about a second date have a 0xFF byte before the date. The literal is split after it
    // because a hex escape would otherwise swallow the digits that follow. 02/29/2100 is also
    // later than today but is reported as invalid, since 2100 is no leap year, so validity is
    // tested first. Two equal dates are refused like a reversed pair.
    const DateError cases[] = {
        {">02/29/91<Enter>", " Date 02/29/91 is invalid ", ""},
        {"<<02/29/91<Enter>", " Date 02/29/91 is invalid ", ""},
        {">02/29/2100<Enter>", " Date 02/29/2100 is invalid ", ""},
        {">01/15/79<Enter>", " Date before 01/01/80 ", ""},
        {">01/15/1979<Enter>", " Date before 01/01/80 ", ""},
        {">06/10/2026<Enter>", " Date 06/10/2026 is later than system date ", ""},
        {"<<06/10/2026<Enter>", " Date 06/10/2026 is later than system date ", ""},
        {"06/10/2026-06/11/2026<Enter>", " Date 06/10/2026 is later than system date ", ""},
        {"02/29/91-10/01/91<Enter>", " Date 02/29/91 is invalid ", ""},
        {"01/15/79-10/01/91<Enter>", " Date before 01/01/80 ", ""},
        {"10/01/91-01/15/79<Enter>", " Date before 01/01/80 ", ""},
        {"10/01/91-02/29/91<Enter>",
         " Date \xff"
         "02/29/91 is invalid ",
         ""},
        {"06/01/2026-06/10/2026<Enter>",
         " Date \xff"
         "06/10/2026 is later than system date",
         ""},
        {"10/15/91-10/01/91<Enter>", " 1st Date 10/15/91 later than 2nd Date",
         "\xff"
         "10/01/91 "},
        {"10/01/91-10/01/91<Enter>", " 1st Date 10/01/91 later than 2nd Date",
         "\xff"
         "10/01/91 "},
    };
    for (const DateError& c : cases) {
        SCOPED_TRACE(c.script);
        fresh();
        EXPECT_EQ(step(c.script), -100) << "waits on the error window" << dump();
        EXPECT_EQ(row_text(17, 18, 60), "            INVALID DATE/TIME!" + std::string(13, ' '))
            << dump();
        // The window is 43 columns wide inside, 18 to 60. The message about 06/10/2026 fills them
        // exactly with its final space; with the extra 0xFF the same text fills them without it.
        // The text about a first and a second date needs 48 and wraps.
        EXPECT_EQ(row_text(19, 18, 60), c.line_2 + std::string(43 - c.line_2.size(), ' '))
            << dump();
        EXPECT_EQ(row_text(20, 18, 60), c.line_3 + std::string(43 - c.line_3.size(), ' '))
            << dump();
        EXPECT_EQ(row_text(21, 18, 60), "    Press any key to reselect date/time    ") << dump();
        EXPECT_EQ(character_at(16, 17), 0xDA) << "single frame, rows 16-22, columns 17-61";
        EXPECT_EQ(character_at(22, 61), 0xD9) << dump();
        EXPECT_EQ(attribute_at(16, 17), ATTRIBUTE_ERROR_FRAME);
        EXPECT_EQ(attribute_at(19, 18), ATTRIBUTE_BOX_TEXT);
        // The cleared 45 columns are those that the line about the TAB bar occupied.
        EXPECT_EQ(row_text(24, 0, 44), std::string(45, ' ')) << "the status line is cleared";
    }
}

TEST_F(TimeSpecTest, a_date_later_than_today_also_closes_the_help_window) {
    EXPECT_EQ(step(">06/10/2026<Enter>"), -100);
    // The help window is already gone while the error window still waits for its key, not only
    // when the step asks again.
    EXPECT_EQ(time_spec_help(), nullptr);
    EXPECT_EQ(screen_rows(5, 14), saved_rows(5, 14)) << dump();
}

TEST_F(TimeSpecTest, after_each_message_the_step_asks_again_from_the_saved_screen) {
    // Four entries are refused, for their format, an impossible date, a date before 1980 and a
    // reversed range. Each x dismisses the message, and the fifth entry is accepted.
    EXPECT_EQ(step("+<Enter>x>02/29/91<Enter>x>01/15/79<Enter>x10/15/91-10/01/"
                   "91<Enter>x=3<Enter>"),
              1)
        << dump();
    EXPECT_EQ(operation.time.relative, 1);
    EXPECT_EQ(operation.time.cumulative, 0);
    // The refused range came just before, so a flag it had set would still show here if an attempt
    // did not start from a cleared filter.
    EXPECT_EQ(operation.time.range, 0) << "each attempt starts cleared";
    EXPECT_EQ(operation.time.first_day, TODAY - 3);
    EXPECT_EQ(operation.time_spec_text, "=3");
    time_spec_close_windows();
    EXPECT_EQ(top_window, nullptr);
    // Counts blocks after five attempts, so even a single window left over by one of them would
    // show.
    EXPECT_EQ(heap_blocks_in_use(), 0u) << "every attempt's windows and boxes were freed";
    EXPECT_EQ(screen_rows(0, 23), saved_rows(0, 23)) << dump();
}

TEST_F(TimeSpecTest, esc_and_tab_anywhere_leave_with_0_and_no_specification) {
    struct Leave {
        const char* script;
        int esc;
        int tab;
    };
    // Covers leaving at an empty field, in the middle of a relative entry or a date, and at the
    // second prompt after a refused entry.
    const Leave cases[] = {
        {"<Esc>", 1, 0}, {"+1<Esc>", 1, 0},    {"10/01/91-10<Esc>", 1, 0},
        {"<Tab>", 0, 1}, {">10/0<Tab>", 0, 1}, {"+<Enter>x<Esc>", 1, 0},  // after a message too
    };
    for (const Leave& c : cases) {
        SCOPED_TRACE(c.script);
        fresh();
        // Starts with values the step would not set itself, so the checks below fail unless both
        // flags are cleared and then set anew.
        wizard.esc_pressed = 5;  // cleared when the step starts
        wizard.tab_pressed = 5;
        EXPECT_EQ(step(c.script), 0) << dump();
        EXPECT_EQ(wizard.esc_pressed, c.esc);
        EXPECT_EQ(wizard.tab_pressed, c.tab);
        EXPECT_EQ(operation.time_spec_chosen, 0);
        EXPECT_EQ(operation.time.time_filter_on, 0);
        // Called after leaving as well, whatever windows the step may have closed already.
        time_spec_close_windows();
    }
}

TEST_F(TimeSpecTest, both_modes_give_0_for_esc_and_tab_and_1_otherwise) {
    struct Way {
        const char* script;
        int result;
        int esc;
        int tab;
    };
    // Enter alone gives 1 like an accepted entry, so the result tells only whether the step was
    // left, not whether there is a specification.
    const Way ways[] = {
        {"<Esc>", 0, 1, 0},   {"<Tab>", 0, 0, 1},          {"=3<Enter>", 1, 0, 0},
        {"<Enter>", 1, 0, 0}, {"+<Enter>x<Tab>", 0, 0, 1},
    };
    for (const StepMode mode : {STEP_FORWARD, STEP_REPLAY}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.script) + (mode == STEP_FORWARD ? " forward" : " replay"));
            fresh();
            // fresh does not reset the wizard record, so each way starts it from its defaults
            // here.
            wizard = WizardState{};
            // A value that is not a result, so the check below proves that the step wrote its own.
            wizard.step_result = -1;
            wizard.esc_pressed = 3;
            // Set to 1 and expected to be 1 afterwards, which would catch a step that cleared the
            // flag of another one.
            wizard.back_from_drive = 1;
            EXPECT_EQ(step(way.script, mode), way.result) << dump();
            EXPECT_EQ(wizard.step_result, way.result) << "the result is left for the wizard";
            EXPECT_EQ(wizard.esc_pressed, way.esc);
            EXPECT_EQ(wizard.tab_pressed, way.tab);
            EXPECT_EQ(wizard.back_from_drive, 1) << "the step has no back flag of its own";
            time_spec_close_windows();
        }
    }
}

TEST_F(TimeSpecTest, empty_entry_is_no_specification) {
    // Left over from an imagined earlier choice; an empty entry has to set it back to 0.
    operation.time_spec_chosen = 2;
    EXPECT_EQ(step("<Enter>"), 1);
    EXPECT_EQ(operation.time_spec_chosen, 0);
    EXPECT_EQ(operation.time.time_filter_on, 0);
    // Today is filled in even though the filter stays off.
    EXPECT_EQ(operation.time.today, TODAY);
    EXPECT_EQ(wizard.esc_pressed + wizard.tab_pressed, 0);
    TimeFilter off = operation.time;
    // Any day would do here, because a filter that is off selects a file without looking at its
    // date.
    EXPECT_EQ(time_filter_selects(off, 12345), 1) << "no date test while the filter is off";
}

TEST(DayNumber, of_a_directory_entry_reads_the_packed_date) {
    const auto packed = [](int y, int m, int d) {
        // The year since 1980 is in the top seven bits, the month in the next four and the day in
        // the lowest five. For 2 October 1991 that is 5632 + 320 + 2 = 5954.
        return static_cast<std::uint16_t>((y - 1980) << 9 | m << 5 | d);
    };
    EXPECT_EQ(day_number_of_entry(packed(1980, 1, 1)), 1);
    EXPECT_EQ(day_number_of_entry(packed(1991, 10, 2)), reference_day(1991, 10, 2));
    // The last date the format can hold, as seven bits end at 1980 + 127.
    EXPECT_EQ(day_number_of_entry(packed(2107, 12, 31)), reference_day(2107, 12, 31));
}

TEST(DayNumber, today_comes_from_the_host_clock) {
    StillClock clock;
    // The day after 28 February, since 2100 has no 29th. A count that took each fourth year as a
    // leap year would be one too high.
    clock.time = local_time(2100, 3, 1, 0, 0, 0);
    set_host_clock(&clock);
    EXPECT_EQ(day_number_today(), reference_day(2100, 3, 1));
    // The clock is a local variable and there is no fixture to remove it, so it is taken out
    // before it goes out of scope. The check above is an EXPECT, so this line is reached even when
    // that check fails.
    set_host_clock(nullptr);
}

}  // namespace
