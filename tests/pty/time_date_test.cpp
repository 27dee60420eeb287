// The clock's menu items in the real binary: TIME, DATE shows this machine's
// date and time, and TIME (SET) run without the right to set the clock shows
// why it could not be set. No test here can set the clock.

#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

// The clock is read twice, by the program for its line and by the test after the line appears, so
// some drift is normal: 23:16:42 shown against 23:17:10 differs by 28 and passes. A wrong time
// zone, off by 3600 for one hour, still fails.
constexpr long CLOCK_TOLERANCE_SECONDS = 60;

// The test's own zone goes to the child, so both read the same local time.
PtyOptions options_with_zone(std::vector<std::string> argv = {DW_BINARY}) {
    PtyOptions options;
    options.argv = std::move(argv);
    // An unset TZ adds no entry. An empty value put in its place would mean UTC to the C library,
    // not the system's own zone.
    if (const char* zone = std::getenv("TZ")) options.env["TZ"] = zone;
    return options;
}

// The moment a " System Date: Tue 06/09/1992 23:16:42" line shows, with the
// day name checked against the date.
std::optional<time_t> shown_moment(const std::string& row, std::string& problem) {
    const std::size_t at = row.find("System Date: ");
    char day_name[4] = {};
    int month = 0, day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    // The npos test must come first, because it keeps sscanf from reading at an offset outside the
    // row. All seven conversions have to succeed, and %3s fills at most the four bytes of day_name
    // with its terminator. %d reads "09" as decimal 9.
    if (at == std::string::npos ||
        std::sscanf(row.c_str() + at, "System Date: %3s %d/%d/%d %d:%d:%d", day_name, &month, &day,
                    &year, &hours, &minutes, &seconds) != 7) {
        problem = "no date line in \"" + row + "\"";
        return std::nullopt;
    }
    // tm counts years from 1900 and months from 0, so 06/09/1992 becomes tm_year 92 and tm_mon 5.
    tm shown{};
    shown.tm_year = year - 1900;
    shown.tm_mon = month - 1;
    shown.tm_mday = day;
    shown.tm_hour = hours;
    shown.tm_min = minutes;
    shown.tm_sec = seconds;
    // A negative tm_isdst lets mktime work out whether summer time applies. A fixed 0 would move
    // summer moments by an hour.
    shown.tm_isdst = -1;
    // mktime also fills in tm_wday, so it has to run before the name is looked up: 06/09/1992
    // gives 2, which is "Tue".
    const time_t moment = mktime(&shown);
    static const char* const NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (std::string(day_name) != NAMES[shown.tm_wday]) {
        problem = std::string("day name ") + day_name + " for a " + NAMES[shown.tm_wday];
        return std::nullopt;
    }
    return moment;
}

TEST(TimeDate, time_date_shows_this_machines_clock_and_a_key_puts_the_screen_back) {
    PtySession session(options_with_zone());
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(highlight_system_info(session));
    // Taken with SYSTEM INFO highlighted but its list not yet open. The comparison at the end
    // therefore demands that both the list and the box are gone.
    const auto bar = session.snapshot();

    session.send_key("s");
    ASSERT_TRUE(session.wait_for_text(5, " TIME, DATE ")) << session.dump();
    session.send_key("t");
    ASSERT_TRUE(session.wait_for_text(17, " System Date: ")) << session.dump();
    // Read as soon as the date line is seen, so that waiting for the rest of the box adds nothing
    // to the difference.
    const time_t now = time(nullptr);
    EXPECT_TRUE(session.wait_for_text(20, "     Press any key to continue")) << session.dump();
    EXPECT_EQ(session.cell(16, 20).text, "┌") << session.dump();
    EXPECT_EQ(session.cell(21, 58).text, "┘") << session.dump();

    // The parse has to succeed before the value is dereferenced below, and problem tells a missing
    // line from a wrong day name.
    std::string problem;
    const auto shown = shown_moment(session.row_text(17), problem);
    ASSERT_TRUE(shown) << problem << session.dump();
    EXPECT_LE(std::labs(static_cast<long>(*shown - now)), CLOCK_TOLERANCE_SECONDS)
        << "shown " << session.row_text(17) << ", the test's clock says " << ctime(&now);

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == bar; }))
        << "the box did not put the screen back\n"
        << session.dump(true);
    // SIGTERM ends the program without going through the exit dialog; 143 is 128 plus signal
    // number 15.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

TEST(TimeDate, time_set_without_clock_rights_shows_why_the_clock_could_not_be_set) {
    std::string why;
    const auto prefix = without_clock_rights(why);
    // Without proof that the child lacks the right, the run could change the real clock, so the
    // test is skipped, not failed.
    if (!prefix) GTEST_SKIP() << "cannot prove a start without CAP_SYS_TIME: " << why;

    // The prefix is a command line that starts the program named after it, so the binary has to be
    // the last argument.
    std::vector<std::string> argv = *prefix;
    argv.push_back(DW_BINARY);
    PtySession session(options_with_zone(argv));
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    session.send_key("e");
    ASSERT_TRUE(session.wait_for_text(-1, " TIME (SET) ")) << session.dump();
    session.send_key("t");
    ASSERT_TRUE(session.wait_for_text(8, "ENTER TIME")) << session.dump();
    EXPECT_TRUE(session.wait_for_text(20, "Choose Time/Date Format Above!")) << session.dump();

    // The time as it is, so that even a clock that were set would hardly move.
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char typed[40];
    // Seconds above 57 are typed as 57: 23:16:59 goes in as 23:16:57. The fields are padded to two
    // digits.
    std::snprintf(typed, sizeof typed, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                  local.tm_sec > 57 ? 57 : local.tm_sec);
    session.send(typed);
    session.send_key("Enter");

    ASSERT_TRUE(session.wait_for_text(17, "THE CLOCK COULD NOT BE SET!")) << session.dump();
    EXPECT_TRUE(session.wait_for_text(19, " Only an administrator may set the clock."))
        << session.dump();
    EXPECT_TRUE(session.wait_for_text(21, "Press any key to continue")) << session.dump();
    // The typed time must have passed the entry check, so that the message seen comes from the
    // attempt to set the clock and not from a badly formed time.
    EXPECT_EQ(session.dump().find("INVALID"), std::string::npos) << session.dump();

    // The first Enter dismisses the refusal and brings up the date box, the second closes that
    // box. Each wait comes before the next key, so a key cannot reach the wrong box.
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(20, "     Press any key to continue")) << session.dump();
    EXPECT_TRUE(session.wait_for_text(17, " System Date: "))
        << "the clock as it stands" << session.dump();
    session.send_key("Enter");
    // Both rows are checked because the date box and the entry dialog are separate: either one
    // left on the screen keeps the wait going.
    ASSERT_TRUE(session.wait_until([&] {
        return session.row_text(17).find("System Date") == std::string::npos &&
               session.row_text(8).find("ENTER TIME") == std::string::npos;
    })) << "the dialog ended"
        << session.dump();
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

}  // namespace
