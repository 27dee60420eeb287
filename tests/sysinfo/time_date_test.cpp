/*
 * Runs the clock display and the time and date entry dialogs against a virtual screen, a scripted
 * keyboard and a clock that only records. The fixture paints a pattern and keeps a copy; a test
 * then queues keys, runs a dialog until it returns or wants a key the script lacks, and checks
 * screen cells, recorded clock calls and the globals the dialogs share. A run that stops for want
 * of keys leaves its boxes open, so restart() has to come between two cases. The last test needs
 * no screen and checks the setting functions' range limits directly.
 */
#include "sysinfo/time_date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/video_memory.h"
#include "platform/host/heap.h"
#include "platform/host/host_clock.h"
#include "screen/colours.h"
#include "screen/cursor.h"
#include "screen/screen_control.h"
#include "screen/text_output.h"
#include "support/virtual_session.h"
#include "ui/window_stack.h"

namespace {

using namespace std::chrono;

// c_encoding() counts from Sunday as 0, so 1992-06-09, a Tuesday, gives 2. The date has to be a
// real one, which holds in set_date because impossible dates are refused before the clock is
// asked.
int weekday_of(int y, int m, int d) {
    return static_cast<int>(
        weekday{sys_days{year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)}}}
            .c_encoding());
}

// A clock that stands still, records what it is asked to set and, when it
// accepts, shows the new value from then on.
struct RecordingClock : HostClock {
    LocalTime time;
    // Any value but CLOCK_SET turns both setters into refusals that return it, hand over
    // refusal_reason and leave time as it was.
    int result = CLOCK_SET;
    std::string refusal_reason;
    // Holds refused requests too, since each setter records before it looks at result; a test can
    // therefore tell a request the host refused from one that did not reach the clock.
    std::vector<std::string> calls;

    LocalTime now() override { return time; }
    int set_time(int hours, int minutes, int seconds, int hundredths,
                 std::string& reason) override {
        char call[40];
        std::snprintf(call, sizeof call, "time %02d:%02d:%02d.%02d", hours, minutes, seconds,
                      hundredths);
        calls.push_back(call);
        if (result != CLOCK_SET) {
            reason = refusal_reason;
            return result;
        }
        time.hours = hours;
        time.minutes = minutes;
        time.seconds = seconds;
        time.hundredths = hundredths;
        return CLOCK_SET;
    }
    int set_date(int y, int m, int d, std::string& reason) override {
        char call[40];
        std::snprintf(call, sizeof call, "date %04d-%02d-%02d", y, m, d);
        calls.push_back(call);
        if (result != CLOCK_SET) {
            reason = refusal_reason;
            return result;
        }
        time.year = y;
        time.month = m;
        time.day = d;
        // The screen takes the day name from the clock, so the weekday has to follow the date:
        // setting 1980-06-09 must turn Tue into Mon.
        time.weekday = weekday_of(y, m, d);
        return CLOCK_SET;
    }
};

constexpr std::uint8_t ATTRIBUTE_BOX_TEXT = 0x0F;     // white on black
constexpr std::uint8_t ATTRIBUTE_DATE_FRAME = 0x18;   // dark grey on blue
constexpr std::uint8_t ATTRIBUTE_ENTRY_FRAME = 0x1E;  // yellow on blue
// Background 8 has the top bit set, which text hardware can take as blinking instead; SetUp turns
// on bright backgrounds so that it counts as a colour.
constexpr std::uint8_t ATTRIBUTE_ERROR_FRAME = 0x80;  // black on dark grey
constexpr std::uint8_t ATTRIBUTE_HELP_BLANK = 0x77;   // grey on grey

const std::string INVALID_DATE_TIME = "            INVALID DATE/TIME!";
const std::string INVALID_FORMAT = "           INVALID FORMAT!";
const std::string PRESS_ANY_KEY = "     Press any key to continue";
const std::string REMINDER = "   Choose Time/Date Format Above!";

// Fills up to the width of the row range being compared, blanks included. A longer text would be
// cut by resize, so width must not be less than the text's length.
std::string padded(std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
}

enum class Mode { time, date };

class TimeDateTest : public VirtualScreenTest {
  protected:
    void SetUp() override {
        VirtualScreenTest::SetUp();
        time_date_reference = {};
        info_box = nullptr;
        set_host_clock(&clock);
        set_bright_backgrounds(1);
        paint_screen(0, 7, 1);
        // Every cell differs from its neighbours, so a misplaced restore shows.
        for (int row = 0; row < SCREEN_ROWS; ++row) {
            for (int column = 0; column < SCREEN_COLUMNS; ++column) {
                set_cursor(row, column);
                // Row 1, column 2 gets '!' + 9, which is '*'. The remainder keeps the characters
                // between '!' and 'z', and the 7 added per row makes cells above one another
                // differ.
                put_cell('!' + (row * 7 + column) % 90, (row + column) % 16, (row * 3) % 16);
            }
        }
        // Taken before restart(), which copies it back into video memory.
        before = page0();
        restart();
    }
    // A fresh start: what a stopped dialog left open is dropped, the clock is
    // back at its time and the screen as it was.
    void restart() {
        // Keys left over mean that the dialog ended earlier than the case expected; the next case
        // would read them as its own.
        EXPECT_EQ(terminal.keys_left(), 0u) << "the script was used up";
        // The heap is emptied and the pointers into it are cleared right after, so that no later
        // close follows a pointer to a window that is gone.
        heap_reset();
        top_window = nullptr;
        info_box = nullptr;
        time_date_reference = {};
        // Replaces the contents and not the object, so the registered address stays good. It also
        // sets result back to CLOCK_SET, so a test that wants refusals has to set it again after
        // each restart().
        clock = RecordingClock{};
        clock.time = {1992, 6, 9, weekday_of(1992, 6, 9), 23, 16, 42, 0};
        std::copy(before.begin(), before.end(), video().memory.begin());
    }
    void TearDown() override {
        set_host_clock(nullptr);
        time_date_reference = {};
        info_box = nullptr;
        VirtualScreenTest::TearDown();
    }

    // Both rows are included, hence the + 1: page0(7, 14) gives eight rows at two bytes a cell,
    // character and attribute, so a wrong colour shows as well as a wrong character.
    std::vector<std::uint8_t> page0(int from_row = 0, int to_row = SCREEN_LAST_ROW) const {
        return {video().memory.begin() + from_row * SCREEN_COLUMNS * 2,
                video().memory.begin() + (to_row + 1) * SCREEN_COLUMNS * 2};
    }
    std::vector<std::uint8_t> before_rows(int from_row, int to_row) const {
        return {before.begin() + from_row * SCREEN_COLUMNS * 2,
                before.begin() + (to_row + 1) * SCREEN_COLUMNS * 2};
    }

    // Runs the dialog; true when it ended by itself, false when it waited
    // for a key the script did not have.
    bool dialog(Mode mode, std::string_view script) {
        type(script);
        const RunOutcome outcome = run(mode == Mode::time ? set_system_time : set_system_date);
        EXPECT_FALSE(outcome.ended) << "the dialog ended the program" << dump();
        return !outcome.keys_used_up;
    }

    // Interior rows 17-21 of a box or window at rows 16-22, columns 17-61.
    std::string lower_box_line(int line) const { return row_text(17 + line, 18, 60); }

    RecordingClock clock;
    std::vector<std::uint8_t> before;
};

TEST_F(TimeDateTest, show_time_date_waits_for_a_key_then_puts_the_whole_screen_back) {
    type("x");
    const RunOutcome outcome = run(show_time_date);
    EXPECT_FALSE(outcome.keys_used_up) << "one key closes it";
    EXPECT_EQ(page0(), before) << dump();
    EXPECT_EQ(info_box, nullptr);
    EXPECT_EQ(heap_blocks_in_use(), 0u);
}

TEST_F(TimeDateTest, show_time_date_shows_day_name_date_and_time_in_its_box) {
    // With no keys queued the run stops at the wait, which leaves the box on the screen to be
    // examined.
    const RunOutcome outcome = run(show_time_date);
    ASSERT_TRUE(outcome.keys_used_up) << "waits for a key" << dump();
    EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/1992 23:16:42") << dump();
    EXPECT_EQ(row_text(20, 21, 57), padded(PRESS_ANY_KEY, 37)) << dump();
    EXPECT_EQ(character_at(16, 20), 0xDA) << "single frame, rows 16-21, columns 20-58" << dump();
    EXPECT_EQ(character_at(21, 58), 0xD9) << dump();
    EXPECT_EQ(attribute_at(16, 20), ATTRIBUTE_DATE_FRAME);
    EXPECT_EQ(attribute_at(17, 21), ATTRIBUTE_BOX_TEXT);
    EXPECT_EQ(attribute_at(19, 40), ATTRIBUTE_BOX_TEXT) << "the interior is white on black";
}

// Either flag makes show_time_date return at once with the box still open, so the caller has to
// close info_box, as the loop does. Only the time flag is cleared; the date flag is left for the
// caller.
TEST_F(TimeDateTest, reference_mode_leaves_the_box_open_with_the_reminder_and_returns) {
    struct Case {
        TimeDateReference flags;
        TimeDateReference after;
    };
    const Case cases[] = {
        {{1, 0}, {0, 0}},
        {{0, 1}, {0, 1}},  // only the first flag is cleared
        {{1, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags.time << c.flags.date);
        restart();
        time_date_reference = c.flags;
        const RunOutcome outcome = run(show_time_date);
        EXPECT_FALSE(outcome.keys_used_up) << "no key is awaited";
        ASSERT_NE(info_box, nullptr);
        EXPECT_EQ(row_text(20, 21, 57), padded(REMINDER, 37)) << dump();
        EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/1992 23:16:42");
        EXPECT_EQ(time_date_reference.time, c.after.time);
        EXPECT_EQ(time_date_reference.date, c.after.date);
        popup_close(info_box);
        info_box = nullptr;
        EXPECT_EQ(page0(), before) << "the caller's close puts the screen back" << dump();
    }
}

TEST_F(TimeDateTest, entry_window_shows_its_mode_over_the_reminder_box) {
    struct Case {
        Mode mode;
        const char* heading;
        const char* example;
        std::uint8_t interior;
    };
    // The interior byte tells the modes apart: 0x13 is cyan on blue for time, 0x31 the reverse for
    // date.
    const Case cases[] = {
        {Mode::time, "               ENTER TIME", "Example: 23:16:42 (Hour:Min:Sec 24hr Clock)",
         0x13},
        {Mode::date, "               ENTER DATE", "Example: 06-09-92 (Month-Day-Year)", 0x31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        restart();
        // Two characters and no Enter keep the entry open, so both boxes are still up for the
        // checks.
        EXPECT_FALSE(dialog(c.mode, "12")) << "waits for the rest of the entry";
        EXPECT_EQ(row_text(8, 18, 60), padded(c.heading, 43)) << dump();
        EXPECT_EQ(row_text(9, 18, 60), padded(c.example, 43)) << dump();
        EXPECT_EQ(row_text(11, 18, 60), padded("     Press the ENTER key when finished", 43));
        EXPECT_EQ(row_text(13, 18, 20), "12 ") << "typed on the entry's last line" << dump();
        EXPECT_EQ(video().cursor_row, 13);
        EXPECT_EQ(video().cursor_column, 20);
        EXPECT_TRUE(cursor_visible(video()));
        EXPECT_EQ(character_at(7, 17), 0xDA) << "single frame, rows 7-14, columns 17-61";
        EXPECT_EQ(character_at(14, 61), 0xD9) << dump();
        EXPECT_EQ(attribute_at(7, 17), ATTRIBUTE_ENTRY_FRAME);
        EXPECT_EQ(attribute_at(8, 18), c.interior);
        EXPECT_EQ(row_text(20, 21, 57), padded(REMINDER, 37)) << "the reference box" << dump();
        EXPECT_EQ(time_date_reference.time, 0) << "cleared by show_time_date";
        // The date flag outlives show_time_date, which clears only the time flag; by the end of
        // the dialog it must be 0 as well, as the tests of finished entries check.
        EXPECT_EQ(time_date_reference.date, c.mode == Mode::date ? 1 : 0);
    }
}

struct Accepted {
    Mode mode;
    const char* script;
    const char* call;
    const char* shown;  // the clock shown afterwards
};

// A time is set one second later than typed, so 23:16:42 asks for 23:16:43, and an empty last
// field counts as 0, so 9:5: gives 09:05:01. Separators may be mixed. A two-digit year has 1900
// added, 92 becoming 1992. Ten characters fill the entry and end it without Enter, which is why
// 06/09/1992 has none.
TEST_F(TimeDateTest, accepted_entries_set_the_clock_and_show_it) {
    const Accepted cases[] = {
        {Mode::time, "23:16:42<Enter>", "time 23:16:43.00",
         " System Date: Tue 06/09/1992 23:16:43"},
        {Mode::time, "9:5:<Enter>", "time 09:05:01.00", " System Date: Tue 06/09/1992 09:05:01"},
        {Mode::time, "23-16-42<Enter>", "time 23:16:43.00",
         " System Date: Tue 06/09/1992 23:16:43"},
        {Mode::time, "0/0\\58<Enter>", "time 00:00:59.00", " System Date: Tue 06/09/1992 00:00:59"},
        {Mode::date, "06-09-92<Enter>", "date 1992-06-09", " System Date: Tue 06/09/1992 23:16:42"},
        {Mode::date, "06/09/1992", "date 1992-06-09", " System Date: Tue 06/09/1992 23:16:42"},
        {Mode::date, "06-09-1980", "date 1980-06-09", " System Date: Mon 06/09/1980 23:16:42"},
        {Mode::date, "06-09-80<Enter>", "date 1980-06-09", " System Date: Mon 06/09/1980 23:16:42"},
        {Mode::date, "06:09:92<Enter>", "date 1992-06-09", " System Date: Tue 06/09/1992 23:16:42"},
        {Mode::date, "2/29/96<Enter>", "date 1996-02-29", " System Date: Thu 02/29/1996 23:16:42"},
        {Mode::date, "12-31-2099", "date 2099-12-31", " System Date: Thu 12/31/2099 23:16:42"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.script);
        restart();
        EXPECT_FALSE(dialog(c.mode, c.script)) << "waits on the clock shown afterwards";
        EXPECT_EQ(clock.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(row_text(17, 21, 57), c.shown) << dump();
        EXPECT_EQ(row_text(20, 21, 57), padded(PRESS_ANY_KEY, 37)) << dump();
        EXPECT_EQ(time_date_reference.time + time_date_reference.date, 0);
        EXPECT_EQ(row_text(24, 0, 44), std::string(45, ' ')) << "prompt line blanked";
        EXPECT_EQ(attribute_at(24, 0), ATTRIBUTE_HELP_BLANK);
    }
}

TEST_F(TimeDateTest, after_the_clock_is_shown_a_key_ends_the_dialog_leaving_the_screen) {
    EXPECT_TRUE(dialog(Mode::time, "23:16:42<Enter>x"));
    // Row 24 is left out because an accepted entry blanks the prompt line there.
    EXPECT_EQ(page0(0, 23), before_rows(0, 23)) << dump();
    EXPECT_EQ(top_window, nullptr);
    EXPECT_EQ(info_box, nullptr);
    EXPECT_EQ(heap_blocks_in_use(), 0u);
    EXPECT_FALSE(cursor_visible(video()));
}

struct Entry {
    Mode mode;
    const char* script;
};

TEST_F(TimeDateTest, values_the_clock_refuses_show_invalid_date_time_and_ask_again) {
    // These have a valid form but values out of range, and they are stopped before the clock is
    // asked. 79 becomes 1979, just before the first accepted year 1980; 100 is not below 100, so
    // it stays the year 100.
    const Entry cases[] = {
        {Mode::time, "23:16:59<Enter>"},  // 60 seconds once one is added
        {Mode::time, "24:00:00<Enter>"},
        {Mode::time, "12:60:00<Enter>"},
        {Mode::time, "1:2:123456"},  // six digits fit the third field
        {Mode::date, "02-29-91<Enter>"},
        {Mode::date, "02-29-2100"},
        {Mode::date, "13-01-92<Enter>"},
        {Mode::date, "06-00-92<Enter>"},
        {Mode::date, "06-09-79<Enter>"},
        {Mode::date, "06-09-1979"},
        {Mode::date, "06-09-2100"},
        {Mode::date, "06-09-100<Enter>"},  // only a year below 100 gets 1900 added
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(c.script);
        restart();
        EXPECT_FALSE(dialog(c.mode, c.script)) << "waits on the message";
        // front() is evaluated only when the expectation fails, that is when calls has an entry,
        // so it is not reached with an empty vector.
        EXPECT_TRUE(clock.calls.empty()) << clock.calls.front();
        EXPECT_EQ(lower_box_line(0), padded(INVALID_DATE_TIME, 43)) << dump();
        EXPECT_EQ(lower_box_line(2), padded("", 43)) << dump();
        EXPECT_EQ(lower_box_line(4), padded("    Press any key to reselect date/time ", 43));
        EXPECT_EQ(attribute_at(16, 17), ATTRIBUTE_ERROR_FRAME);

        // The same script with one more key: it dismisses the message, and the dialog must open a
        // new entry instead of returning.
        restart();
        EXPECT_FALSE(dialog(c.mode, std::string(c.script) + "x"));
        EXPECT_EQ(row_text(20, 21, 57), padded(REMINDER, 37)) << "asked again" << dump();
        EXPECT_EQ(row_text(13, 18, 28), padded("", 11)) << "with an empty entry" << dump();
    }
}

TEST_F(TimeDateTest, wrong_formats_show_invalid_format_and_set_nothing) {
    // Form comes before value: two separators, digits only, at most two digits in each of the
    // first two fields and six in the last. 12:345:00 is therefore a wrong format, not a minute
    // out of range, and 1::1234567 fails for its seventh digit.
    const Entry cases[] = {
        {Mode::time, "12:30<Enter>"},      // one separator
        {Mode::time, "a2:30:00<Enter>"},   // not a digit first
        {Mode::time, "12:3x:00<Enter>"},   // a letter in a field
        {Mode::time, "12:30:00:1"},        // three separators
        {Mode::time, ":12:30<Enter>"},     // a separator first
        {Mode::time, "123:45:00<Enter>"},  // the first field holds two digits
        {Mode::time, "12:345:00<Enter>"},  // so does the second
        {Mode::time, "1::1234567"},        // the third six
        {Mode::time, "12345678::"},        // eight digits in a ten-character entry
        {Mode::date, "06-09<Enter>"},     {Mode::date, "0609-92-<Enter>"},
        {Mode::date, "06-09-9 2<Enter>"},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(c.script);
        restart();
        EXPECT_FALSE(dialog(c.mode, c.script)) << "waits on the message";
        EXPECT_TRUE(clock.calls.empty()) << clock.calls.front();
        EXPECT_EQ(row_text(18, 20, 57), padded(INVALID_FORMAT, 38)) << dump();
        EXPECT_EQ(row_text(21, 20, 57), padded("      Press any key to reselect", 38)) << dump();
        EXPECT_EQ(row_text(20, 21, 57).find("Choose"), std::string::npos)
            << "the reference box is closed first" << dump();
    }
}

// Enter alone keeps the current value: no request and no message, but the clock box still comes up
// and waits for a key.
TEST_F(TimeDateTest, empty_entry_sets_nothing_and_shows_the_clock) {
    EXPECT_FALSE(dialog(Mode::date, "<Enter>"));
    EXPECT_TRUE(clock.calls.empty());
    EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/1992 23:16:42");
    EXPECT_EQ(row_text(20, 21, 57), padded(PRESS_ANY_KEY, 37)) << dump();
    EXPECT_EQ(page0(7, 14), before_rows(7, 14)) << "the entry window is closed" << dump();
    EXPECT_EQ(time_date_reference.date, 0);
}

// Unlike a finished entry, a cancelled one must leave row 24 as it was, so the whole page is
// compared. A partly typed entry is dropped without a format message.
TEST_F(TimeDateTest, esc_and_tab_end_the_dialog_at_once) {
    const Entry cases[] = {
        {Mode::time, "<Esc>"},
        {Mode::time, "12:<Esc>"},
        {Mode::date, "<Tab>"},
        {Mode::date, "06-0<Tab>"},
    };
    for (const Entry& c : cases) {
        SCOPED_TRACE(c.script);
        restart();
        EXPECT_TRUE(dialog(c.mode, c.script)) << "no further box waits" << dump();
        EXPECT_TRUE(clock.calls.empty());
        EXPECT_EQ(page0(), before) << dump();
        EXPECT_EQ(time_date_reference.time + time_date_reference.date, 0)
            << "a later TIME, DATE must not run as a reminder";
        EXPECT_EQ(info_box, nullptr);
        EXPECT_EQ(top_window, nullptr);
        EXPECT_EQ(heap_blocks_in_use(), 0u);
    }
}

// A refusal by the host is not a wrong entry: the request, with its added second, is on record,
// and the box gives the reason instead of offering another try.
TEST_F(TimeDateTest, a_clock_the_host_may_not_set_gets_a_box_saying_so_and_why) {
    clock.result = CLOCK_NOT_PERMITTED;
    clock.refusal_reason = "Only an administrator may set the clock.";
    EXPECT_FALSE(dialog(Mode::time, "12:00:00<Enter>"));
    EXPECT_EQ(clock.calls, std::vector<std::string>{"time 12:00:01.00"});
    EXPECT_EQ(lower_box_line(0), padded("        THE CLOCK COULD NOT BE SET!", 43)) << dump();
    EXPECT_EQ(lower_box_line(2), padded(" Only an administrator may set the clock.", 43)) << dump();
    EXPECT_EQ(lower_box_line(4), padded("         Press any key to continue", 43)) << dump();
    EXPECT_EQ(character_at(16, 17), 0xDA) << dump();
    EXPECT_EQ(character_at(22, 61), 0xD9) << dump();
    EXPECT_EQ(attribute_at(17, 18), ATTRIBUTE_BOX_TEXT);
    EXPECT_EQ(dump().find("INVALID"), std::string::npos) << dump();
}

// Run three times with one key more each time: none stops at the refusal box, x leads on to the
// unchanged clock, and y closes that and ends the dialog.
TEST_F(TimeDateTest, after_the_refusal_box_the_dialog_ends_showing_the_unchanged_clock) {
    clock.result = CLOCK_NOT_PERMITTED;
    clock.refusal_reason = "The host's policy forbids changing the system clock here.";
    EXPECT_FALSE(dialog(Mode::date, "01-02-2003"));
    EXPECT_EQ(lower_box_line(2), padded(" The host's policy forbids changing the", 43))
        << "a long reason wraps" << dump();
    EXPECT_EQ(lower_box_line(3), padded(" system clock here.", 43)) << dump();

    restart();
    clock.result = CLOCK_NOT_PERMITTED;
    EXPECT_FALSE(dialog(Mode::date, "01-02-2003x"));
    EXPECT_EQ(row_text(17, 21, 57), " System Date: Tue 06/09/1992 23:16:42") << dump();
    EXPECT_EQ(row_text(20, 21, 57), padded(PRESS_ANY_KEY, 37)) << dump();
    EXPECT_EQ(page0(7, 14), before_rows(7, 14)) << "the entry window is closed" << dump();

    restart();
    clock.result = CLOCK_NOT_PERMITTED;
    EXPECT_TRUE(dialog(Mode::date, "01-02-2003xy"));
    EXPECT_EQ(clock.calls, std::vector<std::string>{"date 2003-01-02"}) << "asked once";
    EXPECT_EQ(page0(0, 23), before_rows(0, 23)) << dump();
    EXPECT_EQ(time_date_reference.time + time_date_reference.date, 0);
}

// A result of 0 means set, -1 refused. Each refused row breaks a single limit, while the accepted
// ones include the limits themselves: 1980 and 2099, 99 hundredths, and 29 February 2000, a leap
// year because 400 divides it. There is no fixture here, so the test registers its own clock and
// must unregister it before the local object is gone.
TEST(DosSetClock, refuses_what_dos_refuses_before_asking_the_clock) {
    RecordingClock clock;
    set_host_clock(&clock);
    std::string reason;
    struct Time {
        int h, m, s, hs, result;
    };
    const Time times[] = {{0, 0, 0, 0, 0},    {23, 59, 59, 99, 0}, {24, 0, 0, 0, -1},
                          {-1, 0, 0, 0, -1},  {0, 60, 0, 0, -1},   {0, 0, 60, 0, -1},
                          {0, 0, 0, 100, -1}, {0, -1, 0, 0, -1}};
    for (const Time& t : times) {
        EXPECT_EQ(dos_set_time(t.h, t.m, t.s, t.hs, reason), t.result)
            << t.h << ":" << t.m << ":" << t.s << "." << t.hs;
    }
    struct Date {
        int y, m, d, result;
    };
    const Date dates[] = {{1980, 1, 1, 0},    {2099, 12, 31, 0}, {2000, 2, 29, 0},
                          {1979, 12, 31, -1}, {2100, 1, 1, -1},  {1991, 2, 29, -1},
                          {1992, 4, 31, -1},  {1992, 0, 1, -1},  {1992, 13, 1, -1},
                          {1992, 1, 0, -1}};
    for (const Date& d : dates) {
        EXPECT_EQ(dos_set_date(d.y, d.m, d.d, reason), d.result) << d.y << "-" << d.m << "-" << d.d;
    }
    // Two times and three dates are accepted; the refused rows must not add to calls.
    EXPECT_EQ(clock.calls.size(), 5u) << "only accepted values reach the clock";
    set_host_clock(nullptr);
}

}  // namespace
