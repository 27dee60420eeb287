// What the manual page's LIMITS and FILES sections promise, in the real
// binary: the directory listing's limit and the way to stay clear of it, and
// where a log goes when the program starts outside every mapped drive.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/pty_harness.h"
#include "support/pty_program.h"

namespace {

namespace fs = std::filesystem;

constexpr int STATUS_AFTER_EXIT = 1;
constexpr int DIRECTORY_LIMIT = 250;

void answer(PtySession& session, const char* key, const char* shown) {
    session.send_key(key);
    ASSERT_TRUE(session.wait_for_text(-1, shown)) << "after " << key << "\n" << session.dump();
}

// From the main menu to a SEARCH's directory step on drive C:.
void to_search_directory(PtySession& session) {
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(answer(session, "f", " SEARCH "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "s", " SEARCH OPTIONS "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "n", "\u221a None Of The Above"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "F1", " PERFORM SEARCH ON "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "c", "\u221a C Drive C:"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "F1", "Or select another directory."));
}

TEST(ManualLimits,
     the_250th_directory_ends_the_listing_the_step_asks_again_and_a_smaller_tree_stays_clear) {
    TempDir tree;
    for (int i = 0; i < DIRECTORY_LIMIT; ++i) {
        std::string name = "d";
        name += std::to_string(i);
        fs::create_directories(tree.path() / "big" / name);
    }
    fs::create_directories(tree.path() / "big" / "small" / "inner");
    {
        PtyOptions options;
        options.argv.push_back((tree.path() / "big").string());
        PtySession session(options);
        ASSERT_NO_FATAL_FAILURE(to_search_directory(session));
        ASSERT_NO_FATAL_FAILURE(answer(session, "F1", "DIRECTORY LIMIT IS 250"));
        EXPECT_TRUE(session.wait_for_text(-1, "DIRECTORIES CANNOT BE LISTED")) << session.dump();
        // The directory step again, and the program goes on from it.
        ASSERT_NO_FATAL_FAILURE(answer(session, "x", "Or select another directory."));
        EXPECT_TRUE(session.wait_for_text(24, "Press F1, for Directory Listing."))
            << session.dump();
        EXPECT_EQ(session.row_text(18).find("DIRECTORY LIMIT"), std::string::npos)
            << session.dump();
        session.send("\\d7");
        ASSERT_NO_FATAL_FAILURE(answer(session, "Enter", "Please enter File/Directory name"));
        ASSERT_NO_FATAL_FAILURE(answer(session, "Enter", "Continue? Y/N"));
        EXPECT_NE(session.row_text(8).find("from C:\\D7"), std::string::npos) << session.dump();
        session.send_key("Tab");
        session.send_key("Esc");
        ASSERT_TRUE(session.wait_for_text(-1, " EXIT DISKWRANGLER? ")) << session.dump();
        session.send_key("y");
        EXPECT_EQ(session.wait_exit(), ExitStatus::exited(STATUS_AFTER_EXIT)) << session.dump();
        EXPECT_EQ(session.restore_problems(), "");
    }
    // The same tree's small part named on the command line lists at once.
    PtyOptions options;
    options.argv.push_back((tree.path() / "big" / "small").string());
    PtySession session(options);
    ASSERT_NO_FATAL_FAILURE(to_search_directory(session));
    ASSERT_NO_FATAL_FAILURE(answer(session, "F1", " Choose a Directory! "));
    EXPECT_NE(session.row_text(7).find("C:\\inner"), std::string::npos) << session.dump();
    session.signal(SIGTERM);
    session.wait_exit();
}

TEST(ManualFiles, started_outside_every_mapped_drive_the_log_goes_to_the_first_letters_root) {
    TempDir tree;
    fs::create_directories(tree.path() / "c");
    fs::create_directories(tree.path() / "d");
    fs::create_directories(tree.path() / "elsewhere");
    std::ofstream(tree.path() / "d" / "keep.txt") << "kept";
    PtyOptions options;
    // C: first in the alphabet, though D: comes first in the text.
    options.env["DISKWRANGLER_DRIVES"] =
        "D=" + (tree.path() / "d").string() + ";C=" + (tree.path() / "c").string();
    options.work_dir = tree.path() / "elsewhere";
    PtySession session(options);
    ASSERT_NO_FATAL_FAILURE(start_main_menu(session));
    ASSERT_NO_FATAL_FAILURE(answer(session, "f", " SEARCH "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "d", "Do you want to continue? Y/N"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "y", " DELETE OPTIONS "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "n", "\u221a No Attribute Choice"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "F1", " DELETE FROM "));
    ASSERT_NO_FATAL_FAILURE(answer(session, "d", "\u221a D Drive D:"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "F1", "Or select another directory."));
    ASSERT_NO_FATAL_FAILURE(answer(session, "Enter", "When finished press the ENTER key"));
    // A pattern that matches nothing: the log is made, nothing is deleted.
    session.send("NONE.XYZ");
    ASSERT_NO_FATAL_FAILURE(answer(session, "Enter", "Continue? Y/N"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "y", " Individual Confirmation of the"));
    ASSERT_NO_FATAL_FAILURE(answer(session, "y", " NO MATCH FOUND! "));
    EXPECT_TRUE(fs::exists(tree.path() / "c" / "DEL_LOG.DWR")) << "the log is in C:\\";
    EXPECT_FALSE(fs::exists(tree.path() / "elsewhere" / "DEL_LOG.DWR"));
    EXPECT_FALSE(fs::exists(tree.path() / "d" / "DEL_LOG.DWR"));
    EXPECT_TRUE(fs::exists(tree.path() / "d" / "keep.txt"));
    session.signal(SIGTERM);
    session.wait_exit();
}

}  // namespace
