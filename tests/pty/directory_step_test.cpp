// The directory step in the real binary: a SEARCH chosen from the menu
// reaches the directory window on a temporary tree as drive C:, refuses an
// unknown directory and lists the tree's directories after F1.

#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

namespace fs = std::filesystem;

// Drives one session through the SEARCH menu, its options and the drive step to the directory
// window, then tests that window twice: an unknown name must be refused and the step shown again,
// and F1 must list the tree. Waits for screen text separate the steps, so that keys reach the
// window they are meant for. The session is ended by a signal instead of through the menus.
TEST(DirectoryStep, search_from_the_menu_reaches_the_directory_window_and_its_listing) {
    PtySession session;
    fs::create_directories(session.dir() / "Alpha" / "Inner");
    fs::create_directories(session.dir() / "Beta");
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(5, " SEARCH ")) << session.dump();
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(-1, " SEARCH OPTIONS "))
        << "the SEARCH item opens its options dialog" << session.dump();
    // "None Of The Above", then drive C:.
    session.send_key("n");
    session.send_key("F1");
    ASSERT_TRUE(session.wait_for_text(-1, " PERFORM SEARCH ON ")) << session.dump();
    session.send_key("c");
    session.send_key("F1");
    ASSERT_TRUE(session.wait_for_text(8, "SEARCH operation to be performed on Directory?"))
        << session.dump();
    EXPECT_NE(session.row_text(11).find("\u2551C:\\ "), std::string::npos)
        << "the default directory on line 3" << session.dump();
    EXPECT_TRUE(session.wait_for_text(24, "Press F1, for Directory Listing.")) << session.dump();

    session.send("NOPE");
    session.send_key("Enter");
    ASSERT_TRUE(session.wait_for_text(18, "     INVALID DIRECTORY!")) << session.dump();
    session.send(" ");
    // Both conditions together show that the refusal is gone and the question is back, so the F1
    // below is not spent on dismissing the message.
    ASSERT_TRUE(session.wait_until([&] {
        return session.row_text(18).find("INVALID") == std::string::npos &&
               session.row_text(8).find("SEARCH operation") != std::string::npos;
    })) << "the step again\n"
        << session.dump();

    session.send_key("F1");
    ASSERT_TRUE(session.wait_for_text(5, " Choose a Directory! ")) << session.dump();
    EXPECT_NE(session.raw().find("Scanning Directories"), std::string::npos)
        << "shown before the tree was read";
    // Level by level: both children of the root come before Alpha's own child. A depth-first walk
    // would put C:\Alpha\Inner in slot 2 and fail.
    const char* walk_order[] = {"C:\\", "C:\\Alpha", "C:\\Beta", "C:\\Alpha\\Inner"};
    for (int slot = 0; slot < 4; ++slot) {
        EXPECT_NE(session.row_text(6 + slot).find(walk_order[slot]), std::string::npos)
            << slot << session.dump();
    }
    session.signal(SIGTERM);
    // 143 is 128 + 15, the number of SIGTERM: the program catches the signal and exits by itself.
    EXPECT_EQ(session.wait_exit(), ExitStatus::exited(143)) << session.dump();
    EXPECT_EQ(session.restore_problems(), "") << session.dump();
}

}  // namespace
