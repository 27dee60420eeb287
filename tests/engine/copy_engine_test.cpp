#include "engine/copy_engine.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/dos_copy.h"
#include "platform/dos_drive.h"
#include "platform/program_end.h"
#include "screen/colours.h"

namespace {

using namespace engine_test;

class CopyEngineTest : public EngineTest {
  protected:
    // A tmpfs as drive D:'s directory, or the reason there is none.
    bool small_target(const std::string& size) { return mount_tmpfs("d", size); }
};

TEST_F(CopyEngineTest, a_copy_over_a_larger_file_leaves_an_exact_copy) {
    const std::string source = "new contents\n\x01\x02";
    file("c/a.txt", source);
    file("d/a.txt", std::string(10000, 'o'));
    set_up_copy();

    walk();

    EXPECT_EQ(content("d/a.txt"), source);
    EXPECT_EQ(window_line(0), "C:\\a.txt");
    EXPECT_EQ(window_line(1), "copied to:");
    EXPECT_EQ(window_line(2), "D:\\a.txt");
    EXPECT_EQ(run_state.op_line, 3);
}

TEST_F(CopyEngineTest, the_destination_is_the_target_or_the_default_directory) {
    struct Case {
        const char* target_dir;
        int target_dir_missing;
        const char* expected;
    };
    const Case cases[] = {
        {"D:\\", 0, "D:\\a.txt"},
        {"D:\\Deeper", 0, "D:\\Deeper\\a.txt"},
        {"D:\\Gone", -1, "D:\\Other\\a.txt"},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        directory("d/Deeper");
        directory("d/Other");
        set_up_copy();
        operation.target_dir = c.target_dir;
        operation.target_dir_missing = c.target_dir_missing;
        operation.default_dir = "D:\\Other";

        walk();

        EXPECT_EQ(run_state.copy_target_path, c.expected) << c.target_dir;
        EXPECT_EQ(window_line(2), c.expected) << c.target_dir;
    }
    EXPECT_TRUE(exists("d/Other/a.txt"));
}

TEST_F(CopyEngineTest, a_file_as_large_as_the_free_space_is_copied_and_one_byte_more_is_not) {
    struct Case {
        int extra;
        int confirm;
        const char* outcome;
        bool copied;
    };
    const Case cases[] = {
        {0, 0, "copied to:", true},
        {1, 0, "Insufficient Disk Space, File not copied!", false},
        // Offered first all the same; Y then meets the refusal.
        {1, 1, "Insufficient Disk Space, File not copied!", false},
    };
    for (const Case& c : cases) {
        fresh();
        if (!small_target("64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
        const std::uint64_t room = free_bytes(DRIVE_D);
        ASSERT_GT(room, 0u);
        file_of_size("c/big.bin", room + c.extra);
        set_up_copy(c.confirm);
        if (c.confirm) answer("y");

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.keys_used_up) << c.extra;
        EXPECT_EQ(window_line(1), c.outcome) << "free " << room << " extra " << c.extra;
        EXPECT_EQ(exists("d/big.bin"), c.copied);
        if (c.copied) {
            EXPECT_EQ(content("d/big.bin"), content("c/big.bin"));
        }
        EXPECT_EQ(run_state.space_refusals, c.copied ? 0 : 1);
    }
}

TEST_F(CopyEngineTest, hidden_and_system_files_are_refused_with_their_texts) {
    struct Case {
        const char* name;
        bool is_fifo;
        bool is_read_only;
        int attribute;
        const char* text;
    };
    const Case cases[] = {
        {".hidden", false, false, 2, "File marked Hidden, cannot be copied."},
        {".hidden_ro", false, true, 3, "File marked Hidden, and Read-Only, cannot be copied."},
        {"pipe", true, false, 4, "File marked System, cannot be copied."},
        {"pipe_ro", true, true, 5, "File marked System, and Read-Only, cannot be copied."},
        {".pipe", true, false, 6, "File marked System, and Hidden, cannot be copied."},
        {".pipe_ro", true, true, 7, "File marked System, Hidden, and Read-Only, cannot be copied."},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string name = std::string("c/") + c.name;
        if (c.is_fifo) {
            fifo(name);
        } else {
            file(name);
        }
        if (c.is_read_only) read_only(name);
        int attribute = 0;
        ASSERT_EQ(dos_get_attributes(std::string("C:\\") + c.name, attribute), 0);
        ASSERT_EQ(attribute, c.attribute) << c.name;
        set_up_copy();

        walk();

        EXPECT_EQ(window_line(1), c.text) << c.name;
        EXPECT_EQ(window_line(2), "") << "no destination line: " << c.name;
        EXPECT_FALSE(exists(std::string("d/") + c.name)) << c.name;
        EXPECT_EQ(copy_refusal_text(c.attribute), std::string(c.text));
    }
}

TEST_F(CopyEngineTest, attribute_values_are_compared_whole) {
    for (const int attribute : {0, 1, 0x20, 0x21, 0x22, 0x23, 0x26, 0x08, 0x10}) {
        EXPECT_EQ(copy_refusal_text(attribute), nullptr) << "attribute " << attribute;
    }
}

TEST_F(CopyEngineTest, a_read_only_file_is_copied_writable_with_its_time_to_the_nanosecond) {
    file("c/ro.txt", "keep me");
    stamp("c/ro.txt", {1992, 6, 9, 14, 3, 17}, 123456789);
    read_only("c/ro.txt");
    set_up_copy();

    walk();

    ASSERT_EQ(window_line(1), "copied to:") << window_lines();
    EXPECT_EQ(content("d/ro.txt"), "keep me");
    EXPECT_NE(mode_of("d/ro.txt") & S_IWUSR, 0u) << "the copy is an ordinary writable file";
    EXPECT_EQ(modified("d/ro.txt").tv_sec, modified("c/ro.txt").tv_sec);
    EXPECT_EQ(modified("d/ro.txt").tv_nsec, 123456789);
}

TEST_F(CopyEngineTest, the_prompt_offers_each_file_and_reads_y_n_or_ends_the_run) {
    struct Case {
        const char* keys;
        bool a_copied, b_copied;
        const char* a_outcome;
        int match_count;
        bool log_open;
    };
    const Case cases[] = {
        {"yy", true, true, "copied to:", 2, true},
        {"YN", true, false, "copied to:", 2, true},
        {"nn", false, false, "FILE NOT COPIED", 2, true},
        {"x", false, false, "OPERATION TERMINATED", 1, false},
        {"<Esc>", false, false, "OPERATION TERMINATED", 1, false},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt");
        file("c/b.txt");
        set_up_copy(1);
        open_log(COPY_LOG_NAME);
        answer(c.keys);

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.keys;
        EXPECT_EQ(exists("d/a.txt"), c.a_copied) << c.keys;
        EXPECT_EQ(exists("d/b.txt"), c.b_copied) << c.keys;
        EXPECT_EQ(window_line(1), c.a_outcome) << c.keys << window_lines();
        EXPECT_EQ(run_state.match_count, c.match_count) << c.keys;
        EXPECT_EQ(run_state.log_handle != 0, c.log_open) << c.keys;
        EXPECT_EQ(keyboard.left(), 0u) << c.keys;
    }
}

TEST_F(CopyEngineTest, the_prompt_window_names_the_operation) {
    file("c/a.txt");
    set_up_copy(1);

    const RunOutcome outcome = walk();

    ASSERT_TRUE(outcome.keys_used_up);
    EXPECT_EQ(text_at(21, 23 + (34 - 22) / 2, " COPY THE ABOVE FILE? "), " COPY THE ABOVE FILE? ")
        << dump();
    EXPECT_EQ(text_at(22, 24, " PRESS Y to continue, N to omit "),
              " PRESS Y to continue, N to omit ");
    EXPECT_EQ(text_at(23, 23 + (34 - 23) / 2, " Any other key to abort"),
              " Any other key to abort");
    EXPECT_EQ(attribute_at(22, 24), compose_attribute(7, 1));
    EXPECT_EQ(window_line(0), "C:\\a.txt") << "the file is announced before the question";
}

TEST_F(CopyEngineTest, the_sixth_file_on_a_full_disk_ends_the_run_with_the_no_room_window) {
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");  // the stop comes whether it fits or not
    file("c/f7", "fits");
    set_up_copy();
    open_log(COPY_LOG_NAME);

    const RunOutcome waiting = walk();

    ASSERT_TRUE(waiting.keys_used_up) << window_lines();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(window_line(2 * i), "C:\\f" + std::to_string(i + 1));
        EXPECT_EQ(window_line(2 * i + 1), "Insufficient Disk Space, File not copied!");
    }
    EXPECT_EQ(window_line(10), "C:\\f6");
    EXPECT_EQ(window_line(11), "    No Room For Further Copy");
    EXPECT_EQ(text_at(21, 22 + (35 - 25) / 2, " Insufficient Disk Space "),
              " Insufficient Disk Space ")
        << dump();
    EXPECT_EQ(text_at(22, 23, "     No Room For Further Copy  "),
              "     No Room For Further Copy  ");
    EXPECT_EQ(text_at(23, 22 + (35 - 26) / 2, " Press any key to reselect"),
              " Press any key to reselect");
    EXPECT_EQ(attribute_at(22, 23), compose_attribute(15, 3));

    fresh();
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");
    file("c/f7", "fits");
    set_up_copy();
    answer("x");

    const RunOutcome after_key = walk();

    EXPECT_FALSE(after_key.ended || after_key.keys_used_up);
    EXPECT_EQ(run_state.run_aborted, 1);
    EXPECT_EQ(run_state.no_room_count, 7);
    EXPECT_EQ(run_state.space_refusals, 5);
    EXPECT_EQ(run_state.match_count, 6) << "f7 is never reached";
    EXPECT_EQ(operation_window(), nullptr) << "the operation window is closed";
    EXPECT_EQ(top_window, nullptr) << "and so is the No Room window";
    EXPECT_FALSE(exists("d/f6"));
}

TEST_F(CopyEngineTest, a_copy_that_fails_part_way_keeps_the_old_destination_and_no_partial_file) {
    std::string source;
    for (int i = 0; i < 3 * 1024 * 1024; ++i)
        source += static_cast<char>('a' + i % 26);
    struct Case {
        const char* label;
        bool size_limit;  // else the source shrinks once the copy has begun
        bool old_destination;
    };
    const Case cases[] = {
        {"a write past the file-size limit, over an old copy", true, true},
        {"a write past the file-size limit, a new name", true, false},
        {"a source that shrinks, over an old copy", false, true},
        {"a source that shrinks, a new name", false, false},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/big.bin", source);
        stamp("c/big.bin", {1992, 6, 9, 14, 3, 17});
        if (c.old_destination) file("d/big.bin", "the old copy");
        set_up_copy();
        open_log(COPY_LOG_NAME);
        SafePoints shrinking(keyboard, [this](int n) {
            if (n == 2) fs::resize_file(path("c/big.bin"), 100);
        });
        if (c.size_limit) size_limit.emplace(64 * 1024);
        if (!c.size_limit) set_backend(&shrinking);

        const RunOutcome outcome = walk();
        size_limit.reset();
        set_backend(&keyboard);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << c.label << window_lines();
        EXPECT_EQ(window_line(2), "D:\\big.bin") << c.label;
        const std::vector<std::string> left =
            c.old_destination ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{};
        EXPECT_EQ(names_in(path("d")), left) << c.label << ": nothing of the copy stays";
        if (c.old_destination) {
            EXPECT_TRUE(content("d/big.bin") == "the old copy") << c.label;
        }
        EXPECT_EQ(log_bytes(COPY_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) +
                      "C:\\big.binCopy error!, file not copied to:\r\nD:\\big.bin\r\n\r\n")
            << c.label;
    }
}

TEST_F(CopyEngineTest, a_file_past_the_file_size_limit_is_a_copy_error_and_the_next_is_copied) {
    file("c/a_big.bin", std::string(200000, 'b'));
    file("c/b_small.txt", "small");
    file("d/a_big.bin", "old big");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    size_limit.emplace(100000);

    const RunOutcome outcome = walk();
    size_limit.reset();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_TRUE(content("d/a_big.bin") == "old big") << content("d/a_big.bin").size() << " bytes";
    EXPECT_EQ(content("d/b_small.txt"), "small");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) +
                  "C:\\a_big.binCopy error!, file not copied to:\r\nD:\\a_big.bin\r\n\r\n"
                  "C:\\b_small.txt\r\ncopied to:\r\nD:\\b_small.txt\r\n\r\n");
}

TEST_F(CopyEngineTest, a_copy_ended_by_a_signal_removes_its_temporary_and_keeps_the_old_file) {
    file("c/big.bin", std::string(4 * 1024 * 1024, 's'));
    file("d/big.bin", "the old copy");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    std::vector<std::string> during;
    // The back end acts on a recorded SIGTERM at the second chunk's safe point.
    SafePoints signalled(keyboard, [&](int n) {
        if (n < 2) return;
        during = names_in(path("d"));
        end_program(128 + SIGTERM);
    });
    set_backend(&signalled);

    const RunOutcome outcome = walk();
    set_backend(&keyboard);

    EXPECT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    ASSERT_EQ(during.size(), 2u) << "the old file and the temporary";
    EXPECT_EQ(during[0].rfind(COPY_TEMPORARY_PREFIX, 0), 0u) << during[0];
    EXPECT_EQ(during[1], "big.bin");
    EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(content("d/big.bin") == "the old copy") << content("d/big.bin").size() << " bytes";
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "C:\\big.bin")
        << "the path is in the log before the copy begins";
}

TEST_F(CopyEngineTest, hard_links_at_the_destination_are_replaced_never_written_through) {
    struct Case {
        const char* label;
        const char* linked_to;  // the file d/a.txt is another name of
    };
    for (const Case& c : {Case{"a link to a file the run copies next", "c/b.txt"},
                          Case{"a link to a file outside the run", "outside.txt"}}) {
        fresh();
        file("c/a.txt", std::string(5000, 'A'));
        file("c/b.txt", "BBBBBBB");
        file("outside.txt", "theirs");
        ASSERT_EQ(::link(path(c.linked_to).c_str(), path("d/a.txt").c_str()), 0) << c.label;
        set_up_copy();
        operation.file_pattern = "*.TXT";
        open_log(COPY_LOG_NAME);

        walk(false);

        EXPECT_EQ(content("c/a.txt"), std::string(5000, 'A')) << c.label;
        EXPECT_EQ(content("c/b.txt"), "BBBBBBB") << c.label;
        EXPECT_EQ(content("outside.txt"), "theirs") << c.label;
        EXPECT_EQ(content("d/a.txt"), std::string(5000, 'A')) << c.label;
        EXPECT_EQ(content("d/b.txt"), "BBBBBBB") << c.label;
        EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) +
                                                "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n"
                                                "C:\\b.txt\r\ncopied to:\r\nD:\\b.txt\r\n\r\n")
            << c.label;
    }
}

TEST_F(CopyEngineTest, a_copy_is_never_readable_by_more_users_than_its_source) {
    struct Case {
        mode_t source;
        mode_t old;  // 0: no file there before
        mode_t umask;
        mode_t copy;
    };
    const Case cases[] = {
        {0600, 0, 022, 0600},      // a private file stays private
        {0755, 0, 022, 0755},      // a script keeps its execute bits
        {0644, 0, 022, 0644},      //
        {0444, 0, 022, 0644},      // read-only: the copy is writable by its owner
        {0000, 0, 022, 0600},      //
        {0666, 0, 077, 0600},      // the umask takes its share
        {0777, 0, 002, 0775},      //
        {04755, 0, 022, 0755},     // set-user-ID is never carried
        {02775, 0, 002, 0775},     // nor set-group-ID
        {01777, 0, 000, 0777},     // nor sticky
        {0666, 0600, 022, 0600},   // no wider than the private file it replaces
        {0755, 0644, 022, 0644},   //
        {0644, 0755, 022, 0755},   // the old file's execute bits stay
        {0640, 0604, 000, 0600},   //
        {0600, 0644, 022, 0600},   // a private source takes the others' read away
        {0664, 0664, 077, 0664},   // a shared file stays shared: no umask over it
        {0644, 0622, 022, 0622},   // the old file's write bits stay
        {0644, 04755, 022, 0755},  // never its set-id bits
    };
    for (const Case& c : cases) {
        fresh();
        file("c/f.txt");
        ASSERT_EQ(::chmod(path("c/f.txt").c_str(), c.source), 0);
        if (c.old != 0) {
            file("d/f.txt", "old");
            ASSERT_EQ(::chmod(path("d/f.txt").c_str(), c.old), 0);
        }
        set_up_copy();
        const mode_t saved = ::umask(c.umask);
        walk();
        ::umask(saved);

        EXPECT_EQ(window_line(1), "copied to:");
        EXPECT_EQ(mode_of("d/f.txt") & 07777, c.copy)
            << std::oct << "source " << c.source << " old " << c.old << " umask " << c.umask;
    }
}

TEST_F(CopyEngineTest, a_replaced_file_keeps_its_owner_and_group) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    file("c/a.txt", "new");
    file("d/a.txt", "theirs");
    ASSERT_EQ(::chown(path("d/a.txt").c_str(), 65534, 65534), 0);
    set_up_copy();

    walk();

    struct stat copy {};
    ASSERT_EQ(::stat(path("d/a.txt").c_str(), &copy), 0);
    EXPECT_EQ(content("d/a.txt"), "new");
    EXPECT_EQ(copy.st_uid, 65534u);
    EXPECT_EQ(copy.st_gid, 65534u);
}

TEST_F(CopyEngineTest, a_file_that_fits_only_in_the_space_of_the_one_it_replaces_is_refused) {
    if (!small_target("64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string old(40000, 'o');
    file("d/big.bin", old);
    const std::uint64_t room = free_bytes(DRIVE_D);
    ASSERT_LT(room, 40000u);
    file_of_size("c/big.bin", 40000);
    set_up_copy();

    walk();

    EXPECT_EQ(window_line(1), "Insufficient Disk Space, File not copied!") << window_lines();
    EXPECT_EQ(content("d/big.bin"), old);
    EXPECT_EQ(run_state.space_refusals, 1);
    EXPECT_EQ(run_state.no_room_count, 1);
}

TEST_F(CopyEngineTest, a_file_the_run_made_is_never_replaced_by_a_later_file_of_the_run) {
    // Same names in two directories of a tree copied into one target.
    file("c/A/notes.txt", "from A");
    file("c/B/notes.txt", "from B");
    set_up_copy();
    open_log(COPY_LOG_NAME);

    walk();

    EXPECT_EQ(content("d/notes.txt"), "from A") << "the first copy stays";
    EXPECT_EQ(content("c/B/notes.txt"), "from B");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) +
                  "C:\\A\\notes.txt\r\ncopied to:\r\nD:\\notes.txt\r\n\r\n"
                  "C:\\B\\notes.txt" +
                  "Copy error!, file not copied to:\r\nD:\\notes.txt\r\n\r\n");

    // The target inside the tree: its own original is replaced once, never twice.
    fresh();
    file("c/notes.txt", "top");
    file("c/A/notes.txt", "original of A");
    file("c/B/notes.txt", "from B");
    set_up_copy();
    operation.target_dir = "C:\\A";
    operation.last_drive_number = DRIVE_C + 1;
    open_log(COPY_LOG_NAME);

    walk();

    EXPECT_EQ(content("c/A/notes.txt"), "top");
    EXPECT_EQ(content("c/notes.txt"), "top");
    EXPECT_EQ(content("c/B/notes.txt"), "from B");
    const std::string log = log_bytes(COPY_LOG_NAME);
    EXPECT_NE(log.find("C:\\B\\notes.txtCopy error!, file not copied to:\r\nC:\\A\\notes.txt\r\n"),
              std::string::npos)
        << log;
}

TEST_F(CopyEngineTest, a_copy_never_empties_its_own_source) {
    struct Case {
        const char* label;
        bool same_directory;  // D: names C:'s directory
        bool link;            // D:\a.txt is a link to the source
        bool into_tree;       // the target lies in the tree being copied
    };
    const Case cases[] = {
        {"two drive letters on one directory", true, false, false},
        {"a link at the destination", false, true, false},
        {"a target inside the tree", false, false, true},
    };
    for (const Case& c : cases) {
        fresh();
        file("c/a.txt", "precious");
        if (c.same_directory) map("C=" + root + "/c;D=" + root + "/c");
        if (c.link) fs::create_symlink(path("c/a.txt"), path("d/a.txt"));
        set_up_copy();
        if (c.into_tree) {
            directory("c/Sub");
            operation.target_dir = "C:\\Sub";
            operation.last_drive_number = DRIVE_C + 1;
        }
        open_log(COPY_LOG_NAME);

        const RunOutcome outcome = walk(c.into_tree);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(content("c/a.txt"), "precious") << c.label;
        const std::string log = log_bytes(COPY_LOG_NAME);
        const std::string guarded = c.into_tree
                                        ? "C:\\Sub\\a.txtCopy error!, file not copied to:\r\n"
                                          "C:\\Sub\\a.txt\r\n\r\n"
                                        : "C:\\a.txtCopy error!, file not copied to:\r\n"
                                          "D:\\a.txt\r\n\r\n";
        EXPECT_NE(log.find(guarded), std::string::npos) << c.label << "\n" << log;
        if (c.into_tree) {
            EXPECT_EQ(content("c/Sub/a.txt"), "precious") << "the first copy stays whole";
        }
    }
}

TEST_F(CopyEngineTest, a_source_that_cannot_be_opened_ends_the_program) {
    set_up_copy();
    open_log(COPY_LOG_NAME);
    found("C:\\", "gone.txt");

    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Opened "), " File Could Not Be Opened ")
        << dump();
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "\r\nAbnormal Termination");
}

TEST_F(CopyEngineTest, a_destination_that_cannot_be_created_ends_the_program) {
    file("c/a.txt");
    set_up_copy();
    operation.target_dir = "D:\\Missing";
    found("C:\\", "a.txt");

    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Created "), " File Could Not Be Created ")
        << dump();
}

}  // namespace
