// The main menu of the real binary in a terminal: pull-downs, an information
// box over the screen and the ways out.

#include <signal.h>
#include <sys/utsname.h>

#include <cctype>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

// Every cell's text and colours, for comparing whole screens.
// "6.1.0-18-amd64" as the DOS version box shows it: 6.1.
std::string kernel_version() {
    utsname name{};
    uname(&name);
    const std::string release = name.release;
    const std::size_t dot = release.find('.');
    std::size_t end = dot + 1;
    while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end])))
        ++end;
    // For "6.1.0-18-amd64" dot is 1 and end stops at 3, the next character that is no digit, so
    // the parts are "6" and "1". Going through stoi drops leading zeros.
    return std::to_string(std::stoi(release.substr(0, dot))) + "." +
           std::to_string(std::stoi(release.substr(dot + 1, end - dot - 1)));
}

TEST(MainMenu, enter_opens_file_services_esc_closes_it_and_esc_y_ends) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    // The screen as it is before any key; closing the pull-down has to bring back exactly this.
    const auto bar = session.snapshot();
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(5, " SEARCH ")) << session.dump();
    EXPECT_TRUE(session.wait_for_text(9, " EXIT ")) << session.dump();
    EXPECT_TRUE(session.wait_for_text(24, "Press ENTER for file SEARCH.")) << session.dump();
    EXPECT_EQ(session.cell(5, 3).bg, 14) << "the first item highlighted: " << session.dump(true);
    session.send_key("Esc");
    // Waits for equality instead of comparing once, because the redrawn screen may arrive in
    // several pieces.
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == bar; }))
        << "the pull-down did not put the screen back\n"
        << session.dump(true);
    // The same key now means something else: with no pull-down open, Esc asks whether to leave.
    session.send_key("Esc");
    ASSERT_TRUE(session.wait_for_text(20, " EXIT DISKWRANGLER? ")) << session.dump();
    ASSERT_TRUE(session.wait_for_text(21, "ESC Key Was Pressed")) << session.dump();
    session.send_key("Y");
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(1)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

TEST(MainMenu, dos_version_box_shows_the_kernel_version_and_goes_away_leaving_the_screen) {
    PtySession session;
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(highlight_system_info(session));
    // Taken before the pull-down opens, so the comparison after Enter requires both the box and
    // the pull-down under it to be gone.
    const auto bar = session.snapshot();

    session.send_key("s");
    ASSERT_TRUE(session.wait_for_text(5, " TIME, DATE ")) << session.dump();
    session.send_key("d");
    // The blanks are part of the text looked for; without those at the end, version 6.1 would also
    // be found in 6.12.
    const std::string shown = "   DOS VERSION " + kernel_version() + "   ";
    ASSERT_TRUE(session.wait_for_text(17, shown)) << session.dump();
    EXPECT_TRUE(session.wait_for_text(19, " Press any key to continue ")) << session.dump();
    EXPECT_EQ(session.cell(16, 25).text, "┌") << session.dump();

    session.send_key("Enter");
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == bar; }))
        << "the box did not put the screen back\n"
        << session.dump(true);
    ASSERT_NO_FATAL_FAILURE(session.send_key("Esc"));
    ASSERT_TRUE(session.wait_for_text(20, " EXIT DISKWRANGLER? ")) << session.dump();
    // Declining must restore the screen just as closing a box does.
    session.send_key("n");
    ASSERT_TRUE(session.wait_until([&] { return session.snapshot() == bar; }))
        << "the confirmation did not put the screen back\n"
        << session.dump(true);
    // 143 is 128 + 15. The status is an exit and not a death by signal, so the program has to
    // catch SIGTERM, put the terminal back and then exit by itself, which the check for restore
    // problems confirms.
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

}  // namespace
