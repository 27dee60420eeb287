/*
 * Runs whole deletes over a small tree of real files and checks what is gone from the disk, what
 * the window and the log say of it, and where the run stops. A test makes its files under c/,
 * calls set_up_delete(), with 1 to be asked about the files, queues keys with answer() and then
 * calls walk(). The log has to be opened before the walk if its text is to be checked. When a wait
 * finds no queued key, walk() comes back with keys_used_up set, which lets a test look at the
 * screen in the middle of a pause.
 */
#include "engine/delete_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/engine_fixture.h"
#include "screen/colours.h"
#include "support/unprivileged.h"

namespace {

using namespace engine_test;

class DeleteEngineTest : public EngineTest {};

TEST_F(DeleteEngineTest, files_are_deleted_and_a_read_only_one_is_refused_without_stopping) {
    file("c/a.txt");
    file("c/b.txt");
    read_only("c/b.txt");
    file("c/c.txt");
    set_up_delete();

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_FALSE(exists("c/a.txt"));
    EXPECT_TRUE(exists("c/b.txt"));
    EXPECT_FALSE(exists("c/c.txt"));
    EXPECT_EQ(window_line(0), "C:\\a.txt");
    EXPECT_EQ(window_line(1), "File Deleted");
    EXPECT_EQ(window_line(2), "C:\\b.txt");
    EXPECT_EQ(window_line(3), "FILE NOT DELETED!  ACCESS DENIED");
    EXPECT_EQ(window_line(5), "File Deleted") << window_lines();
    EXPECT_EQ(run_state.op_line, 6);
}

TEST_F(DeleteEngineTest, nothing_is_deleted_unless_the_delete_options_were_accepted) {
    for (const int accepted : {0, 1}) {
        fresh();
        file("c/a.txt");
        set_up_delete();
        // Set after set_up_delete(), which leaves the options accepted, as the other tests rely
        // on.
        operation.delete_accepted = accepted;

        walk();

        EXPECT_EQ(exists("c/a.txt"), accepted == 0) << "accepted " << accepted;
    }
}

TEST_F(DeleteEngineTest, the_prompt_deletes_on_y_keeps_on_n_and_ends_on_another_key) {
    struct Case {
        const char* keys;
        bool a_kept, b_kept;
        const char* a_outcome;
        int match_count;
        bool log_open;
    };
    // A file kept by N still counts as a match, so "Ny" ends at 2 with the log open. Any key but y
    // or n ends the run at a.txt: b.txt is never reached, the count stays at 1 and the log is
    // closed.
    const Case cases[] = {
        {"yY", false, false, "File Deleted", 2, true},
        {"Ny", true, false, "FILE NOT DELETED", 2, true},
        {"x", true, true, "OPERATION TERMINATED", 1, false},
        {"<Esc>", true, true, "OPERATION TERMINATED", 1, false},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        file("c/b.txt");
        set_up_delete(1);
        open_log(DELETE_LOG_NAME);
        answer(c.keys);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.keys;
        EXPECT_EQ(exists("c/a.txt"), c.a_kept) << c.keys;
        EXPECT_EQ(exists("c/b.txt"), c.b_kept) << c.keys;
        EXPECT_EQ(window_line(1), c.a_outcome) << c.keys << window_lines();
        EXPECT_EQ(run_state.match_count, c.match_count) << c.keys;
        EXPECT_EQ(run_state.log_handle != 0, c.log_open) << c.keys;
    }
}

TEST_F(DeleteEngineTest, a_full_window_pauses_with_the_terminate_help) {
    for (int i = 1; i <= 8; ++i)
        file("c/f" + std::to_string(i));
    set_up_delete();

    const RunOutcome waiting = walk();

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(window_line(10), "C:\\f6");
    EXPECT_EQ(window_line(11), "File Deleted");
    EXPECT_EQ(text_at(22, 26, " Press any key to continue"), " Press any key to continue")
        << dump();
    EXPECT_EQ(attribute_at(22, 26), compose_attribute(14, 1));
    EXPECT_EQ(text_at(24, 0, "Press ESC to terminate."), "Press ESC to terminate.");
    EXPECT_TRUE(exists("c/f7"));
}

TEST_F(DeleteEngineTest, esc_at_the_pause_ends_the_run_and_another_key_goes_on) {
    struct Case {
        const char* key;
        bool ended;
    };
    for (const Case& c : {Case{"<Esc>", true}, Case{"x", false}}) {
        fresh();
        for (int i = 1; i <= 8; ++i)
            file("c/f" + std::to_string(i));
        set_up_delete();
        open_log(DELETE_LOG_NAME);
        answer(c.key);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.key;
        // ESC at the pause shows in run_aborted, while outcome.ended stays false for both keys.
        EXPECT_EQ(run_state.run_aborted, c.ended ? 1 : 0) << c.key;
        // A stopped run says so after its last record; a run that went on does not.
        const std::string log = log_bytes(DELETE_LOG_NAME);
        const std::string last = c.ended ? "C:\\f6\r\nFile deleted!\r\n\r\n\r\nOPERATION TERMINATED"
                                         : "C:\\f8\r\nFile deleted!\r\n\r\n";
        // Taking the smaller length keeps the start at 0 for a log shorter than the expected
        // ending, so the comparison fails and prints the log where substr would otherwise throw.
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), last.size())), last) << c.key << "\n"
                                                                                    << log;
        EXPECT_EQ(exists("c/f7"), c.ended) << c.key;
        EXPECT_EQ(run_state.match_count, c.ended ? 6 : 8) << c.key;
        EXPECT_EQ(text_at(24, 0, std::string(45, ' ')), std::string(45, ' '))
            << "the help line is cleared: " << c.key;
        if (c.ended) {
            EXPECT_EQ(operation_window(), nullptr) << "the [ DELETE ] window is closed";
            EXPECT_EQ(top_window, nullptr);
        } else {
            EXPECT_EQ(window_line(0), "C:\\f7") << "a fresh page: " << window_lines();
            EXPECT_EQ(window_line(3), "File Deleted");
            EXPECT_EQ(window_line(4), "");
        }
    }
}

TEST_F(DeleteEngineTest, a_long_directory_pauses_one_line_early) {
    // A first file with a two-line path puts every later file on odd lines.
    struct Case {
        int directory_length;  // with "C:\"
        int deleted_at_pause;
    };
    // The first file uses three lines and the later ones two each, so five files come to 3 + 4 * 2
    // = 11 lines. With 57 characters the run pauses there; with 56 it takes a sixth file first.
    for (const Case& c : {Case{57, 5}, Case{56, 6}}) {
        fresh();
        const std::string name(static_cast<std::size_t>(c.directory_length - 3), 'd');
        file("c/" + name + "/" + std::string(10, 'a'));
        for (int i = 1; i <= 6; ++i)
            file("c/" + name + "/b" + std::to_string(i));
        set_up_delete();

        const RunOutcome waiting = walk();

        ASSERT_TRUE(waiting.keys_used_up) << c.directory_length;
        // Counted on the disk, so the result does not depend on how the paths were broken over the
        // window's lines.
        int deleted = 0;
        if (!exists("c/" + name + "/" + std::string(10, 'a'))) ++deleted;
        for (int i = 1; i <= 6; ++i) {
            if (!exists("c/" + name + "/b" + std::to_string(i))) ++deleted;
        }
        EXPECT_EQ(deleted, c.deleted_at_pause) << c.directory_length << window_lines();
    }
}

TEST_F(DeleteEngineTest, another_users_file_the_user_may_not_write_is_refused_as_read_only) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
    file("c/mine.txt");
    // The order matters: mine.txt is there to be handed over with the tree, while roots.txt is
    // made afterwards and stays root's.
    ASSERT_TRUE(hand_to_unprivileged(root));
    // Anyone may remove names from a directory with mode 0777, whoever owns the files, so the
    // system would let roots.txt go. Its refusal has to come from the engine's own check that the
    // user may write the file, which 0644 denies.
    ASSERT_EQ(::chmod(path("c").c_str(), 0777), 0);
    file("c/roots.txt", "root's own");
    ASSERT_EQ(::chmod(path("c/roots.txt").c_str(), 0644), 0);
    set_up_delete();
    EXPECT_TRUE(run_unprivileged([&] {
        open_log(DELETE_LOG_NAME);
        const RunOutcome outcome = walk();
        EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
        EXPECT_EQ(window_line(1), "File Deleted") << window_lines();
        EXPECT_EQ(window_line(3), "FILE NOT DELETED!  ACCESS DENIED") << window_lines();
        EXPECT_EQ(log_bytes(DELETE_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) + "C:\\mine.txt\r\nFile deleted!\r\n\r\n" +
                      "C:\\roots.txt\r\nFILE NOT DELETED!  ACCESS DENIED\r\n\r\n");
    }));
    EXPECT_EQ(content("c/roots.txt"), "root's own");
    EXPECT_FALSE(exists("c/mine.txt"));
}

}  // namespace
