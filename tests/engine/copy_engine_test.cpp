/*
 * Runs the copy engine on real directories mapped as drives C: and D:, and checks what a user
 * could see of each outcome: file contents and modes, the operation window, the log bytes and the
 * run counters. A typical test lays out files, calls set_up_copy, adjusts the shared operation,
 * opens the log, queues keys, then lets walk drive the engine or hands copy_file a single found
 * entry. Loops over cases call fresh first, so that files and counters of one case do not reach
 * the next. The first fixture's tests look at results; the second's also count destination lookups
 * and free-space readings, and change the disk while the engine waits for a key.
 */
#include "engine/copy_engine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_fixture.h"
#include "platform/base/program_end.h"
#include "platform/dos/dos_copy.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_entry.h"
#include "screen/colours.h"

namespace {

using namespace engine_test;

// A size-limited target is all this adds to the shared fixture. Mounting can fail on a given
// machine, so the tests that need it skip instead of failing when small_target returns false.
class CopyEngineTest : public EngineTest {
  protected:
    // A tmpfs as drive D:'s directory, or the reason there is none.
    bool small_target(const std::string& size) { return mount_tmpfs("d", size); }
};

TEST_F(CopyEngineTest, a_copy_over_a_larger_file_leaves_an_exact_copy) {
    const std::string source = "new contents\n\x01\x02";
    file("c/a.txt", source);
    // The old file is far longer than the 15 new bytes, so a copy that wrote over it without
    // dropping the tail would leave 'o's behind and fail the comparison.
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
    // A target_dir_missing of -1 turns the copy to default_dir. In the third row D:\Gone is never
    // created and a.txt must land in D:\Other. The first row also shows that a root, which ends in
    // a backslash already, gets no second one.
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
    // The tree is still that of the last case here, so this confirms that the fallback made a real
    // file and did not just report its path.
    EXPECT_TRUE(exists("d/Other/a.txt"));
}

TEST_F(CopyEngineTest, a_file_as_large_as_the_free_space_is_copied_and_one_byte_more_is_not) {
    struct Case {
        // Bytes added to the measured free space: 0 is an exact fit, 1 the smallest file that must
        // be refused.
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
        // The room is measured after mounting, not taken as 64 KiB, because the boundary has to be
        // exact to the byte. The source lies under c and so uses none of it.
        const std::uint64_t room = free_bytes(DRIVE_D);
        // With no room at all the exact-fit case would copy an empty file and prove nothing.
        ASSERT_GT(room, 0u);
        file_of_size("c/big.bin", room + c.extra);
        set_up_copy(c.confirm);
        if (c.confirm) answer("y");

        const RunOutcome outcome = walk();

        // In the confirm case one key is queued. Running out of keys would mean that the refusal
        // had asked something more.
        EXPECT_FALSE(outcome.keys_used_up) << c.extra;
        EXPECT_EQ(window_line(1), c.outcome) << "free " << room << " extra " << c.extra;
        EXPECT_EQ(exists("d/big.bin"), c.copied);
        if (c.copied) {
            EXPECT_EQ(content("d/big.bin"), content("c/big.bin"));
        }
        // One refusal counts once, whether or not the question came before it.
        EXPECT_EQ(run_state.space_refusals, c.copied ? 0 : 1);
    }
}

TEST_F(CopyEngineTest, hidden_and_system_files_are_refused_with_their_texts) {
    // The expected attribute is a sum: 1 for read-only, 2 for hidden, 4 for system. A leading dot
    // makes a file hidden and a FIFO counts as system, so .pipe_ro gives 4 + 2 + 1 = 7, with its
    // own text.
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
        // Checked before the engine runs: if the platform layer reported another attribute, a
        // wrong text below would point at the wrong code.
        ASSERT_EQ(dos_get_attributes(std::string("C:\\") + c.name, attribute), 0);
        ASSERT_EQ(attribute, c.attribute) << c.name;
        set_up_copy();

        walk();

        EXPECT_EQ(window_line(1), c.text) << c.name;
        // A refusal ends the entry after two lines, since there is no destination to name.
        EXPECT_EQ(window_line(2), "") << "no destination line: " << c.name;
        EXPECT_FALSE(exists(std::string("d/") + c.name)) << c.name;
        // The same text is asked for directly, which ties the window's line to copy_refusal_text.
        EXPECT_EQ(copy_refusal_text(c.attribute), std::string(c.text));
    }
}

TEST_F(CopyEngineTest, attribute_values_are_compared_whole) {
    // A null result means no refusal. 0x22 is 0x20 + 2 and so contains the hidden value, yet it
    // must not be refused: testing single bits in place of the whole value would break this.
    for (const int attribute : {0, 1, 0x20, 0x21, 0x22, 0x23, 0x26, 0x08, 0x10}) {
        EXPECT_EQ(copy_refusal_text(attribute), nullptr) << "attribute " << attribute;
    }
}

TEST_F(CopyEngineTest, a_read_only_file_is_copied_writable_with_its_time_to_the_nanosecond) {
    file("c/ro.txt", "keep me");
    // The time is set while the file is still writable. Taking the write permission away
    // afterwards leaves the modification time alone.
    stamp("c/ro.txt", {1992, 6, 9, 14, 3, 17}, 123456789);
    read_only("c/ro.txt");
    set_up_copy();

    walk();

    // Stops the test if the copy failed, since the mode and time checks below need a destination
    // file.
    ASSERT_EQ(window_line(1), "copied to:") << window_lines();
    EXPECT_EQ(content("d/ro.txt"), "keep me");
    // The source has lost its write permission, so the owner's write bit on the copy has to come
    // from the engine and not from the source's mode.
    EXPECT_NE(mode_of("d/ro.txt") & S_IWUSR, 0u) << "the copy is an ordinary writable file";
    EXPECT_EQ(modified("d/ro.txt").tv_sec, modified("c/ro.txt").tv_sec);
    // Compared with the literal, so a time cut to whole seconds or microseconds shows up even if
    // the seconds agree.
    EXPECT_EQ(modified("d/ro.txt").tv_nsec, 123456789);
}

TEST_F(CopyEngineTest, the_prompt_offers_each_file_and_reads_y_n_or_ends_the_run) {
    // Keys are given in the order the two questions come. Any key but y or n, in either case, ends
    // the run at the first file: "x" leaves match_count at 1, b.txt is never offered and the log
    // gets closed.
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

        // The engine's own abort is an ordinary return from walk, neither the end of the program
        // nor a wait for another key.
        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.keys;
        EXPECT_EQ(exists("d/a.txt"), c.a_copied) << c.keys;
        EXPECT_EQ(exists("d/b.txt"), c.b_copied) << c.keys;
        EXPECT_EQ(window_line(1), c.a_outcome) << c.keys << window_lines();
        EXPECT_EQ(run_state.match_count, c.match_count) << c.keys;
        EXPECT_EQ(run_state.log_handle != 0, c.log_open) << c.keys;
        // Shows that each question took exactly one key: two for "yy", one for "x".
        EXPECT_EQ(keyboard.left(), 0u) << c.keys;
    }
}

TEST_F(CopyEngineTest, the_prompt_window_names_the_operation) {
    file("c/a.txt");
    // Asks for confirmation but queues no key, so walk stops at the question and the prompt window
    // is still on the screen to be read.
    set_up_copy(1);

    const RunOutcome outcome = walk();

    // The screen checks mean something only if the run really stopped while waiting for a key.
    ASSERT_TRUE(outcome.keys_used_up);
    // The 22-character title is centred in 34 columns: (34 - 22) / 2 = 6, so it starts at column
    // 29. The last line, with 23 characters, gets 11 / 2 = 5 and starts at column 28.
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
    // 16 KiB is 16384 bytes, so each 20000-byte file is refused even while the disk is empty. No
    // copy has to use up space first.
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");  // the stop comes whether it fits or not
    file("c/f7", "fits");
    set_up_copy();
    open_log(COPY_LOG_NAME);

    // No key is queued for this first walk, so it halts at the No Room window and its text can be
    // checked. The second half repeats the run with a key to see what follows.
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

    // The first run was left waiting in the middle, so the whole set-up is built again, the mount
    // included.
    fresh();
    if (!small_target("16k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    for (int i = 1; i <= 5; ++i)
        file_of_size("c/f" + std::to_string(i), 20000);
    file("c/f6", "fits");
    file("c/f7", "fits");
    set_up_copy();
    answer("x");

    const RunOutcome after_key = walk();

    // The key leads back out of walk in the normal way: the run is aborted, the program is not.
    EXPECT_FALSE(after_key.ended || after_key.keys_used_up);
    EXPECT_EQ(run_state.run_aborted, 1);
    // The two counters part at the stop. space_refusals stays at the five refused files, while
    // no_room_count stands at 7 though only six files were met, so neither can be taken for the
    // number of files seen.
    EXPECT_EQ(run_state.no_room_count, 7);
    EXPECT_EQ(run_state.space_refusals, 5);
    EXPECT_EQ(run_state.match_count, 6) << "f7 is never reached";
    EXPECT_EQ(operation_window(), nullptr) << "the operation window is closed";
    EXPECT_EQ(top_window, nullptr) << "and so is the No Room window";
    EXPECT_FALSE(exists("d/f6"));
}

TEST_F(CopyEngineTest, a_copy_that_fails_part_way_keeps_the_old_destination_and_no_partial_file) {
    // Three MiB make the copy pass several safe points, so a failure can be set off after it has
    // begun and before it is done.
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
        // SafePoints wraps the keyboard back end and is given the number of the safe point. At the
        // second one the source is cut to 100 bytes, so it ends long before the size it had when
        // the copy began.
        SafePoints shrinking(keyboard, [this](int n) {
            if (n == 2) fs::resize_file(path("c/big.bin"), 100);
        });
        // 64 KiB is far below the 3 MiB source, so the writing fails part way. The two causes are
        // kept apart: a case uses either the limit or the shrinking source.
        if (c.size_limit) size_limit.emplace(64 * 1024);
        if (!c.size_limit) set_backend(&shrinking);

        const RunOutcome outcome = walk();
        // Both are undone before the checks. The limit would otherwise stay for the next case, and
        // the back end would point to an object that is destroyed at the end of this pass.
        size_limit.reset();
        set_backend(&keyboard);

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(window_line(1), "Copy error!, file not copied to:") << c.label << window_lines();
        EXPECT_EQ(window_line(2), "D:\\big.bin") << c.label;
        // Either the old file alone or nothing. The listing also shows temporaries, as the signal
        // test relies on, so a leftover of the failed copy would make it differ.
        const std::vector<std::string> left =
            c.old_destination ? std::vector<std::string>{"big.bin"} : std::vector<std::string>{};
        EXPECT_EQ(names_in(path("d")), left) << c.label << ": nothing of the copy stays";
        if (c.old_destination) {
            EXPECT_TRUE(content("d/big.bin") == "the old copy") << c.label;
        }
        // On an error the outcome follows the path with no line break between them, unlike "copied
        // to:", which starts a line of its own. The log is compared byte for byte, so that
        // difference is part of what is kept.
        EXPECT_EQ(log_bytes(COPY_LOG_NAME),
                  std::string(LOG_HEADER_BYTES) +
                      "C:\\big.binCopy error!, file not copied to:\r\nD:\\big.bin\r\n\r\n")
            << c.label;
    }
}

TEST_F(CopyEngineTest, a_file_past_the_file_size_limit_is_a_copy_error_and_the_next_is_copied) {
    file("c/a_big.bin", std::string(200000, 'b'));
    // Well under the limit, so it can be copied while the limit still holds: one file's failure
    // must not carry over to the next.
    file("c/b_small.txt", "small");
    file("d/a_big.bin", "old big");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    // Lies between the two sizes: 200000 bytes cannot be written, 5 can.
    size_limit.emplace(100000);

    const RunOutcome outcome = walk();
    size_limit.reset();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    // Compares inside EXPECT_TRUE and prints just the size, so a failure does not pour the whole
    // file into the output.
    EXPECT_TRUE(content("d/a_big.bin") == "old big") << content("d/a_big.bin").size() << " bytes";
    EXPECT_EQ(content("d/b_small.txt"), "small");
    EXPECT_EQ(log_bytes(COPY_LOG_NAME),
              std::string(LOG_HEADER_BYTES) +
                  "C:\\a_big.binCopy error!, file not copied to:\r\nD:\\a_big.bin\r\n\r\n"
                  "C:\\b_small.txt\r\ncopied to:\r\nD:\\b_small.txt\r\n\r\n");
}

TEST_F(CopyEngineTest, a_copy_ended_by_a_signal_removes_its_temporary_and_keeps_the_old_file) {
    // Large enough for the copy to reach a second safe point, where the signal is acted on.
    file("c/big.bin", std::string(4 * 1024 * 1024, 's'));
    file("d/big.bin", "the old copy");
    set_up_copy();
    open_log(COPY_LOG_NAME);
    // Holds the target's names as they were in the middle of the copy, since after the run the
    // temporary is gone and could not be shown to have existed.
    std::vector<std::string> during;
    // The back end acts on a recorded SIGTERM at the second chunk's safe point.
    SafePoints signalled(keyboard, [&](int n) {
        if (n < 2) return;
        // The listing has to come first, as end_program starts the way out that removes the
        // temporary.
        during = names_in(path("d"));
        end_program(128 + SIGTERM);
    });
    set_backend(&signalled);

    const RunOutcome outcome = walk();
    set_backend(&keyboard);

    EXPECT_TRUE(outcome.ended);
    // The status follows the shell's convention for a signal, 128 plus its number: 143 for
    // SIGTERM.
    EXPECT_EQ(outcome.status, 128 + SIGTERM);
    ASSERT_EQ(during.size(), 2u) << "the old file and the temporary";
    // rfind with position 0 returns 0 only if the name starts with the prefix. The temporary sits
    // in the target directory itself, beside the file it is to replace.
    EXPECT_EQ(during[0].rfind(COPY_TEMPORARY_PREFIX, 0), 0u) << during[0];
    EXPECT_EQ(during[1], "big.bin");
    EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(content("d/big.bin") == "the old copy") << content("d/big.bin").size() << " bytes";
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "C:\\big.bin")
        << "the path is in the log before the copy begins";
}

TEST_F(CopyEngineTest, hard_links_at_the_destination_are_replaced_never_written_through) {
    // In the first case d/a.txt and c/b.txt are one file. Writing a.txt's 5000 bytes into it in
    // place would destroy b.txt before its own turn, and the run would then copy the wrong bytes
    // under b's name.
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
        // A hard link needs both names on one file system, which is why the outside file is made
        // under the same root.
        ASSERT_EQ(::link(path(c.linked_to).c_str(), path("d/a.txt").c_str()), 0) << c.label;
        set_up_copy();
        operation.file_pattern = "*.TXT";
        open_log(COPY_LOG_NAME);

        walk(false);

        EXPECT_EQ(content("c/a.txt"), std::string(5000, 'A')) << c.label;
        EXPECT_EQ(content("c/b.txt"), "BBBBBBB") << c.label;
        EXPECT_EQ(content("outside.txt"), "theirs") << c.label;
        EXPECT_EQ(content("d/a.txt"), std::string(5000, 'A')) << c.label;
        // The copy of b.txt is made after the link was replaced, so this shows that the source
        // still had its own bytes at that point.
        EXPECT_EQ(content("d/b.txt"), "BBBBBBB") << c.label;
        EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) +
                                                "C:\\a.txt\r\ncopied to:\r\nD:\\a.txt\r\n\r\n"
                                                "C:\\b.txt\r\ncopied to:\r\nD:\\b.txt\r\n\r\n")
            << c.label;
    }
}

TEST_F(CopyEngineTest, a_copy_is_never_readable_by_more_users_than_its_source) {
    // Without an old file the copy gets the source's permission bits plus owner read and write,
    // less the umask: 0444 becomes 0644 under 022. Over an old file it keeps the old bits, less
    // any group or other read the source lacks, with no umask: 0604 under a 0640 source becomes
    // 0600. Set-ID and sticky bits are dropped both ways.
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
        // Set with chmod, because the mode given when a file is created would be cut by the umask
        // of the test process.
        ASSERT_EQ(::chmod(path("c/f.txt").c_str(), c.source), 0);
        if (c.old != 0) {
            file("d/f.txt", "old");
            ASSERT_EQ(::chmod(path("d/f.txt").c_str(), c.old), 0);
        }
        set_up_copy();
        // The umask belongs to the whole process, so it is changed just around the walk and put
        // back before anything else makes a file.
        const mode_t saved = ::umask(c.umask);
        walk();
        ::umask(saved);

        EXPECT_EQ(window_line(1), "copied to:");
        // The mask drops the file type but keeps the set-ID and sticky bits, so one carried over
        // by mistake would show.
        EXPECT_EQ(mode_of("d/f.txt") & 07777, c.copy)
            << std::oct << "source " << c.source << " old " << c.old << " umask " << c.umask;
    }
}

TEST_F(CopyEngineTest, a_replaced_file_keeps_its_owner_and_group) {
    // Giving a file to another user needs privilege on Linux; without it the set-up could not be
    // made.
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    file("c/a.txt", "new");
    file("d/a.txt", "theirs");
    ASSERT_EQ(::chown(path("d/a.txt").c_str(), 65534, 65534), 0);
    set_up_copy();

    walk();

    struct stat copy {};
    ASSERT_EQ(::stat(path("d/a.txt").c_str(), &copy), 0);
    EXPECT_EQ(content("d/a.txt"), "new");
    // A new file made by root would belong to user 0. Finding 65534 here means the owner was
    // handed on from the replaced file.
    EXPECT_EQ(copy.st_uid, 65534u);
    EXPECT_EQ(copy.st_gid, 65534u);
}

TEST_F(CopyEngineTest, a_file_that_fits_only_in_the_space_of_the_one_it_replaces_is_refused) {
    // Of 65536 bytes at most 25536 stay free beside the old 40000. The new file would fit only if
    // the old one went first, but the old one must stay until its replacement is complete, so its
    // space cannot be counted.
    if (!small_target("64k")) GTEST_SKIP() << "cannot mount a small tmpfs here";
    const std::string old(40000, 'o');
    file("d/big.bin", old);
    const std::uint64_t room = free_bytes(DRIVE_D);
    // Checks the premise: if 40000 bytes were free anyway, the copy would rightly succeed.
    ASSERT_LT(room, 40000u);
    file_of_size("c/big.bin", 40000);
    set_up_copy();

    walk();

    EXPECT_EQ(window_line(1), "Insufficient Disk Space, File not copied!") << window_lines();
    EXPECT_EQ(content("d/big.bin"), old);
    EXPECT_EQ(run_state.space_refusals, 1);
    // A single refusal raises both counters by one; they differ only once the run comes to the
    // no-room stop.
    EXPECT_EQ(run_state.no_room_count, 1);
}

TEST_F(CopyEngineTest, a_file_the_run_made_is_never_replaced_by_a_later_file_of_the_run) {
    // Same names in two directories of a tree copied into one target.
    file("c/A/notes.txt", "from A");
    // Has the same destination as A's file. Since the first copy must survive, the second is
    // logged as a copy error and not as a replacement.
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
    // The top file replaces A's original, which the run did not make. B's file then meets a name
    // the run has already written and must be refused, so "top" stays in A.
    file("c/notes.txt", "top");
    file("c/A/notes.txt", "original of A");
    file("c/B/notes.txt", "from B");
    set_up_copy();
    operation.target_dir = "C:\\A";
    // Moved together with target_dir, which now lies on C: instead of D:.
    operation.last_drive_number = DRIVE_C + 1;
    open_log(COPY_LOG_NAME);

    walk();

    EXPECT_EQ(content("c/A/notes.txt"), "top");
    EXPECT_EQ(content("c/notes.txt"), "top");
    EXPECT_EQ(content("c/B/notes.txt"), "from B");
    const std::string log = log_bytes(COPY_LOG_NAME);
    // Looks for B's entry alone, as the walk also comes to A\notes.txt and this test does not fix
    // what is logged for it.
    EXPECT_NE(log.find("C:\\B\\notes.txtCopy error!, file not copied to:\r\nC:\\A\\notes.txt\r\n"),
              std::string::npos)
        << log;
}

TEST_F(CopyEngineTest, a_copy_never_empties_its_own_source) {
    // In the first two cases source and destination are one file from the start. In the third the
    // run makes that situation itself: it copies a.txt into Sub, then finds the copy there, whose
    // destination is its own path.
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
        // Both letters lead to the same directory, so C:\a.txt and D:\a.txt are different paths to
        // the same file. Comparing path texts would not notice it.
        if (c.same_directory) map("C=" + root + "/c;D=" + root + "/c");
        // Opening the destination for writing would follow the link and empty the source before a
        // byte was read.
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
        // For the tree case the guarded entry is the one for the copy in Sub, with the same path
        // as source and destination. The top file's own copy before it succeeds.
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
    // Hands the engine an entry for a file that was never created, as if it had vanished between
    // the find and the copy.
    found("C:\\", "gone.txt");

    // Calls copy_file directly, since a walk would not come across a name that is not there.
    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Opened "), " File Could Not Be Opened ")
        << dump();
    // The log has no source path, so the failed open comes before the path is written. An open
    // that fails ends the program, unlike a copy that fails later, which is logged and passed
    // over.
    EXPECT_EQ(log_bytes(COPY_LOG_NAME), std::string(LOG_HEADER_BYTES) + "\r\nAbnormal Termination");
}

TEST_F(CopyEngineTest, a_destination_that_cannot_be_created_ends_the_program) {
    file("c/a.txt");
    set_up_copy();
    // The directory does not exist and target_dir_missing is not set to say so, so the default
    // directory does not step in and creating the file fails.
    operation.target_dir = "D:\\Missing";
    found("C:\\", "a.txt");

    const RunOutcome waiting = run([] { copy_file(); });

    ASSERT_TRUE(waiting.keys_used_up);
    EXPECT_EQ(text_at(21, 26, " File Could Not Be Created "), " File Could Not Be Created ")
        << dump();
}

}  // namespace

namespace {

using namespace engine_test;

// Watches how often the engine asks the system, through counters that keep growing. Tests
// therefore note a counter before the run and compare the difference.
class CopyCallsTest : public EngineTest {
  protected:
    // Whether the target's file system has room beyond the margin under
    // which every file reads the free space again.
    bool room_beyond_margin() {
        DirectoryRef target;
        DirectorySpace space;
        // A target that cannot be read counts as having no room, so the test skips rather than
        // judging readings it could not foresee.
        if (dos_open_directory("D:\\", target) != 0 || dos_directory_space(target, space) != 0)
            return false;
        // The larger of 64 MiB and a hundredth of the disk: a 100 GiB disk gives 1 GiB, a 96 MiB
        // one gives 64 MiB. The 16 MiB added below leave space for the test's own files, so the
        // budget does not reach the margin during the run.
        const std::uint64_t margin = std::max<std::uint64_t>(64ull << 20, space.total / 100);
        return space.free > margin + (16ull << 20);
    }
    // Another name for one source file: many copies from one file's bytes.
    void link_to(const std::string& existing, const std::string& relative) {
        // Saves space on the source side only, as each copy in the target is a full file. A failed
        // assertion leaves just this helper, not the test that called it.
        ASSERT_EQ(::link(path(existing).c_str(), path(relative).c_str()), 0) << relative;
    }
    // What another program writes onto the file system until it is full.
    void fill_up(const std::string& relative) {
        const int fd = ::open(path(relative).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(64 * 1024, 'f');
        // Halving the block after each short or failed write fills the last gaps, from 64 KiB down
        // to 512 bytes. Stopping at the first failure could leave nearly a full block free.
        for (std::size_t chunk = block.size(); chunk >= 512; chunk /= 2) {
            while (::write(fd, block.data(), chunk) == static_cast<ssize_t>(chunk)) {
            }
        }
        ::close(fd);
    }
    // The outcomes in the log, in order, one letter each: c copied, e copy
    // error, s insufficient space, n the no-room stop.
    static std::string outcomes(const std::string& log) {
        // The first text includes the line break before "copied to:", so the "not copied to:" of
        // an error line is not counted as a copy too.
        const std::pair<const char*, char> texts[] = {
            {"\r\ncopied to:\r\n", 'c'},
            {"Copy error!, file not copied to:", 'e'},
            {"Insufficient Disk Space, File not copied!", 's'},
            {"No Room For Further Copy!", 'n'},
        };
        std::string letters;
        // Tries each position of the log in turn, so the letters come out in the order of the
        // entries, whatever the paths between them.
        for (std::size_t at = 0; at < log.size(); ++at) {
            for (const auto& [text, letter] : texts) {
                if (log.compare(at, std::strlen(text), text) == 0) letters += letter;
            }
        }
        return letters;
    }
};

// Only a name the target held at the run's start, or one the run gave a copy
// already, is looked at before its copy; while the budget lasts the free
// space is read once.
TEST_F(CopyCallsTest, names_known_free_are_not_looked_at_and_the_free_space_is_read_once) {
    // lookups is the number of destinations examined before their copy. With a2, a3 and other in
    // the target and a1, a2, a3 to copy, it is 2: a1 is known to be free and other is not a
    // destination.
    struct Case {
        const char* label;
        std::vector<std::string> sources;
        std::vector<std::string> in_target;
        std::uint64_t lookups;
    };
    const Case cases[] = {
        {"an empty target", {"c/a1", "c/a2", "c/A/a3", "c/A/a4", "c/B/a5"}, {}, 0},
        {"two names there already", {"c/a1", "c/a2", "c/a3"}, {"d/a2", "d/a3", "d/other"}, 2},
        {"a name the run gave a copy", {"c/A/same", "c/B/same", "c/B/else"}, {}, 1},
        // A digest is of the exact bytes: a name that differs in case is free.
        {"a name in another case", {"c/Name.txt"}, {"d/name.txt"}, 0},
    };
    for (const Case& c : cases) {
        fresh();
        if (!room_beyond_margin()) GTEST_SKIP() << "the target's disk is nearly full";
        for (const std::string& source : c.sources)
            file(source, "from " + source);
        for (const std::string& there : c.in_target)
            file(there, "old");
        set_up_copy();
        open_log(COPY_LOG_NAME);
        // Both counts are noted after the set-up, so that only what the walk does is measured.
        const std::uint64_t lookups = dos_copy_destination_lookups();
        const std::uint64_t readings = dos_free_space_readings();

        const RunOutcome outcome = walk();

        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        EXPECT_EQ(dos_copy_destination_lookups() - lookups, c.lookups) << c.label;
        // Holds for five files as for one: after the first reading, sizes are charged to the
        // budget.
        EXPECT_EQ(dos_free_space_readings() - readings, 1u) << c.label;
        for (const std::string& there : c.in_target) {
            // Cuts off the "d/" to get the bare name. A file that was there before must hold the
            // new bytes if c has a source of that name, and its old ones if not, as with d/other.
            const std::string name = there.substr(2);
            const bool copied = std::count(c.sources.begin(), c.sources.end(), "c/" + name) > 0;
            EXPECT_EQ(content(there), copied ? "from c/" + name : "old") << c.label << " " << there;
        }
        const std::string log = log_bytes(COPY_LOG_NAME);
        const bool shared_name = std::string(c.label) == "a name the run gave a copy";
        std::string seen = outcomes(log);
        // Sorted because the order of entries inside a directory is not fixed here: B's "same" may
        // fail before or after "else" is copied. The counts are what matter, two copies and one
        // error.
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, shared_name ? "cce" : std::string(c.sources.size(), 'c')) << c.label << "\n"
                                                                                  << log;
        const std::vector<std::string> names = names_in(path("d"));
        // A temporary left behind would keep this prefix in its name.
        EXPECT_EQ(std::count_if(names.begin(), names.end(),
                                [](const std::string& name) { return name.rfind(".dw~", 0) == 0; }),
                  0)
            << c.label;
    }
}

// Another program takes a name after the run found it free, while a question
// waits: the link of the nameless copy meets it, and the copy is made again
// as one that replaces a file, complete or absent, its refusals as before.
TEST_F(CopyCallsTest, a_name_taken_after_the_run_read_the_target_goes_the_replacing_way) {
    struct Case {
        const char* label;
        enum { file, hard_link, symbolic_link } what;
        bool clones;  // the file systems clone: the copy is cloned again over the name
        char outcome;
        const char* there_after;  // the name's content after the run
    };
    const Case cases[] = {
        {"a file: replaced", Case::file, false, 'c', "new bytes"},
        {"a file: replaced by a clone", Case::file, true, 'c', "new bytes"},
        {"a hard link: replaced, its other name keeps its bytes", Case::hard_link, false, 'c',
         "new bytes"},
        {"a symbolic link: refused, never written through", Case::symbolic_link, false, 'e',
         "aside"},
        {"a symbolic link: refused, no clone over it", Case::symbolic_link, true, 'e', "aside"},
    };
    for (const Case& c : cases) {
        fresh();
        // Counted by clone_by_hand and not reset by the engine, so it starts from zero in each
        // case.
        hand_clones = 0;
        if (c.clones) set_clone_call(clone_by_hand);
        file("c/a.txt", "new bytes");
        file("aside", "aside");
        set_up_copy(1);
        answer("y");
        open_log(COPY_LOG_NAME);
        // Has to come before the name is taken: the engine then holds a list without a.txt, which
        // goes out of date during the question.
        ASSERT_EQ(copy_target_resolve(), 0) << "the run's start reads the target's names";
        bool taken = false;
        keyboard.on_wait = [&](int) {
            // Acts on the first wait only. A second attempt to create the link would fail because
            // the name exists by then.
            if (std::exchange(taken, true)) return;
            switch (c.what) {
                case Case::file:
                    file("d/a.txt", "another's");
                    break;
                case Case::hard_link:
                    ASSERT_EQ(::link(path("aside").c_str(), path("d/a.txt").c_str()), 0);
                    break;
                case Case::symbolic_link:
                    fs::create_symlink(path("aside"), path("d/a.txt"));
                    break;
            }
        };
        const std::uint64_t lookups = dos_copy_destination_lookups();
        found("C:\\", "a.txt");

        const RunOutcome outcome = run([] { copy_file(); });

        // The callback refers to locals of this pass and must not outlive them. The clone call is
        // put back as well, or the cases without clones would use it.
        keyboard.on_wait = nullptr;
        set_clone_call(nullptr);
        EXPECT_FALSE(outcome.ended || outcome.keys_used_up) << c.label;
        // Two clones where the name can be replaced, one for the copy whose name was taken and one
        // for the replacement. A symbolic link is refused after the first, and without a clone
        // call the count stays 0.
        EXPECT_EQ(hand_clones, c.clones ? (c.outcome == 'c' ? 2 : 1) : 0) << c.label;
        EXPECT_EQ(dos_copy_destination_lookups() - lookups, 1u) << c.label << ": looked at then";
        // For a symbolic link this reads through it: finding "aside" shows the link still in place
        // and its target unwritten.
        EXPECT_EQ(content("d/a.txt"), c.there_after) << c.label;
        EXPECT_EQ(content("aside"), "aside") << c.label;
        EXPECT_EQ(names_in(path("d")), std::vector<std::string>{"a.txt"}) << c.label;
        EXPECT_EQ(outcomes(log_bytes(COPY_LOG_NAME)), std::string(1, c.outcome)) << c.label;
    }
}

// The run fills the disk itself: files charged against the budget while it
// lasts, the free space read again below the margin, and every refusal on a
// fresh reading: six copies, the five refusals, then the no-room stop.
TEST_F(CopyCallsTest, a_disk_the_run_fills_gives_the_five_refusals_then_the_no_room_stop) {
    // The margin on this disk is 64 MiB. Free space goes 96, 81, 66, 51, 36, 21, 6 as 15 MiB files
    // are copied, so f07 is the first that does not fit.
    if (!mount_tmpfs("d", "96m")) GTEST_SKIP() << "cannot mount a tmpfs here";
    constexpr std::uintmax_t FILE_BYTES = 15ull << 20;
    file_of_size("c/f01", FILE_BYTES);
    for (int i = 2; i <= 12; ++i) {
        char name[16];
        // Two digits give names of equal length, f01 to f12, so that their alphabetical order is
        // also their numerical one.
        std::snprintf(name, sizeof name, "c/f%02d", i);
        link_to("c/f01", name);
    }
    set_up_copy();
    open_log(COPY_LOG_NAME);
    // Answers the No Room window; the copies themselves ask nothing in this run.
    answer("x");
    // Nine more are expected at the end: one for f01, three for f04 to f06, which start with less
    // than 64 MiB left, and five for the refusals f07 to f11. The stop at f12 takes none.
    const std::uint64_t readings = dos_free_space_readings();

    const RunOutcome outcome = walk();

    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_EQ(outcomes(log_bytes(COPY_LOG_NAME)), "ccccccsssssn");
    EXPECT_EQ(run_state.space_refusals, 5);
    EXPECT_EQ(run_state.run_aborted, 1);
    // The first file, the four after the budget fell below the margin, the
    // five refused: the second and third were charged to the budget.
    EXPECT_EQ(dos_free_space_readings() - readings, 9u);
}

// Another program fills the disk while a question waits: the budget still
// says there is room, the copy meets the full disk (a copy error), and the
// free space read again gives the five refusals and the no-room stop.
TEST_F(CopyCallsTest, a_disk_another_program_fills_meanwhile_is_read_again_after_the_failed_copy) {
    if (!mount_tmpfs("d", "96m")) GTEST_SKIP() << "cannot mount a tmpfs here";
    file_of_size("c/f1", 1 << 20);
    for (int i = 2; i <= 9; ++i)
        link_to("c/f1", "c/f" + std::to_string(i));
    set_up_copy(1);
    // Seven questions get y: f1 is copied, f2 fails, f3 to f7 are refused. The x goes to the No
    // Room window, which comes at f8 in place of a question, and f9 is never reached.
    answer("yyyyyyyx");
    keyboard.on_wait = [&](int wait) {
        // The second wait is the question for f2, when f1's reading has already set the budget.
        // Filling the disk here makes that budget wrong without the engine knowing.
        if (wait == 2) fill_up("d/another's");
    };
    open_log(COPY_LOG_NAME);

    const RunOutcome outcome = walk();

    keyboard.on_wait = nullptr;
    EXPECT_FALSE(outcome.ended || outcome.keys_used_up);
    EXPECT_EQ(outcomes(log_bytes(COPY_LOG_NAME)), "cesssssn");
    EXPECT_EQ(run_state.space_refusals, 5);
    std::vector<std::string> left = names_in(path("d"));
    EXPECT_EQ(left.size(), 2u) << "one copy and the other program's file, no temporary";
}

// A FIFO put under a found name never holds up the copy. With no key read
// since the find, the find's facts stand and the open meets it: opened
// without waiting for a writer, refused, and the program ends as for a source
// that cannot be opened. After a question its attributes are read again, and
// it is refused as a system file. The child's alarm tells a hang.
TEST_F(CopyCallsTest, a_fifo_put_under_a_found_name_never_holds_up_the_copy) {
    for (const bool asked : {false, true}) {
        fresh();
        file("c/a.txt", "found");
        set_up_copy(asked ? 1 : 0);
        if (asked) answer("y");
        open_log(COPY_LOG_NAME);
        found("C:\\", "a.txt");
        // As the walker hands a regular file on: its attributes from the find.
        run_state.current_entry.found = FoundFacts{0, keys_read()};
        // Swapped after the facts were recorded, so they still describe a regular file while the
        // name now leads to a FIFO.
        ASSERT_EQ(::unlink(path("c/a.txt").c_str()), 0);
        fifo("c/a.txt");
        // Opening a FIFO for reading normally blocks until a writer comes, which would hang the
        // whole test program. In a child, the alarm ends just that process after five seconds.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::alarm(5);
            const RunOutcome outcome = run([] { copy_file(); });
            // The child's verdict goes back as its exit status, because a failed expectation
            // recorded there would not reach the parent's results.
            const bool as_told =
                asked
                    ? !outcome.ended && !outcome.keys_used_up &&
                          log_bytes(COPY_LOG_NAME).find("File marked System, cannot be copied.") !=
                              std::string::npos
                    : outcome.keys_used_up && text_at(21, 26, " File Could Not Be Opened ") ==
                                                  " File Could Not Be Opened ";
            ::_exit(as_told ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Death by a signal is reported apart from a wrong outcome: the first means that the copy
        // hung or crashed, the second that it returned with something other than the expected
        // refusal.
        EXPECT_FALSE(WIFSIGNALED(status)) << "asked " << asked << ": the copy waited on the FIFO";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "asked " << asked << ": not refused as it is today";
        // Can be checked in the parent, since both processes work on the same directories.
        EXPECT_FALSE(exists("d/a.txt")) << asked;
    }
}

}  // namespace
